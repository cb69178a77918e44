#include "engine_environment.h"

#include <fcntl.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "raii.h"

namespace shell::gtk {
namespace {

// Mesa takes the usual spellings of a yes or no.
bool asks_for_software(const char* value) {
  if (!value || !*value) return false;
  const std::string_view v(value);
  return v != "0" && g_ascii_strcasecmp(value, "false") != 0 && g_ascii_strcasecmp(value, "no") != 0 &&
         g_ascii_strcasecmp(value, "off") != 0 && g_ascii_strcasecmp(value, "n") != 0;
}

// Without a GPU render node this process may open, the engine's GL is
// Mesa's software renderer whatever the display.
bool gl_runs_in_software() {
  if (asks_for_software(std::getenv("LIBGL_ALWAYS_SOFTWARE"))) return true;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    if (UniqueFd(::open(entry.path().c_str(), O_RDWR | O_CLOEXEC))) return false;
  }
  return true;
}

}  // namespace

void tune_engine_environment() {
  // Values the user set are left as they are.

  // The pages' heaps are a few hundred kilobytes. Marking them in parallel
  // wakes one helper thread per core many times per collection, and the
  // engine collects on its own timers long after the pages went idle: on an
  // eight-core machine that was most of an idle program's wake-ups. One
  // marker does the same work on the collector thread alone.
  setenv("JSC_numberOfGCMarkers", "1", 0);

  // With software GL the engine's GPU painting compiles a shader program
  // the first time it draws each new kind of thing (the tint, the tool bar's
  // text, a zone's stripes): 100-250 ms each on the CPU, so the first few
  // draw entries took three to four times as long as the later ones, more
  // with many zones. Painting on the CPU needs no shaders; the compositor
  // still uses GL. A GPU compiles such shaders quickly and paints faster.
  if (gl_runs_in_software()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace shell::gtk
