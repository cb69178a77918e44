#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// One compiled-in file: its key ("/index.html") and its bytes as one brotli stream.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

// Hash-and-displace layout, generated at build time. A key's slot is
// slot_of(h, displacements[bucket_of(h, displacements.size())], slots.size())
// with h = key_hash(key, seed): one hash, one probe, then a byte-for-byte
// comparison of the key, because a probe for an absent key lands on some
// other key's slot.
struct AssetTable {
  std::uint64_t seed = 0;
  std::span<const std::uint32_t> displacements;
  std::span<const AssetEntry> slots;  // empty key = unused slot
};

struct HashSource {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string_view value;  // "'sha256-...'"
};

struct PageHashes {
  std::string_view key;
  std::span<const HashSource> sources;
};

// Same layout as AssetTable.
struct PageHashTable {
  std::uint64_t seed = 0;
  std::span<const std::uint32_t> displacements;
  std::span<const PageHashes> slots;
};

// What main hands to the context builder; it only refers to constant data.
struct EmbeddedAssetRecord {
  const AssetTable* table = nullptr;
  std::span<const HashSource> global_hashes;
  const PageHashTable* page_hashes = nullptr;
};

// The layout's arithmetic lives here, inline, because the build-time generator
// must place every key exactly where the run-time look-up will probe for it.
namespace perfect_hash {

constexpr std::uint64_t mix(std::uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

constexpr std::uint64_t key_hash(std::string_view key, std::uint64_t seed) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ mix(seed);
  for (const char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return mix(h ^ key.size());
}

constexpr std::size_t bucket_of(std::uint64_t hash, std::size_t bucket_count) noexcept {
  return static_cast<std::size_t>((hash >> 32) % bucket_count);
}

constexpr std::size_t slot_of(std::uint64_t hash, std::uint32_t displacement, std::size_t slot_count) noexcept {
  return static_cast<std::size_t>(mix(hash ^ (displacement * 0x9e3779b97f4a7c15ULL)) % slot_count);
}

}  // namespace perfect_hash

// The entry whose key equals `key` byte for byte, or null.
const AssetEntry* find_asset_entry(const AssetTable& table, std::string_view key);

// The embedded asset provider: the record on the heap with the operations.
// A default-constructed provider holds nothing and answers nothing.
class AssetProvider {
 public:
  AssetProvider() = default;
  explicit AssetProvider(EmbeddedAssetRecord record);

  void setup() const;
  // Decodes afresh on every call; no decoded copy is kept. None when the key
  // is absent or its stored bytes are not exactly one valid brotli stream.
  std::optional<std::string> get(std::string_view key) const;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const;
  // The global hashes first, then the page's own.
  std::vector<HashSource> csp_hashes(std::string_view page_key) const;

 private:
  std::shared_ptr<const EmbeddedAssetRecord> record_;
};

AssetProvider provide_embedded_assets(EmbeddedAssetRecord record);

struct ServedAsset {
  std::string key;        // the key that answered, e.g. "/index.html"; empty only if the provider has no overlay page
  std::string mime_type;  // "text/html; charset=utf-8" for pages
  std::string body;
  // For pages only, and only when a policy is configured: that policy with
  // the page's script and style hashes added.
  std::optional<std::string> content_security_policy;
};

// Answers every request path of the application's origin (the URI's path,
// without query or fragment); a path that matches nothing yields the overlay
// page. A "%" that does not start a valid escape stays a literal "%".
ServedAsset serve_app_asset(const AssetProvider& provider, std::string_view request_path,
                            const std::optional<std::string>& content_security_policy = std::nullopt);

}  // namespace shell
