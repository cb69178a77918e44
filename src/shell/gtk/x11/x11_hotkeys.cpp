#include "x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "guarded_call.h"
#include "raii.h"

namespace shell::gtk {
namespace {

constexpr unsigned kCoreModifierMask =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
constexpr std::uint32_t kSupportedModifiers = modifier::kAlt | modifier::kControl | modifier::kShift | modifier::kSuper;

struct NamedKey {
  std::string_view code;
  KeySym keysym;
};

constexpr std::array kNamedKeys{
    NamedKey{"Space", XK_space},
    NamedKey{"Enter", XK_Return},
    NamedKey{"Escape", XK_Escape},
    NamedKey{"Tab", XK_Tab},
    NamedKey{"Backspace", XK_BackSpace},
    NamedKey{"Delete", XK_Delete},
    NamedKey{"Insert", XK_Insert},
    NamedKey{"Home", XK_Home},
    NamedKey{"End", XK_End},
    NamedKey{"PageUp", XK_Page_Up},
    NamedKey{"PageDown", XK_Page_Down},
    NamedKey{"ArrowUp", XK_Up},
    NamedKey{"ArrowDown", XK_Down},
    NamedKey{"ArrowLeft", XK_Left},
    NamedKey{"ArrowRight", XK_Right},
    NamedKey{"Minus", XK_minus},
    NamedKey{"Equal", XK_equal},
    NamedKey{"BracketLeft", XK_bracketleft},
    NamedKey{"BracketRight", XK_bracketright},
    NamedKey{"Backslash", XK_backslash},
    NamedKey{"Semicolon", XK_semicolon},
    NamedKey{"Quote", XK_apostrophe},
    NamedKey{"Backquote", XK_grave},
    NamedKey{"Comma", XK_comma},
    NamedKey{"Period", XK_period},
    NamedKey{"Slash", XK_slash},
    NamedKey{"PrintScreen", XK_Print},
    NamedKey{"Pause", XK_Pause},
    NamedKey{"NumpadAdd", XK_KP_Add},
    NamedKey{"NumpadSubtract", XK_KP_Subtract},
    NamedKey{"NumpadMultiply", XK_KP_Multiply},
    NamedKey{"NumpadDivide", XK_KP_Divide},
    NamedKey{"NumpadEnter", XK_KP_Enter},
    NamedKey{"NumpadDecimal", XK_KP_Decimal},
};

std::optional<unsigned> number_after(std::string_view code, std::string_view prefix) {
  if (!code.starts_with(prefix) || code.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = code.substr(prefix.size());
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;  // "F01" is no key name
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Key codes name physical keys; X grabs keycodes, which we reach through the
// keysym the key carries on the current layout.
std::optional<KeySym> keysym_for_code(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return XK_a + static_cast<KeySym>(code[3] - 'A');
  if (auto digit = number_after(code, "Digit"); digit && *digit <= 9) return XK_0 + *digit;
  if (auto digit = number_after(code, "Numpad"); digit && *digit <= 9) return XK_KP_0 + *digit;
  if (auto n = number_after(code, "F"); n && *n >= 1 && *n <= 24) return XK_F1 + (*n - 1);
  for (const auto& named : kNamedKeys) {
    if (named.code == code) return named.keysym;
  }
  return std::nullopt;
}

// Which X modifier bits the logical modifiers occupy on this server's keymap.
struct ModifierBits {
  unsigned alt = Mod1Mask;
  unsigned super = Mod4Mask;
  unsigned num_lock = 0;
};

ModifierBits read_modifier_bits(Display* xdisplay) {
  auto bits_of = [xdisplay](KeySym keysym, unsigned fallback) {
    const unsigned bits = XkbKeysymToModifiers(xdisplay, keysym);
    return bits != 0 ? bits : fallback;
  };
  return {bits_of(XK_Alt_L, Mod1Mask), bits_of(XK_Super_L, Mod4Mask), XkbKeysymToModifiers(xdisplay, XK_Num_Lock)};
}

unsigned x_modifiers_for(std::uint32_t modifiers, const ModifierBits& bits) {
  unsigned mask = 0;
  if (modifiers & modifier::kAlt) mask |= bits.alt;
  if (modifiers & modifier::kControl) mask |= ControlMask;
  if (modifiers & modifier::kShift) mask |= ShiftMask;
  if (modifiers & modifier::kSuper) mask |= bits.super;
  return mask;
}

// What one shortcut occupies on the server: a keycode and every lock-state
// variant of its modifiers, since an X grab matches the modifier state exactly.
struct KeyGrab {
  KeyCode keycode = 0;
  unsigned modifiers = 0;
  std::vector<unsigned> masks;
  bool operator==(const KeyGrab&) const = default;
};

std::optional<KeyGrab> plan_grab(Display* xdisplay, KeySym keysym, std::uint32_t modifiers, const ModifierBits& bits) {
  const KeyCode keycode = XKeysymToKeycode(xdisplay, keysym);
  if (keycode == 0) return std::nullopt;
  KeyGrab grab{keycode, x_modifiers_for(modifiers, bits), {}};
  for (unsigned locks : {0u, static_cast<unsigned>(LockMask), bits.num_lock, LockMask | bits.num_lock}) {
    const unsigned mask = grab.modifiers | locks;
    if (std::ranges::find(grab.masks, mask) == grab.masks.end()) grab.masks.push_back(mask);
  }
  return grab;
}

// A grab matches one exact modifier state, so another client may hold only
// the variant with a lock key on; saying which keeps the user from hunting
// for a holder of the plain combination, which is free.
std::string describe_lock_variant(unsigned mask, const KeyGrab& grab, const ModifierBits& bits) {
  const unsigned locks = mask & ~grab.modifiers;
  std::string held;
  if (locks & LockMask) held = "CapsLock";
  if (bits.num_lock && (locks & bits.num_lock)) held += held.empty() ? "NumLock" : "+NumLock";
  return held.empty() ? "" : " (held by another program with " + held + " on)";
}

std::string describe_x_error(Display* xdisplay, int code) {
  std::array<char, 128> text{};
  XGetErrorText(xdisplay, code, text.data(), static_cast<int>(text.size()));
  return std::string(text.data()) + " (X error " + std::to_string(code) + ")";
}

}  // namespace

struct X11HotkeyService::State {
  struct Registration {
    Shortcut shortcut;
    KeySym keysym = NoSymbol;
    KeyGrab grab;
    bool grabbed = false;
  };

  GObjectPtr<GdkDisplay> display;
  Display* xdisplay = nullptr;
  Window root = 0;
  GdkWindow* root_window = nullptr;
  GdkKeymap* keymap = nullptr;
  gulong keys_changed_handler = 0;
  Listener listener;
  ModifierBits bits;
  std::vector<Registration> registrations;
  // A grabbed key that has been reported pressed, with what it was reported
  // as: auto-repeat presses are swallowed, and the release is matched by
  // keycode alone because its modifier state may already be gone.
  std::unordered_map<KeyCode, Shortcut> held;

  State(GdkDisplay* gdk_display, Listener on_event) : display(ref_object(gdk_display)), listener(std::move(on_event)) {
    if (!display || !GDK_IS_X11_DISPLAY(display.get())) return;
    xdisplay = gdk_x11_display_get_xdisplay(display.get());
    root_window = gdk_screen_get_root_window(gdk_display_get_default_screen(display.get()));
    root = gdk_x11_window_get_xid(root_window);
    bits = read_modifier_bits(xdisplay);
    // Without this the server turns a held key into release/press pairs.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(xdisplay, True, &detectable);
    gdk_window_add_filter(root_window, &State::filter, this);
    keymap = gdk_keymap_get_for_display(display.get());
    keys_changed_handler = g_signal_connect(keymap, "keys-changed", G_CALLBACK(&State::on_keys_changed), this);
  }

  ~State() {
    if (!xdisplay) return;
    g_signal_handler_disconnect(keymap, keys_changed_handler);
    gdk_window_remove_filter(root_window, &State::filter, this);
    gdk_x11_display_error_trap_push(display.get());
    for (const auto& registration : registrations) {
      if (registration.grabbed) ungrab_masks(registration.grab, registration.grab.masks);
    }
    gdk_x11_display_error_trap_pop_ignored(display.get());
    // Other clients can take the keys as soon as we are gone.
    XSync(xdisplay, False);
  }

  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void ungrab_masks(const KeyGrab& grab, const std::vector<unsigned>& masks) const {
    for (unsigned mask : masks) XUngrabKey(xdisplay, grab.keycode, mask, root);
  }

  struct Refusal {
    int error = 0;
    unsigned mask = 0;  // the variant the server refused
  };

  // Grabs every variant or none: returns the X error of the first refused
  // variant after releasing the ones already taken.
  Refusal take(const KeyGrab& grab) const {
    std::vector<unsigned> taken;
    for (unsigned mask : grab.masks) {
      gdk_x11_display_error_trap_push(display.get());
      XGrabKey(xdisplay, grab.keycode, mask, root, False, GrabModeAsync, GrabModeAsync);
      if (const int error = gdk_x11_display_error_trap_pop(display.get()); error != 0) {
        release(grab, taken);
        return {error, mask};
      }
      taken.push_back(mask);
    }
    return {};
  }

  void release(const KeyGrab& grab, const std::vector<unsigned>& masks) const {
    gdk_x11_display_error_trap_push(display.get());
    ungrab_masks(grab, masks);
    gdk_x11_display_error_trap_pop_ignored(display.get());
    XSync(xdisplay, False);
  }

  Result<> add(const Shortcut& requested) {
    if (!xdisplay) return fail("global shortcuts need an X11 display");
    const Shortcut shortcut{normalize_modifiers(requested.modifiers), requested.key};
    if (const std::uint32_t unknown = shortcut.modifiers & ~kSupportedModifiers; unknown != 0) {
      std::array<char, 16> hex{};
      const auto end = std::to_chars(hex.data(), hex.data() + hex.size(), unknown, 16).ptr;
      return fail("unsupported modifier bits 0x" + std::string(hex.data(), end) + " in shortcut " +
                  describe_shortcut(shortcut));
    }
    const auto keysym = keysym_for_code(shortcut.key);
    if (!keysym) return fail("unknown key code \"" + shortcut.key + "\" in shortcut " + describe_shortcut(shortcut));
    const auto grab = plan_grab(xdisplay, *keysym, shortcut.modifiers, bits);
    if (!grab) return fail("no key on the current keyboard layout produces " + shortcut.key);

    const std::string already_taken = "HotKey already registered: " + describe_shortcut(shortcut);
    // Our own grabs never fail on the server (a client may grab twice), so
    // duplicates within this process have to be caught here.
    const bool ours = std::ranges::any_of(registrations, [&](const Registration& r) {
      return r.shortcut == shortcut ||
             (r.grabbed && r.grab.keycode == grab->keycode && r.grab.modifiers == grab->modifiers);
    });
    if (ours) return fail(already_taken);
    if (const Refusal refused = take(*grab); refused.error != 0) {
      if (refused.error == BadAccess) return fail(already_taken + describe_lock_variant(refused.mask, *grab, bits));
      return fail("could not grab " + describe_shortcut(shortcut) + ": " + describe_x_error(xdisplay, refused.error));
    }
    registrations.push_back({shortcut, *keysym, *grab, true});
    return {};
  }

  // A new keymap can move a keysym to another keycode or a modifier to
  // another bit; grabs that no longer fit are released and taken anew. One
  // that cannot be taken now stays registered and is tried on the next change.
  void regrab() {
    bits = read_modifier_bits(xdisplay);
    for (auto& registration : registrations) {
      const auto grab = plan_grab(xdisplay, registration.keysym, registration.shortcut.modifiers, bits);
      if (registration.grabbed && grab && *grab == registration.grab) continue;
      if (registration.grabbed) release(registration.grab, registration.grab.masks);
      registration.grabbed = grab && take(*grab).error == 0;
      if (grab) registration.grab = *grab;
    }
  }

  static void on_keys_changed(GdkKeymap*, gpointer data) { static_cast<State*>(data)->regrab(); }

  static GdkFilterReturn filter(GdkXEvent* raw, GdkEvent*, gpointer data) {
    auto& self = *static_cast<State*>(data);
    const XEvent& event = *static_cast<const XEvent*>(raw);
    if (event.type != KeyPress && event.type != KeyRelease) return GDK_FILTER_CONTINUE;
    // Our grabs are on the root window; a key event another client sent
    // there itself is not one of them.
    if (event.xkey.send_event || event.xkey.window != self.root) return GDK_FILTER_CONTINUE;
    const auto keycode = static_cast<KeyCode>(event.xkey.keycode);

    if (event.type == KeyPress) {
      if (self.held.contains(keycode)) return GDK_FILTER_REMOVE;
      const unsigned modifiers = event.xkey.state & kCoreModifierMask & ~(LockMask | self.bits.num_lock);
      const auto match = std::ranges::find_if(self.registrations, [&](const Registration& r) {
        return r.grabbed && r.grab.keycode == keycode && r.grab.modifiers == modifiers;
      });
      if (match == self.registrations.end()) return GDK_FILTER_CONTINUE;
      self.held.emplace(keycode, match->shortcut);
      notify(self, match->shortcut, ShortcutState::Pressed);
      return GDK_FILTER_REMOVE;
    }

    const auto pressed = self.held.find(keycode);
    if (pressed == self.held.end()) return GDK_FILTER_CONTINUE;
    const Shortcut shortcut = std::move(pressed->second);
    self.held.erase(pressed);
    notify(self, shortcut, ShortcutState::Released);
    return GDK_FILTER_REMOVE;
  }

  // The listener may register shortcuts or even destroy the service, so it
  // runs from a copy and nothing of `self` is touched afterwards.
  static void notify(State& self, Shortcut shortcut, ShortcutState state) {
    Listener listener = self.listener;
    if (!listener) return;
    const ShortcutEvent event{shortcut_id(shortcut), state};
    guarded_call("shortcut handler", [&] { listener(shortcut, event); });
  }
};

X11HotkeyService::X11HotkeyService(GdkDisplay* display, Listener listener)
    : state_(std::make_unique<State>(display, std::move(listener))) {}

X11HotkeyService::~X11HotkeyService() = default;

Result<> X11HotkeyService::register_shortcut(const Shortcut& shortcut) { return state_->add(shortcut); }

}  // namespace shell::gtk
