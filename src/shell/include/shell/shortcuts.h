#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/types.h"

namespace shell {

// The global shortcut service's encoding of a modifier set.
namespace modifier {
inline constexpr std::uint32_t kAlt = 0x1;
inline constexpr std::uint32_t kControl = 0x8;
inline constexpr std::uint32_t kMeta = 0x40;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kSuper = 0x2000;
}  // namespace modifier

// Meta and Super are one key on X11; the service always registers Super.
constexpr std::uint32_t normalize_modifiers(std::uint32_t mods) {
  if (mods & modifier::kMeta) return (mods & ~modifier::kMeta) | modifier::kSuper;
  return mods;
}

// `key` is a W3C UI Events `code` value such as "KeyD".
struct Shortcut {
  std::uint32_t modifiers = 0;
  std::string key;
  bool operator==(const Shortcut&) const = default;
};

// Modifiers then the key, e.g. "Alt+Shift+KeyD".
std::string describe_shortcut(const Shortcut& shortcut);
// The service's number for a shortcut: derived from its modifiers and key.
std::uint32_t shortcut_id(const Shortcut& shortcut);

enum class ShortcutState { Pressed, Released };

struct ShortcutEvent {
  std::uint32_t id = 0;
  ShortcutState state = ShortcutState::Pressed;
};

class GlobalShortcutService {
 public:
  virtual ~GlobalShortcutService() = default;
  // Fails with "HotKey already registered: <description>" when any client,
  // this one included, holds the combination.
  virtual Result<> register_shortcut(const Shortcut& shortcut) = 0;
};

inline Result<> register_global_shortcut(GlobalShortcutService& service, const Shortcut& shortcut) {
  return service.register_shortcut(shortcut);
}

}  // namespace shell
