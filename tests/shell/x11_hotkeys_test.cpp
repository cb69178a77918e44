// The hot-key service against the real X server: keys are typed through XTest
// on a connection of the test's own, and competing grabs come from further
// connections, as another program's would.

// gtest before Xlib: Xlib's `None` macro breaks gtest's headers.
#include <gtest/gtest.h>

#include "x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "support_main_loop.h"
#include "support_x_connection.h"

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using shell::Shortcut;
using shell::ShortcutEvent;
using shell::ShortcutState;
using shell::gtk::X11HotkeyService;
namespace mod = shell::modifier;

constexpr std::uint32_t kAltShift = mod::kAlt | mod::kShift;

// Initialises GTK once per process on the X11 backend only. The static lambda runs on the first
// call, and every later call returns the default display, or nullptr if that first initialisation
// failed, so each test sees the same outcome.
GdkDisplay* gtk_display() {
  static const bool ready = [] {
    gdk_set_allowed_backends("x11");
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready ? gdk_display_get_default() : nullptr;
}

using bridge_support::pump_until;

using bridge_support::open_connection;
using bridge_support::XConnection;

// Errors on a test connection are caught here; GDK's handler keeps its own.
Display* g_watched = nullptr;
// Only the first error code is kept, so later errors from the same batch of requests cannot
// overwrite the one the test checks; 0 means none arrived.
int g_first_error = 0;
XErrorHandler g_previous_handler = nullptr;

// Installed as Xlib's process-wide error handler. Errors on the watched test connection are
// recorded and swallowed; errors on any other display, such as GDK's, go to the handler that was
// installed before.
int record_error(Display* display, XErrorEvent* error) {
  if (display != g_watched) return g_previous_handler ? g_previous_handler(display, error) : 0;
  if (g_first_error == 0) g_first_error = error->error_code;
  return 0;
}

// Runs `requests` on `display` and returns the first X error they caused, or 0. The XSync before
// it flushes errors from earlier requests so they are not blamed on these. The XSync after it
// makes the server process everything, so each error is delivered while record_error is installed.
// The previous handler is restored afterwards.
template <class Requests>
int x_error_of(Display* display, Requests requests) {
  XSync(display, False);
  g_watched = display;
  g_first_error = 0;
  g_previous_handler = XSetErrorHandler(record_error);
  requests();
  XSync(display, False);
  XSetErrorHandler(g_previous_handler);
  g_watched = nullptr;
  return g_first_error;
}

// The mask follows whichever real modifier the current keymap binds to the keysym, rather than a
// fixed Mod bit; it is 0 if the keysym drives no modifier.
unsigned modifier_bits(Display* display, KeySym keysym) { return XkbKeysymToModifiers(display, keysym); }

// Every lock-state variant of a modifier set, as a grab has to cover them.
std::vector<unsigned> lock_variants(Display* display, unsigned modifiers) {
  // If Num Lock drives no modifier, num_lock is 0 and the list holds repeated masks, which only
  // grab the same combination again.
  const unsigned num_lock = modifier_bits(display, XK_Num_Lock);
  return {modifiers, modifiers | LockMask, modifiers | num_lock, modifiers | LockMask | num_lock};
}

// Returns the first X error, or 0 once all are held; releases them again.
int grab_all_variants(Display* display, KeyCode keycode, unsigned modifiers) {
  // Probes on the root window, where the service's grabs live, so a BadAccess for any one mask
  // means another client holds that combination.
  const Window root = DefaultRootWindow(display);
  const auto masks = lock_variants(display, modifiers);
  const int error = x_error_of(display, [&] {
    for (unsigned mask : masks) XGrabKey(display, keycode, mask, root, False, GrabModeAsync, GrabModeAsync);
  });
  // Releases whichever masks this probe did get, so a successful probe leaves none of its own
  // grabs behind for the next check.
  for (unsigned mask : masks) XUngrabKey(display, keycode, mask, root);
  XSync(display, False);
  return error;
}

// One listener call's arguments; seen_ keeps them in arrival order.
struct Seen {
  Shortcut shortcut;
  ShortcutEvent event;
};

class X11HotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = gtk_display();
    ASSERT_NE(display_, nullptr) << "no X display";
    // A separate connection types the keys through XTest, as another program's input would, while
    // the service listens on GDK's own connection.
    keyboard_ = open_connection();
    ASSERT_TRUE(keyboard_);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(keyboard_.get(), &event_base, &error_base, &major, &minor));
    // The X modifier mask the server sees for Alt+Shift under the current keymap, used when other
    // connections grab or probe the same combination.
    alt_shift_ = modifier_bits(keyboard_.get(), XK_Alt_L) | ShiftMask;
  }

  void TearDown() override {
    // Locks stay set on the server after a test, so Caps Lock and Num Lock are cleared here to
    // keep them from changing the modifier state of the next test.
    if (keyboard_) set_locks(LockMask | modifier_bits(keyboard_.get(), XK_Num_Lock), false);
  }

  std::unique_ptr<X11HotkeyService> make_service() {
    return std::make_unique<X11HotkeyService>(display_, [this](const Shortcut& shortcut, const ShortcutEvent& event) {
      seen_.push_back({shortcut, event});
    });
  }

  // Looks the keysym up in the current keymap; the result is 0 if no key carries it.
  KeyCode keycode(KeySym keysym) { return XKeysymToKeycode(keyboard_.get(), keysym); }

  // CurrentTime lets the server stamp the event. The request stays queued on keyboard_ until the
  // next XSync.
  void key(KeyCode code, bool down) { XTestFakeKeyEvent(keyboard_.get(), code, down ? True : False, CurrentTime); }

  // Presses the keys in order and releases them in reverse, as a person would.
  void chord(std::initializer_list<KeySym> keys) {
    for (KeySym k : keys) key(keycode(k), true);
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) key(keycode(*k), false);
    // Pushes the fake events to the server before the test pumps GDK's loop to wait for the
    // service's reaction.
    XSync(keyboard_.get(), False);
  }

  // Only the bits in `mask` change: `on` locks all of them and off unlocks all of them. For
  // example, set_locks(LockMask | num_lock, false) followed by set_locks(LockMask, true) leaves
  // only Caps Lock locked.
  void set_locks(unsigned mask, bool on) {
    XkbLockModifiers(keyboard_.get(), XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(keyboard_.get(), False);
  }

  unsigned locked_modifiers() {
    XkbStateRec state{};
    XkbGetState(keyboard_.get(), XkbUseCoreKbd, &state);
    return state.locked_mods;
  }

  // Runs GDK's main loop, where the service handles its X events, until `count` listener calls
  // have arrived. It returns false if pump_until gives up first.
  bool wait_for_events(std::size_t count) {
    return pump_until([&] { return seen_.size() >= count; });
  }

  // The press and then the release of `shortcut`, and nothing else.
  void expect_press_and_release(const Shortcut& shortcut) {
    ASSERT_TRUE(wait_for_events(2)) << "events seen: " << seen_.size();
    // Exactly two: a third event already received by the time the wait returned fails the test
    // here.
    ASSERT_EQ(seen_.size(), 2u);
    // Both events must carry the id that shell::shortcut_id gives the expected shortcut.
    const std::uint32_t id = shell::shortcut_id(shortcut);
    EXPECT_EQ(seen_[0].shortcut, shortcut);
    EXPECT_EQ(seen_[0].event.id, id);
    EXPECT_EQ(seen_[0].event.state, ShortcutState::Pressed);
    EXPECT_EQ(seen_[1].shortcut, shortcut);
    EXPECT_EQ(seen_[1].event.id, id);
    EXPECT_EQ(seen_[1].event.state, ShortcutState::Released);
  }

  GdkDisplay* display_ = nullptr;
  XConnection keyboard_;
  unsigned alt_shift_ = 0;
  std::vector<Seen> seen_;
};

