/*
 * Drives one timed start of Quillfern under X: a tray host child is spawned first and spoken to
 * over its stdin and stdout, then the program is launched with its own XDG_DATA_HOME. start waits
 * until four signs of readiness are all seen and dates each against the launch time; memory and
 * idle figures follow, then either a loop of drawn zones or a single draw toggle and undo, and
 * finally a quit through the tray menu. The steps share the child handles, the two located windows
 * and the background pixel that start records, so start must succeed before any other step runs.
 * Any step may throw Failure, which ends the run with an "error" entry and kills the program's
 * process tree.
 */
#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <optional>

#include "child_process.h"
#include "clock.h"
#include "local_storage.h"
#include "measurements.h"
#include "proc_stats.h"
#include "runs.h"
#include "tint.h"
#include "waiter.h"

namespace bench {
namespace {

// Both titles are compared exactly against each window's _NET_WM_NAME by find_window.
constexpr char kOverlayTitle[] = "Quillfern overlay";
constexpr char kSettingsTitle[] = "Quillfern";
// Looked for in the settings window's middle column with a tolerance of 6.
constexpr Rgb kDrawButton{250, 204, 21};  // painted only once the settings page has rendered
constexpr Rgb kFrostLight{226, 232, 240};  // the two stripes of a frosted zone
constexpr Rgb kFrostDark{203, 213, 225};
// Each is probed with Alt+Shift during start; D enters or leaves draw mode and Z is used by the
// scale run.
constexpr std::array<unsigned long, 4> kShortcutKeys{XK_d, XK_z, XK_c, XK_h};

// Thrown by any step and caught only in run, which turns the message into the "error" entry.
class Failure {
 public:
  explicit Failure(std::string what) : what_(std::move(what)) {}
  const std::string& what() const { return what_; }

 private:
  std::string what_;
};

class QuillfernRun {
 public:
  // database_ and storage_watch_ are built from storage_folder_, which works because
  // storage_folder_ is declared before them.
  QuillfernRun(const RunOptions& o, XProbe& x)
      : o_(o),
        x_(x),
        waiter_(x),
        storage_folder_(o.data_home + "/org.quillfern.desktop/localstorage"),
        database_(storage_folder_ + "/quillfern_localhost_0.localstorage"),
        storage_watch_(storage_folder_) {}

  // The keys set before a Failure stay in the result; stored >= 0 chooses the scale step over
  // drawing, so memory_drawn appears only in a draw run.
  Json run() {
    Json out;
    try {
      start_tray_host();
      out.set("start", start());
      waiter_.pause(o_.settle_ms);
      out.set("memory_start", memory(app_->pid()));
      out.set("idle", idle(app_->pid(), o_.idle_s));
      out.set("memory_idle", memory(app_->pid()));
      if (o_.stored >= 0) {
        out.set("scale", scale());
      } else {
        out.set("draw", draw());
        waiter_.pause(o_.settle_ms);
        out.set("memory_drawn", memory(app_->pid()));
      }
      out.set("exit_code", quit());
    } catch (const Failure& failure) {
      out.set("error", failure.what());
      abandon();
    }
    return out;
  }

 private:
  // The host's stdin and stdout are piped for its line protocol; it must print "ready" within 10
  // s.
  void start_tray_host() {
    std::string error;
    auto host = Child::spawn({.argv = {o_.tray_host}, .env = {}, .pipe_stdin = true, .pipe_stdout = true,
                              .stderr_path = o_.log_dir + "/tray_host.log"},
                             error);
    if (!host) throw Failure("tray host: " + error);
    tray_.emplace(std::move(*host));
    expect_line("ready", 10000);
  }

  // Every available line is read and discarded until one equals wanted; seen keeps the last line
  // read so the error shows what came instead.
  void expect_line(const std::string& wanted, double timeout_ms) {
    std::string seen;
    // Passing the host's stdout lets the waiter wake as soon as a line arrives instead of after
    // the 100 ms step.
    auto got = waiter_.until(now_ms() + timeout_ms, 100, [&] {
      while (auto line = tray_->next_line()) {
        seen = *line;
        if (seen == wanted) return true;
      }
      return false;
    }, {tray_->stdout_fd()});
    if (!got) throw Failure("tray host said \"" + seen + "\", not \"" + wanted + "\"");
  }

