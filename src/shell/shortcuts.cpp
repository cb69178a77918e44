/*
 * Derives a Shortcut's display text and its numeric id from its modifier bits and its key string.
 */
#include "shell/shortcuts.h"

#include <array>
#include <utility>

namespace shell {

std::string describe_shortcut(const Shortcut& shortcut) {
  // Names come out in this table's order, not in bit order: modifiers 0x201 with key "KeyD" give
  // "Alt+Shift+KeyD".
  static constexpr std::array<std::pair<std::uint32_t, const char*>, 5> kNames{{
      {modifier::kControl, "Control"},
      {modifier::kAlt, "Alt"},
      {modifier::kShift, "Shift"},
      {modifier::kSuper, "Super"},
      {modifier::kMeta, "Meta"},
  }};
  std::string text;
  for (const auto& [bit, name] : kNames) {
    if (shortcut.modifiers & bit) {
      text += name;
      text += '+';
    }
  }
  return text + shortcut.key;
}

std::uint32_t shortcut_id(const Shortcut& shortcut) {
  // FNV-1a over the modifiers and the key: stable across runs and processes.
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  // Hashes all four modifier bytes, lowest first, then the key's bytes, so Meta and Super give
  // different ids unless the caller normalizes them first.
  for (int shift = 0; shift < 32; shift += 8) mix(static_cast<unsigned char>(shortcut.modifiers >> shift));
  for (char c : shortcut.key) mix(static_cast<unsigned char>(c));
  return hash;
}

}  // namespace shell