TEST_F(X11HotkeysTest, PressAndReleaseArriveOnceWhateverTheLockState) {
  const unsigned num_lock = modifier_bits(keyboard_.get(), XK_Num_Lock);
  // With no Num Lock modifier, the Num Lock cases would equal the plain ones and test nothing.
  ASSERT_NE(num_lock, 0u);
  struct Case {
    const char* name;
    unsigned locks;
  };
  const Case cases[] = {
      {"no lock", 0}, {"Num Lock", num_lock}, {"Caps Lock", LockMask}, {"Num and Caps Lock", num_lock | LockMask}};

  auto service = make_service();
  const Shortcut shortcut{kAltShift, "KeyD"};
  ASSERT_TRUE(service->register_shortcut(shortcut));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_.clear();
    // Clears both locks, then sets only this case's locks. The check below confirms that the
    // server now holds exactly those.
    set_locks(LockMask | num_lock, false);
    set_locks(c.locks, true);
    ASSERT_EQ(locked_modifiers() & (LockMask | num_lock), c.locks);
    chord({XK_Alt_L, XK_Shift_L, XK_d});
    expect_press_and_release(shortcut);
  }
}

TEST_F(X11HotkeysTest, ModifiersAndKeysReachTheListenerNormalised) {
  struct Case {
    Shortcut registered;
    Shortcut reported;
    std::initializer_list<KeySym> keys;
  };
  // The second case registers Control+Meta but expects Control+Super to be reported, and Super_L
  // is the key pressed: the listener receives the normalised modifiers.
  const Case cases[] = {
      {{kAltShift, "KeyH"}, {kAltShift, "KeyH"}, {XK_Alt_L, XK_Shift_L, XK_h}},
      {{mod::kControl | mod::kMeta, "KeyX"}, {mod::kControl | mod::kSuper, "KeyX"}, {XK_Control_L, XK_Super_L, XK_x}},
      {{kAltShift, "Digit7"}, {kAltShift, "Digit7"}, {XK_Alt_L, XK_Shift_L, XK_7}},
      {{mod::kSuper, "F5"}, {mod::kSuper, "F5"}, {XK_Super_L, XK_F5}},
  };
  auto service = make_service();
  for (const auto& c : cases) {
    SCOPED_TRACE(shell::describe_shortcut(c.registered));
    // One service registers every case cumulatively; each case uses a different key, so earlier
    // registrations cannot collide with later ones.
    ASSERT_TRUE(service->register_shortcut(c.registered));
    seen_.clear();
    chord(c.keys);
    expect_press_and_release(c.reported);
  }
}

