#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quillfern::tools {

// Where each key goes in a table read with shell::perfect_hash: one slot per
// key, no unused slots.
struct PerfectHashLayout {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> displacements;
  std::vector<std::size_t> key_in_slot;  // key_in_slot[slot] = index into the keys
};

// Deterministic: the same keys always give the same layout, so builds are
// reproducible. Fails on duplicate or empty keys.
std::expected<PerfectHashLayout, std::string> build_perfect_hash_layout(std::span<const std::string> keys);

}  // namespace quillfern::tools
