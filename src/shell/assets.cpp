/*
 * Serves embedded, Brotli-compressed assets that are looked up by key in a perfect-hash table. A
 * request path is normalised and tried as up to four candidate keys. The first hit is decompressed
 * and given a MIME type taken from its extension. An HTML page also gets the caller's content
 * security policy completed with the global hashes and its own page hashes. AssetProvider keeps
 * its record behind a shared pointer to const, so copies of a provider share one record.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <array>
#include <cctype>

#include "shell/content_policy.h"

namespace shell {
namespace {

// A lookup makes exactly one probe: the seeded hash picks a bucket, and that bucket's displacement
// picks one slot. Every key lands on some slot, so the stored-key comparison at the end is the
// only thing that rejects an absent key.
template <class Slot>
const Slot* find_slot(std::uint64_t seed, std::span<const std::uint32_t> displacements, std::span<const Slot> slots,
                      std::string_view key) {
  // Unused slots carry an empty key; no real key is empty.
  if (key.empty() || slots.empty() || displacements.empty()) return nullptr;
  const std::uint64_t h = perfect_hash::key_hash(key, seed);
  const std::uint32_t d = displacements[perfect_hash::bucket_of(h, displacements.size())];
  const Slot& slot = slots[perfect_hash::slot_of(h, d, slots.size())];
  return slot.key == key ? &slot : nullptr;
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// The whole stream is handed over at once and no output buffer is given. The decoder keeps its
// output internally, and the inner loop drains it after every call.
std::optional<std::string> decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    std::size_t available_out = 0;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                     &available_out, nullptr, nullptr);
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      std::size_t size = 0;
      const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
      out.append(reinterpret_cast<const char*>(chunk), size);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The value is one stream with nothing after it; trailing bytes mean
        // the table is not what the generator wrote.
        if (available_in != 0) return std::nullopt;
        return out;
      // NEEDS_MORE_INPUT also lands here: all input was already supplied, so a truncated stream
      // fails instead of looping.
      default:  // error, or a stream cut short
        return std::nullopt;
    }
  }
}

// Returns -1 for any non-hex character, so the caller can reject the whole escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A malformed escape stays as it was written: the request is still answered
// (by the fallback if nothing else fits), and no byte is invented for it.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // An escape needs two characters after the '%'. A '%' in the last two positions is copied as
    // it is.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]);
      const int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Example: "%2F" gives 2*16+15 = 47, which is '/'. The two hex digits are then skipped by
        // i += 2.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The extension counts only when its dot comes after the last slash, and it is compared in
// lowercase. So "/a/b.PNG" gives image/png, while "/v1.2/readme" and "/a.tar.gz" both give
// application/octet-stream.
std::string mime_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
  }};
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string ext = lower(key.substr(dot));
    for (const auto& [suffix, type] : types) {
      if (ext == suffix) return std::string(type);
    }
  }
  return "application/octet-stream";
}

}  // namespace

const AssetEntry* find_asset_entry(const AssetTable& table, std::string_view key) {
  return find_slot(table.seed, table.displacements, table.slots, key);
}

// The record is moved into a shared const object, so copying the provider never copies the asset
// table.
AssetProvider::AssetProvider(EmbeddedAssetRecord record)
    : record_(std::make_shared<const EmbeddedAssetRecord>(std::move(record))) {}

void AssetProvider::setup() const {}

// Returns nullopt both for a missing key and for a stream that fails to decompress; callers cannot
// tell the two apart.
std::optional<std::string> AssetProvider::get(std::string_view key) const {
  if (!record_ || !record_->table) return std::nullopt;
  const AssetEntry* entry = find_asset_entry(*record_->table, key);
  if (!entry) return std::nullopt;
  return decompress(entry->compressed);
}

// Lists every filled slot as its key and still-compressed bytes. Empty-key slots are unused and
// are skipped.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> AssetProvider::iter() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  if (!record_ || !record_->table) return out;
  for (const AssetEntry& entry : record_->table->slots) {
    if (!entry.key.empty()) out.emplace_back(entry.key, entry.compressed);
  }
  return out;
}

// Global hashes come first, then the page's own hashes. Duplicates are not removed here; the
// policy completion skips sources already listed.
std::vector<HashSource> AssetProvider::csp_hashes(std::string_view page_key) const {
  std::vector<HashSource> out;
  if (!record_) return out;
  out.assign(record_->global_hashes.begin(), record_->global_hashes.end());
  if (const PageHashTable* pages = record_->page_hashes) {
    if (const PageHashes* own = find_slot(pages->seed, pages->displacements, pages->slots, page_key)) {
      out.insert(out.end(), own->sources.begin(), own->sources.end());
    }
  }
  return out;
}

AssetProvider provide_embedded_assets(EmbeddedAssetRecord record) { return AssetProvider(std::move(record)); }

// Example: "/" loses its trailing slash and becomes empty, then "index.html", then "/index.html".
// "docs/" becomes "/docs" and is tried as "/docs", "/docs.html", "/docs/index.html", then
// "/index.html".
ServedAsset serve_app_asset(const AssetProvider& provider, std::string_view request_path,
                            const std::optional<std::string>& content_security_policy) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) path = "index.html";
  // Keys carry one leading "/"; requests may come with or without it.
  if (!path.starts_with('/')) path.insert(0, 1, '/');

  // The last candidate makes "/index.html" the answer for any path that has no asset of its own.
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "/index.html"};
  for (const std::string& key : candidates) {
    if (std::optional<std::string> body = provider.get(key)) {
      ServedAsset served{key, mime_type_for(key), std::move(*body), std::nullopt};
      // The policy is completed only for keys ending in ".html", including the fallback page. The
      // page hashes are looked up under the key actually served.
      if (content_security_policy && key.ends_with(".html"))
        served.content_security_policy =
            complete_content_security_policy(*content_security_policy, provider.csp_hashes(key));
      return served;
    }
  }
  // Reached only when even "/index.html" is absent: an empty body with an empty key.
  return ServedAsset{"", "text/html; charset=utf-8", "", std::nullopt};
}

}  // namespace shell
