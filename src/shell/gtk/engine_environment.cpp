#include "engine_environment.h"

#include <cstdlib>

namespace shell::gtk {

void tune_engine_environment() {
  // The pages' heaps are a few hundred kilobytes. Marking them in parallel
  // wakes one helper thread per core many times per collection, and the
  // engine collects on its own timers long after the pages went idle: on an
  // eight-core machine that was most of an idle program's wake-ups. One
  // marker does the same work on the collector thread alone. A value the
  // user set is left as it is.
  setenv("JSC_numberOfGCMarkers", "1", 0);
}

}  // namespace shell::gtk
