#pragma once

namespace shell::gtk {

// Settings of the engine that reach it only through the environment its web
// processes inherit. Call before any other thread runs and before the first
// web process starts.
void tune_engine_environment();

}  // namespace shell::gtk
