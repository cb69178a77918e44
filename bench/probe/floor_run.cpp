/*
 * Runs the floor program once and returns its start-up, memory, idle cost and, optionally, tint
 * latency as one Json object. One wait watches three things at once: the "ready" line on the
 * program's stdout, both windows appearing under its pid, and each window showing the page colour.
 * Once all three are seen, the measurements run in a fixed order (settle, memory, idle, memory
 * again, then tint toggles). Teardown takes a process-tree snapshot before signalling, so that the
 * helpers can still be waited for.
 */
#include <X11/keysym.h>
#include <signal.h>

#include <algorithm>
#include <optional>

#include "child_process.h"
#include "clock.h"
#include "measurements.h"
#include "proc_stats.h"
#include "runs.h"
#include "tint.h"
#include "waiter.h"

namespace bench {
namespace {

constexpr Rgb kPageColour{250, 204, 21};

// Key to tint on screen and back, on the floor's transparent first window:
// what painting the tint costs without any of the program's own steps.
// Each tint comes after a rest as long as the one before each of
// Quillfern's draw entries (an engine that painted a moment ago paints its
// next frame sooner), and then once more back to back, for reference.
Json toggle_tint(XProbe& x, Window window, int toggles, double rest_ms) {
  x.focus(window);
  Waiter(x).pause(200);
  // The probe pixel is 60 pixels in from the right edge at mid-height, away from the narrow opaque
  // bar that the clear page draws down the middle.
  const int px = x.width() - 60, py = x.height() / 2;
  const auto background = x.root_pixel(px, py);
  if (!background) return Json().set("error", "cannot read the screen");
  std::vector<double> to_tint, to_clear, back_to_back;
  // There are four presses per toggle. The first half rests before each tint and the second half
  // runs back to back. With toggles = 2, presses 0 to 3 are rested (tint at 0 and 2) and presses 4
  // to 7 are not; each odd press clears, and it goes to to_clear whichever half it is in.
  for (int i = 0; i < toggles * 4; ++i) {
    const bool rested = i < toggles * 2;
    const bool on = i % 2 == 0;
    const Rgb wanted = on ? tinted(*background) : *background;
    if (rested && on) Waiter(x).pause(rest_ms);
    const double pressed = now_ms();
    x.key(XK_t, true);
    x.flush();
    auto seen = Waiter(x).until(pressed + 5000, 0.5, [&] {
      const auto p = x.root_pixel(px, py);
      // The tolerance is 3 when matching the tinted colour and 2 when matching the plain
      // background.
      return p && looks_like(*p, wanted, on ? 3 : 2);
    });
    // The key is released only after the change has been seen, so the release never falls inside
    // the timed span.
    x.key(XK_t, false);
    x.flush();
    if (!seen) return Json().set("error", "the tint did not toggle");
    const double took = *seen - pressed;
    if (!on) to_clear.push_back(took);
    else (rested ? to_tint : back_to_back).push_back(took);
  }
  return Json().set("to_tint_ms", to_tint).set("to_clear_ms", to_clear).set("to_tint_back_to_back_ms", back_to_back);
}

// Joins the arguments with single spaces for the report; an empty list gives an empty string.
std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

}  // namespace

Json run_floor(const RunOptions& o, XProbe& x) {
  Json out;
  out.set("args", describe(o.program_args));
  std::vector<std::string> argv{o.program};
  argv.insert(argv.end(), o.program_args.begin(), o.program_args.end());
  std::string error;
  const double t0 = now_ms();
  auto app = Child::spawn({.argv = argv,
                           .env = {{"XDG_DATA_HOME", o.data_home}},
                           .pipe_stdout = true,
                           .stderr_path = o.log_dir + "/floor.log"},
                          error);
  if (!app) return out.set("error", "floor: " + error);

  std::optional<Window> one, two;
  double loaded = -1, painted_one = -1, painted_two = -1;
  // Each window is looked up by pid and title until it is found. Each paint time is recorded only
  // the first time its column shows the page colour. The wait ends only when the ready line and
  // both paints have been seen.
  auto ready = Waiter(x).until(t0 + o.timeout_ms, 1, [&] {
    while (auto line = app->next_line())
      if (*line == "ready") loaded = now_ms();
    if (!one) one = x.find_window(app->pid(), "floor one");
    if (!two) two = x.find_window(app->pid(), "floor two");
    if (one && painted_one < 0 && x.column_shows(*one, kPageColour, 6)) painted_one = now_ms();
    if (two && painted_two < 0 && x.column_shows(*two, kPageColour, 6)) painted_two = now_ms();
    return loaded >= 0 && painted_one >= 0 && painted_two >= 0;
  }, {app->stdout_fd()});
  if (!ready) {
    // The tree is taken before the kill, so the helpers the program started are still known after
    // it is gone.
    const auto family = process_tree(app->pid());
    app->kill_now();
    wait_gone(family, 2000);
    return out.set("error", std::string("floor not ready (loaded: ") + (loaded >= 0 ? "yes" : "no") +
                                ", painted: " + (painted_one >= 0 ? "yes" : "no") + "/" +
                                (painted_two >= 0 ? "yes" : "no") + ")");
  }
  const WindowTimes* mapped = x.times(*one);
  out.set("start", Json()
                       .set("ready_ms", loaded - t0)
                       .set("painted_ms", std::max(painted_one, painted_two) - t0)
                       .set("first_window_mapped_ms", mapped && mapped->mapped >= 0 ? mapped->mapped - t0 : -1.0));

  Waiter(x).pause(o.settle_ms);
  out.set("memory_start", memory(app->pid()));
  out.set("idle", idle(app->pid(), o.idle_s));
  out.set("memory_idle", memory(app->pid()));
  // Tint timing runs last, after the idle sample, so the key presses cannot disturb it.
  if (o.toggles > 0) out.set("toggle", toggle_tint(x, *one, o.toggles, o.toggle_rest_ms));

  const auto family = process_tree(app->pid());
  // SIGTERM lets the floor leave its main loop through its own handler; kill_now is used only if
  // it has not exited within 10 s, and then exit_code is -1.
  kill(app->pid(), SIGTERM);
  auto code = app->wait_exit(10000);
  if (!code) app->kill_now();
  wait_gone(family, 5000);
  out.set("exit_code", code.value_or(-1));
  return out;
}

}  // namespace bench