  Json start() {
    // The background is read before the program starts so later tint checks have an unchanged
    // reference point.
    const auto background = x_.root_pixel(sample_x(), sample_y());
    if (!background) throw Failure("cannot read the screen");
    background_ = *background;

    std::string error;
    const double t0 = now_ms();
    auto app = Child::spawn({.argv = {o_.program},
                             .env = {{"XDG_DATA_HOME", o_.data_home}},
                             .stderr_path = o_.log_dir + "/quillfern.log"},
                            error);
    if (!app) throw Failure("quillfern: " + error);
    app_.emplace(std::move(*app));
    // The limit is sent in seconds through std::to_string of a double, so 30000 ms is sent as
    // "30.000000".
    tray_->write_line("wait-item " + std::to_string(o_.timeout_ms / 1000));

    // Each stays -1 until first seen and is then stamped with the time it was seen.
    double clicks_through = -1, settings_painted = -1, tray_item = -1, shortcuts_held = -1;
    bool seen_blocking = false;  // the overlay was seen mapped and still catching clicks
    // Polled every 1 ms: pixels and input shapes announce nothing, and this step bounds the timing
    // error.
    auto ready = waiter_.until(t0 + o_.timeout_ms, 1, [&] {
      // A window is found only if XProbe saw it created, and lookups repeat each pass until it
      // appears.
      if (!overlay_) overlay_ = x_.find_window(app_->pid(), kOverlayTitle);
      if (!settings_) settings_ = x_.find_window(app_->pid(), kSettingsTitle);
      while (auto line = tray_->next_line()) {
        // Any other line from the host counts as the tray item having appeared, and each later
        // line restamps the time.
        if (line->starts_with("error")) throw Failure("tray host: " + *line);
        tray_item = now_ms();
      }
      // The tray item is built after the shortcuts, so once it exists they
      // are held and a probing grab cannot take one from the program.
      if (tray_item >= 0 && shortcuts_held < 0 && std::ranges::all_of(kShortcutKeys, [&](unsigned long key) {
            return x_.probe_grab(key, Mod1Mask | ShiftMask) == XProbe::Grab::Held;
          })) {
        shortcuts_held = now_ms();
      }
      if (overlay_ && clicks_through < 0) {
        const WindowTimes* t = x_.times(*overlay_);
        // The shape is judged only once the overlay is mapped; a non-empty input shape then marks
        // that it blocked clicks for a while.
        if (t && t->mapped >= 0) {
          if (x_.input_shape_empty(*overlay_)) clicks_through = now_ms();
          else seen_blocking = true;
        }
      }
      if (settings_ && settings_painted < 0 && x_.column_shows(*settings_, kDrawButton, 6))
        settings_painted = now_ms();
      // tray_item is not tested here because shortcuts_held can only be set after it.
      return clicks_through >= 0 && settings_painted >= 0 && shortcuts_held >= 0;
    }, {tray_->stdout_fd()});
    if (!ready) {
      throw Failure("not ready within the time limit (overlay clicks through: " +
                    std::string(clicks_through >= 0 ? "yes" : "no") +
                    ", settings painted: " + (settings_painted >= 0 ? "yes" : "no") +
                    ", tray item: " + (tray_item >= 0 ? "yes" : "no") +
                    ", shortcuts held: " + (shortcuts_held >= 0 ? "yes" : "no") + ")");
    }

    // The shape event, when one came after the map, dates the change more
    // closely than our polling does.
    x_.pump();
    // overlay_ is set here, since clicks_through could not be stamped without it.
    const WindowTimes* t = x_.times(*overlay_);
    double blocked = 0;
    if (seen_blocking) {
      // The shape event is trusted only if it falls after the map and no later than the poll that
      // saw the change. Example: mapped at 100, shape change at 180 and poll at 185 give 80 ms; a
      // shape time of 90 falls back to 185 - 100 = 85 ms.
      const bool dated = t->input_shape_changed > t->mapped && t->input_shape_changed <= clicks_through;
      blocked = (dated ? t->input_shape_changed : clicks_through) - t->mapped;
    }
    // Ready is the latest of the four stamps.
    const double ready_at = std::max({clicks_through, settings_painted, tray_item, shortcuts_held});
    return Json()
        .set("ready_ms", ready_at - t0)
        .set("overlay_mapped_ms", t->mapped - t0)
        .set("overlay_clicks_through_ms", clicks_through - t0)
        .set("settings_painted_ms", settings_painted - t0)
        .set("tray_item_ms", tray_item - t0)
        .set("shortcuts_held_ms", shortcuts_held - t0)
        .set("blocked_ms", blocked)
        .set("map_seen", !t->mapped_unseen);
  }

