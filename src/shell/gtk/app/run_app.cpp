#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine_environment.h"
#include "gtk_app.h"
#include "launch_time.h"
#include "shell/builder.h"

namespace shell {

Error run_app(AppBuilder builder, AppContext context) {
  gtk::tune_engine_environment();
  // X11 even inside a Wayland session: the shortcuts, click-through and
  // stacking all rest on the X server. GDK keeps the desktop's window scale,
  // so that windows and pages grow with the desktop; the windows convert
  // physical pixels themselves.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr))
    return "cannot open the X display (is DISPLAY set to a running X server?)";
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return "the display is not an X11 display";
  // Before the single-instance hand-over and the pages' loading: input the
  // user gives from here on must keep its window.
  gtk::note_launch_time(display);

  auto created = gtk::GtkShellApp::create(std::move(context), std::move(builder.window_event_listeners),
                                          std::move(builder.problem_words), std::move(builder.problem_listeners));
  if (!created) return created.error();
  // Owned until the process ends: plugin callbacks hold references to it.
  gtk::GtkShellApp* app = created->release();
  auto outcome = app->start_plugins(builder.plugins);
  if (!outcome) return outcome.error();
  if (*outcome == gtk::GtkShellApp::PluginsOutcome::ExitNow) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  const int exit_code = app->run(std::move(builder.setup));
  delete app;
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

}  // namespace shell
