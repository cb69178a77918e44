/*
 * Builds a perfect-hash layout by hash and displace. Keys are hashed with a seed and grouped into
 * buckets, and each bucket, largest first, gets the smallest displacement that sends all its keys
 * to distinct free slots. If any bucket cannot be placed, the seed is dropped and the next one is
 * tried. build_perfect_hash_layout first rejects empty or duplicate keys, then tries seeds from 0
 * upward, so the same keys give the same layout.
 */
#include "perfect_hash_layout.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

#include "shell/assets.h"

namespace quillfern::tools {
namespace {

namespace ph = shell::perfect_hash;

// Four keys per bucket on average keeps the displacement array small while a
// search for each bucket still ends quickly.
constexpr std::size_t kKeysPerBucket = 4;
// Search bounds: each bucket tries up to 2^22 displacement values, and a key set tries up to 64
// seeds.
constexpr std::uint32_t kDisplacementTries = 1u << 22;
constexpr std::uint64_t kSeedTries = 64;

std::optional<PerfectHashLayout> try_seed(std::span<const std::string> keys, std::uint64_t seed) {
  const std::size_t slot_count = keys.size();
  // Ceiling division, with one slot per key: for example 9 keys give 3 buckets and 9 slots.
  const std::size_t bucket_count = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;

  std::vector<std::uint64_t> hashes(keys.size());
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    hashes[k] = ph::key_hash(keys[k], seed);
    buckets[ph::bucket_of(hashes[k], bucket_count)].push_back(k);
  }
  // Largest buckets first, while most slots are still free.
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // A stable sort keeps equal-sized buckets in index order, which keeps the result deterministic.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHashLayout layout{seed, std::vector<std::uint32_t>(bucket_count, 0),
                           std::vector<std::size_t>(slot_count, 0)};
  std::vector<bool> taken(slot_count, false);
  std::vector<std::size_t> chosen;
  for (const std::size_t b : order) {
    if (buckets[b].empty()) continue;
    bool placed = false;
    for (std::uint32_t d = 0; d < kDisplacementTries && !placed; ++d) {
      chosen.clear();
      for (const std::size_t k : buckets[b]) {
        const std::size_t slot = ph::slot_of(hashes[k], d, slot_count);
        // A bucket's keys must not collide with each other either. The break leaves chosen shorter
        // than the bucket, which rejects this d.
        if (taken[slot] || std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) break;
        chosen.push_back(slot);
      }
      if (chosen.size() != buckets[b].size()) continue;
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        taken[chosen[i]] = true;
        layout.key_in_slot[chosen[i]] = buckets[b][i];
      }
      layout.displacements[b] = d;
      placed = true;
    }
    // Slots already taken cannot be given back, so one unplaceable bucket abandons the whole seed.
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

std::expected<PerfectHashLayout, std::string> build_perfect_hash_layout(std::span<const std::string> keys) {
  std::set<std::string_view> seen;
  for (const std::string& key : keys) {
    // The look-up reads an empty key as an unused slot.
    if (key.empty()) return std::unexpected("empty key");
    if (!seen.insert(key).second) return std::unexpected("duplicate key " + key);
  }
  // With no keys, the result is an empty layout with seed 0.
  if (keys.empty()) return PerfectHashLayout{};
  for (std::uint64_t seed = 0; seed < kSeedTries; ++seed) {
    if (auto layout = try_seed(keys, seed)) return std::move(*layout);
  }
  return std::unexpected("no perfect-hash layout found for " + std::to_string(keys.size()) + " keys");
}

}  // namespace quillfern::tools