// Counts the server's presses of one key on the root window. Added before
// the service's filter, it sees them before the service can swallow them.
class PressCounter {
 public:
  PressCounter(GdkDisplay* display, KeyCode keycode)
      : root_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))), keycode_(keycode) {
    // Must be constructed before the service installs its filter on the same root window, so this
    // filter sees each press first.
    gdk_window_add_filter(root_, &PressCounter::count, this);
  }
  ~PressCounter() { gdk_window_remove_filter(root_, &PressCounter::count, this); }
  PressCounter(const PressCounter&) = delete;
  PressCounter& operator=(const PressCounter&) = delete;

  int presses() const { return presses_; }

 private:
  // Counts every KeyPress of the key that reaches the root window, the server's auto-repeats
  // included. GDK_FILTER_CONTINUE passes each event on unchanged to later filters, including the
  // service's.
  static GdkFilterReturn count(GdkXEvent* raw, GdkEvent*, gpointer data) {
    auto& self = *static_cast<PressCounter*>(data);
    const XEvent& event = *static_cast<const XEvent*>(raw);
    if (event.type == KeyPress && event.xkey.keycode == self.keycode_) ++self.presses_;
    return GDK_FILTER_CONTINUE;
  }

  GdkWindow* root_;
  KeyCode keycode_;
  int presses_ = 0;
};