  // The sample point is 60 px from the right edge, halfway down, where drawn zones are never
  // placed.
  int sample_x() const { return x_.width() - 60; }
  int sample_y() const { return x_.height() / 2; }

  bool screen_tinted() {
    const auto p = x_.root_pixel(sample_x(), sample_y());
    // Tolerance 3 against the computed tint colour; screen_clear uses 2 against the plain
    // background.
    return p && looks_like(*p, tinted(background_), 3);
  }

  bool screen_clear() {
    const auto p = x_.root_pixel(sample_x(), sample_y());
    return p && looks_like(*p, background_, 2);
  }

  // Presses Alt+Shift+key; returns the time the key itself went down.
  double shortcut(unsigned long key) {
    // The modifiers are sent and flushed first, so the returned time marks only the key going
    // down.
    x_.key(XK_Alt_L, true);
    x_.key(XK_Shift_L, true);
    x_.flush();
    const double pressed = now_ms();
    x_.key(key, true);
    x_.flush();
    return pressed;
  }

  // Released in reverse order of pressing.
  void release(unsigned long key) {
    x_.key(key, false);
    x_.key(XK_Shift_L, false);
    x_.key(XK_Alt_L, false);
    x_.flush();
  }

  // Each stays -1 if it was not seen before the tint appeared.
  struct DrawModeTimes {
    double to_catching_clicks = -1;  // the overlay's input shape is back: the page's first bridge call
    double to_focus = -1;            // the window manager moved the focus to the overlay
    double to_tint = -1;             // the page's tint is on screen
  };

  // Waits up to 5 s, polling every 0.5 ms; the tint ends the wait, so the other two times are kept
  // only if they came first. The key stays held during the wait and is released after it, even
  // when the wait fails.
  DrawModeTimes enter_draw_mode() {
    const double pressed = shortcut(XK_d);
    DrawModeTimes times;
    auto tint = waiter_.until(pressed + 5000, 0.5, [&] {
      const WindowTimes* t = x_.times(*overlay_);
      // The change must come after the press and leave a non-empty shape, meaning the overlay
      // catches clicks again.
      if (times.to_catching_clicks < 0 && t && t->input_shape_changed > pressed && !x_.input_shape_empty(*overlay_))
        times.to_catching_clicks = t->input_shape_changed - pressed;
      if (times.to_focus < 0 && x_.active_window_changed() > pressed)
        times.to_focus = x_.active_window_changed() - pressed;
      return screen_tinted();
    });
    release(XK_d);
    if (!tint) throw Failure("Alt+Shift+D did not tint the screen");
    times.to_tint = *tint - pressed;
    return times;
  }

  void wait_draw_mode_left() {
    // Draw mode counts as left only when both the pixel is back to the background and the overlay
    // lets clicks through.
    auto left = waiter_.until(now_ms() + 5000, 1, [&] { return screen_clear() && x_.input_shape_empty(*overlay_); });
    if (!left) throw Failure("draw mode did not end");
  }

  // Returns the time the stored count first equals zones, within 5 s of since; draining in the
  // condition empties the watch so its descriptor does not keep waking the waiter, as Waiter
  // requires. An unreadable count keeps waiting.
  std::optional<double> wait_stored(int zones, double since) {
    return waiter_.until(since + 5000, 50, [&] {
      storage_watch_.drain();
      const auto count = stored_zone_count(database_);
      return count && *count == zones;
    }, {storage_watch_.fd()});
  }

