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

// Perfect-hash form, generated at build time: a key's slot is
// entries[displacements[h0(key) % displacements.size()] ... ] as the
// generator laid it out; see assets.cpp for the exact scheme.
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

// The embedded asset provider: the record on the heap with the operations.
class AssetProvider {
 public:
  AssetProvider() = default;
  explicit AssetProvider(EmbeddedAssetRecord record);

  void setup() const;
  // Decodes afresh on every call; no decoded copy is kept.
  std::optional<std::string> get(std::string_view key) const;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const;
  std::vector<HashSource> csp_hashes(std::string_view page_key) const;

 private:
  std::shared_ptr<const EmbeddedAssetRecord> record_;
};

AssetProvider provide_embedded_assets(EmbeddedAssetRecord record);

struct ServedAsset {
  std::string key;        // the key that answered, e.g. "/index.html"
  std::string mime_type;  // "text/html; charset=utf-8" for pages
  std::string body;
};

// Answers every request path of the application's origin; a path that
// matches nothing yields the overlay page.
ServedAsset serve_app_asset(const AssetProvider& provider, std::string_view request_path);

}  // namespace shell