// Speeds the server's auto-repeat up for the test and puts it back after.
class FastAutoRepeat {
 public:
  explicit FastAutoRepeat(Display* display) : display_(display) {
    XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay_, &interval_);
    // Xkb gives the delay and the interval in milliseconds: repeats start 20 ms after the press
    // and follow every 10 ms, well inside the test's wait.
    XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, 20, 10);
    XAutoRepeatOn(display_);
    XSync(display_, False);
  }
  ~FastAutoRepeat() {
    XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delay_, interval_);
    XSync(display_, False);
  }
  FastAutoRepeat(const FastAutoRepeat&) = delete;
  FastAutoRepeat& operator=(const FastAutoRepeat&) = delete;

 private:
  Display* display_;
  unsigned delay_ = 0, interval_ = 0;
};

TEST_F(X11HotkeysTest, HeldKeyReportsOnePress) {
  const KeyCode alt = keycode(XK_Alt_L), shift = keycode(XK_Shift_L), z = keycode(XK_z);
  // The counter comes before make_service, so the repeats it counts are the same events the
  // service then filters.
  PressCounter counter(display_, z);
  FastAutoRepeat repeat(keyboard_.get());
  auto service = make_service();
  const Shortcut shortcut{kAltShift, "KeyZ"};
  ASSERT_TRUE(service->register_shortcut(shortcut));

  key(alt, true);
  key(shift, true);
  key(z, true);
  XSync(keyboard_.get(), False);
  // The server's own auto-repeat, while the key stays down.
  EXPECT_TRUE(pump_until([&] { return counter.presses() >= 3; })) << "no auto-repeat from the server";
  key(z, false);
  key(shift, false);
  key(alt, false);
  XSync(keyboard_.get(), False);
  // At least three presses reached the root window, yet exactly one Pressed may be reported: the
  // service must absorb the repeats.
  expect_press_and_release(shortcut);
}

TEST_F(X11HotkeysTest, ReleaseArrivesWhenTheModifiersWereLetGoFirst) {
  auto service = make_service();
  const Shortcut shortcut{kAltShift, "KeyD"};
  ASSERT_TRUE(service->register_shortcut(shortcut));
  const KeyCode alt = keycode(XK_Alt_L), shift = keycode(XK_Shift_L), d = keycode(XK_d);
  key(alt, true);
  key(shift, true);
  key(d, true);
  // Alt and Shift go up before D, so the release of D carries no Alt+Shift; the service must still
  // report the release of the shortcut it reported pressed.
  key(alt, false);
  key(shift, false);
  key(d, false);
  XSync(keyboard_.get(), False);
  expect_press_and_release(shortcut);
}

TEST_F(X11HotkeysTest, OtherCombinationsReportNothing) {
  auto service = make_service();
  const Shortcut shortcut{kAltShift, "KeyD"};
  ASSERT_TRUE(service->register_shortcut(shortcut));
  // Each of these chords misses the shortcut by one thing: the wrong letter, an extra Control, no
  // Shift, or no modifiers at all.
  chord({XK_Alt_L, XK_Shift_L, XK_q});
  chord({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_d});
  chord({XK_Alt_L, XK_d});
  chord({XK_d});
  // X delivers in order: once this one is in, the others would have been too.
  chord({XK_Alt_L, XK_Shift_L, XK_d});
  expect_press_and_release(shortcut);
}

