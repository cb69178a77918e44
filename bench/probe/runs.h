#pragma once

#include <string>
#include <vector>

#include "json.h"
#include "x_probe.h"

namespace bench {

struct RunOptions {
  std::string program;
  std::vector<std::string> program_args;
  std::string tray_host;
  std::string data_home;  // XDG_DATA_HOME of the program: its profile for this run
  std::string log_dir;    // the programs' standard error goes here
  double timeout_ms = 30000;
  double settle_ms = 2000;  // after start-up, before memory and idle are read
  double idle_s = 30;
  int draw = 100;          // zones to draw (quillfern "full" run)
  int stored = -1;         // zones stored before start; >= 0 makes a "scale" run
  int toggles = 0;         // floor: key presses that toggle the tint (needs --tint-on-key)
  double toggle_rest_ms = 0;  // floor: pause before each tint, as before each of Quillfern's draw entries
};

// One start of Quillfern: ready, blocked desktop, memory, idle, then either
// drawing zones or, with stored zones, one draw toggle and one render.
Json run_quillfern(const RunOptions& options, XProbe& x);

// One start of the bare-engine floor program: ready, memory, idle, and
// optionally key to tint on screen.
Json run_floor(const RunOptions& options, XProbe& x);

}  // namespace bench