  // Zones go left of the settings window, which stays above the overlay
  // while drawing; the tint is read right of it.
  Json draw() {
    const auto settings = x_.geometry(*settings_);
    const int left = 40;
    // Example: a settings window at x 1200 gives right 1160; without its geometry a third of the
    // screen width is used, and right is never below 140.
    const int right = settings ? std::max(left + 100, settings->x - 40) : x_.width() / 3;
    const int top = 100, bottom = x_.height() - 100;
    const int columns = 10, rows = 10;
    // Example: 1160 - 40 over 10 columns gives cells 112 px wide; a 1080 px screen gives (980 -
    // 100) / 10 = 88 px high.
    const int cell_w = (right - left) / columns, cell_h = (bottom - top) / rows;

    std::vector<double> to_catching_clicks, to_focus, to_tint, to_shown, to_saved;
    storage_watch_.drain();
    // Zones already stored count toward the target, so zone i waits for before + i + 1.
    const int before = stored_zone_count(database_).value_or(0);
    for (int i = 0; i < o_.draw; ++i) {
      const DrawModeTimes mode = enter_draw_mode();
      to_catching_clicks.push_back(mode.to_catching_clicks);
      to_focus.push_back(mode.to_focus);
      to_tint.push_back(mode.to_tint);
      // Column i % 10 and row i / 10 % 10, so a 101st zone reuses the first cell; each zone is
      // inset 4 px on every side.
      const int x0 = left + (i % columns) * cell_w + 4, y0 = top + (i / columns % rows) * cell_h + 4;
      const int x1 = x0 + cell_w - 8, y1 = y0 + cell_h - 8;
      x_.move(x0, y0);
      x_.flush();
      x_.button(1, true);
      // The drag reaches the opposite corner in four equal motion steps before release.
      for (int step = 1; step <= 4; ++step) x_.move(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4);
      x_.flush();
      // Storage events from before the release are dropped, so the save wait reacts only to writes
      // from this zone.
      storage_watch_.drain();
      const double released = now_ms();
      x_.button(1, false);
      x_.flush();
      auto shown = waiter_.until(released + 5000, 0.5, [&] {
        const auto p = x_.root_pixel((x0 + x1) / 2, (y0 + y1) / 2);
        // The centre pixel may land on either stripe of the frosted fill, so both colours are
        // accepted with tolerance 4.
        return p && (looks_like(*p, kFrostLight, 4) || looks_like(*p, kFrostDark, 4));
      });
      if (!shown) throw Failure("zone " + std::to_string(i + 1) + " was not shown");
      to_shown.push_back(*shown - released);
      auto saved = wait_stored(before + i + 1, released);
      if (!saved) throw Failure("zone " + std::to_string(i + 1) + " was not saved");
      to_saved.push_back(*saved - released);
      // The next zone starts only once the screen and overlay are back to the idle state.
      wait_draw_mode_left();
    }
    return Json()
        .set("zones", static_cast<int>(to_saved.size()))
        .set("to_catching_clicks_ms", to_catching_clicks)
        .set("to_focus_ms", to_focus)
        .set("to_tint_ms", to_tint)
        .set("release_to_shown_ms", to_shown)
        .set("release_to_saved_ms", to_saved);
  }

  Json scale() {
    // Draw mode is entered only to time the tint, then left with a second Alt+Shift+D.
    const double to_tint = enter_draw_mode().to_tint;
    shortcut(XK_d);  // a second "draw" leaves draw mode
    release(XK_d);
    wait_draw_mode_left();
    storage_watch_.drain();
    const double pressed = shortcut(XK_z);
    // Example: 50 stored zones wait for 49; with 0 the target stays 0. Z is released only after
    // the wait.
    auto saved = wait_stored(std::max(0, o_.stored - 1), pressed);
    release(XK_z);
    if (!saved) throw Failure("undo did not save the zone list");
    return Json().set("stored", o_.stored).set("to_tint_ms", to_tint).set("undo_to_saved_ms", *saved - pressed);
  }

  int quit() {
    // The family is taken while the program still runs, so its helper processes can be waited on
    // after it exits.
    const auto family = process_tree(app_->pid());
    tray_->write_line("click Quit Quillfern");
    expect_line("ok", 10000);
    auto code = app_->wait_exit(10000);
    // An exit not seen within 10 s means a kill and an exit code of -1.
    if (!code) {
      app_->kill_now();
      code = -1;
    }
    wait_gone(family, 5000);
    tray_->write_line("quit");
    // The host gets 5 s to exit after "quit" before it is killed.
    if (!tray_->wait_exit(5000)) tray_->kill_now();
    return *code;
  }

  void abandon() {
    // Does nothing if the program never started or has already exited.
    if (!app_ || !app_->running()) return;
    const auto family = process_tree(app_->pid());
    app_->kill_now();
    wait_gone(family, 2000);
  }

  // References: the options and the X probe must outlive this object.
  const RunOptions& o_;
  XProbe& x_;
  Waiter waiter_;
  std::string storage_folder_;
  std::string database_;
  FolderWatch storage_watch_;
  std::optional<Child> tray_;
  std::optional<Child> app_;
  std::optional<Window> overlay_, settings_;
  // Recorded by start and used by both screen checks.
  Rgb background_;
};

}  // namespace

Json run_quillfern(const RunOptions& options, XProbe& x) {
  QuillfernRun run(options, x);
  return run.run();
}

}  // namespace bench