TEST_F(X11HotkeysTest, CombinationHeldByAnotherClientIsRefusedWithoutPartialGrab) {
  const unsigned num_lock = modifier_bits(keyboard_.get(), XK_Num_Lock);
  // Holding only a later variant makes the service grab some before it is
  // refused; the message names the variant, since the plain one is free then.
  const std::pair<unsigned, std::string> held_variants[] = {
      {0, ""},
      {LockMask, " (held by another program with CapsLock on)"},
      {num_lock, " (held by another program with NumLock on)"},
      {LockMask | num_lock, " (held by another program with CapsLock+NumLock on)"},
  };
  const KeyCode c = keycode(XK_c);
  // A variant of 0 holds the plain combination, so the very first grab is refused and the message
  // carries no suffix.
  for (const auto& [variant, which] : held_variants) {
    SCOPED_TRACE("other client holds lock variant " + std::to_string(variant));
    // Each case uses a fresh connection. The previous iteration's service has already been
    // destroyed, and with it its grabs, so this grab must succeed.
    XConnection other = open_connection();
    const Window root = DefaultRootWindow(other.get());
    ASSERT_EQ(
        x_error_of(other.get(),
                   [&] { XGrabKey(other.get(), c, alt_shift_ | variant, root, False, GrabModeAsync, GrabModeAsync); }),
        0);

    auto service = make_service();
    const auto result = service->register_shortcut({kAltShift, "KeyC"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "HotKey already registered: Alt+Shift+KeyC" + which);

    XUngrabKey(other.get(), c, alt_shift_ | variant, root);
    XSync(other.get(), False);
    XConnection third = open_connection();
    // A third connection getting all four variants shows that the refused service released any
    // variants it had grabbed before the refusal.
    EXPECT_EQ(grab_all_variants(third.get(), c, alt_shift_), 0) << "a variant stayed grabbed";
    // Nothing of the refused attempt is remembered either.
    EXPECT_TRUE(service->register_shortcut({kAltShift, "KeyC"}));
  }
}

TEST_F(X11HotkeysTest, SecondRegistrationInProcessIsRefusedAndFirstKeepsWorking) {
  struct Case {
    Shortcut first;
    Shortcut second;
    std::string error;
    std::initializer_list<KeySym> keys;
  };
  const Case cases[] = {
      {{kAltShift, "KeyD"},
       {kAltShift, "KeyD"},
       "HotKey already registered: Alt+Shift+KeyD",
       {XK_Alt_L, XK_Shift_L, XK_d}},
      {{mod::kControl | mod::kSuper, "KeyK"},
       {mod::kControl | mod::kMeta, "KeyK"},
       "HotKey already registered: Control+Super+KeyK",
       {XK_Control_L, XK_Super_L, XK_k}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto service = make_service();
    ASSERT_TRUE(service->register_shortcut(c.first));
    const auto again = service->register_shortcut(c.second);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), c.error);
    seen_.clear();
    chord(c.keys);
    expect_press_and_release({shell::normalize_modifiers(c.first.modifiers), c.first.key});
  }
}

TEST_F(X11HotkeysTest, UnusableShortcutsFailWithTheReason) {
  struct Case {
    Shortcut shortcut;
    std::string error_part;
  };
  const Case cases[] = {
      {{kAltShift, "KeyAA"}, "unknown key code \"KeyAA\""},
      {{kAltShift, "keyd"}, "unknown key code \"keyd\""},
      {{kAltShift, "Digit10"}, "unknown key code \"Digit10\""},
      {{kAltShift, "F0"}, "unknown key code \"F0\""},
      {{kAltShift, ""}, "unknown key code \"\""},
      {{kAltShift | 0x2, "KeyD"}, "unsupported modifier bits 0x2"},
  };
  auto service = make_service();
  for (const auto& c : cases) {
    const auto result = service->register_shortcut(c.shortcut);
    ASSERT_FALSE(result) << c.error_part;
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
  }
  // None of them left a grab behind.
  XConnection third = open_connection();
  // Only D is probed, because it is the only key among these cases that maps to a keycode.
  EXPECT_EQ(grab_all_variants(third.get(), keycode(XK_d), alt_shift_), 0);
}

TEST_F(X11HotkeysTest, DestructorReleasesEveryGrab) {
  const KeyCode d = keycode(XK_d), h = keycode(XK_h);
  XConnection third = open_connection();
  {
    auto service = make_service();
    ASSERT_TRUE(service->register_shortcut({kAltShift, "KeyD"}));
    ASSERT_TRUE(service->register_shortcut({kAltShift, "KeyH"}));
    // While the service lives, all four lock variants of both keys refuse another client's grab.
    ASSERT_EQ(grab_all_variants(third.get(), d, alt_shift_), BadAccess);
    ASSERT_EQ(grab_all_variants(third.get(), h, alt_shift_), BadAccess);
  }
  EXPECT_EQ(grab_all_variants(third.get(), d, alt_shift_), 0);
  EXPECT_EQ(grab_all_variants(third.get(), h, alt_shift_), 0);
}

// Moves the key "j" to a keycode that carries nothing, and back at the end.
class MovedKey {
 public:
  explicit MovedKey(Display* display) : display_(display) {
    int min = 0, max = 0;
    XDisplayKeycodes(display_, &min, &max);
    original_ = XKeysymToKeycode(display_, XK_j);
    // Searches from the highest keycode down for one whose every keysym is NoSymbol. spare_ stays
    // 0 if none is found.
    for (int code = max; code >= min && spare_ == 0; --code) {
      int per_code = 0;
      KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(code), 1, &per_code);
      bool empty = true;
      for (int i = 0; i < per_code; ++i) empty = empty && syms[i] == NoSymbol;
      XFree(syms);
      if (empty) spare_ = static_cast<KeyCode>(code);
    }
  }
  ~MovedKey() {
    // Only restores if move() ran: j goes back to its original keycode and the spare keycode is
    // emptied again.
    if (moved_) map(original_, spare_);
  }
  MovedKey(const MovedKey&) = delete;
  MovedKey& operator=(const MovedKey&) = delete;

  void move() {
    map(spare_, original_);
    moved_ = true;
  }
  KeyCode original() const { return original_; }
  KeyCode spare() const { return spare_; }

 private:
  // Gives `to` the two keysyms j and J and clears both of the keysyms on `from`, each call
  // changing one keycode. The server announces the change to every client, which GDK reports as
  // keys-changed.
  void map(KeyCode to, KeyCode from) {
    KeySym letter[] = {XK_j, XK_J};
    KeySym nothing[] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_, to, 2, letter, 1);
    XChangeKeyboardMapping(display_, from, 2, nothing, 1);
    XSync(display_, False);
  }

  Display* display_;
  KeyCode original_ = 0;
  KeyCode spare_ = 0;
  bool moved_ = false;
};

TEST_F(X11HotkeysTest, KeymapChangeMovesTheGrabWithTheKey) {
  auto service = make_service();
  const Shortcut shortcut{kAltShift, "KeyJ"};
  ASSERT_TRUE(service->register_shortcut(shortcut));

  // Connected after the service, so this runs once the service has reacted.
  int keymap_changes = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(display_);
  const gulong handler =
      g_signal_connect(keymap, "keys-changed",
                       G_CALLBACK(+[](GdkKeymap*, gpointer count) { ++*static_cast<int*>(count); }), &keymap_changes);
  {
    MovedKey moved(keyboard_.get());
    ASSERT_NE(moved.spare(), 0) << "no free keycode";
    moved.move();
    // Typing waits until the keymap change has been seen, so the service has already moved its
    // grab.
    ASSERT_TRUE(pump_until([&] { return keymap_changes > 0; }));

    key(keycode(XK_Alt_L), true);
    key(keycode(XK_Shift_L), true);
    // Presses the spare keycode directly, since it is the one that now carries j.
    key(moved.spare(), true);
    key(moved.spare(), false);
    key(keycode(XK_Shift_L), false);
    key(keycode(XK_Alt_L), false);
    XSync(keyboard_.get(), False);
    expect_press_and_release(shortcut);

    XConnection third = open_connection();
    // The original keycode now carries nothing. Another client can take it only if the service
    // ungrabbed it.
    EXPECT_EQ(grab_all_variants(third.get(), moved.original(), alt_shift_), 0) << "old keycode still grabbed";
    // Reset before MovedKey restores the mapping, so the wait below observes that second change.
    keymap_changes = 0;
  }
  // Leave the keymap as the next test expects it.
  EXPECT_TRUE(pump_until([&] { return keymap_changes > 0; }));
  // The handler points at a local counter, so it is disconnected before that counter goes out of
  // scope; the keymap object lives on.
  g_signal_handler_disconnect(keymap, handler);
}

}  // namespace
