// Drives one start of Quillfern or of the floor program inside a desktop
// session and prints what it measured as one JSON object on stdout.
//
//   probe quillfern --program P --tray-host T --data-home D [common] [--draw N | --stored N]
//   probe floor --program F --data-home D [common] [--toggles N [--toggle-rest-ms MS]] [-- floor flags...]
//   common: --log-dir L --idle-s S --settle-ms M --timeout-ms T

#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runs.h"

namespace {

int usage() {
  std::fputs(
      "usage: probe quillfern|floor --program PATH --data-home DIR [--tray-host PATH] [--log-dir DIR]\n"
      "             [--idle-s S] [--settle-ms MS] [--timeout-ms MS] [--draw N | --stored N] [--toggles N]\n"
      "             [--toggle-rest-ms MS]\n"
      "             [-- program flags]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string kind = argv[1];
  bench::RunOptions o;
  o.log_dir = "/tmp";
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      for (++i; i < argc; ++i) o.program_args.emplace_back(argv[i]);
      break;
    }
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--program") o.program = v;
    else if (a == "--tray-host") o.tray_host = v;
    else if (a == "--data-home") o.data_home = v;
    else if (a == "--log-dir") o.log_dir = v;
    else if (a == "--idle-s") o.idle_s = std::atof(v.c_str());
    else if (a == "--settle-ms") o.settle_ms = std::atof(v.c_str());
    else if (a == "--timeout-ms") o.timeout_ms = std::atof(v.c_str());
    else if (a == "--draw") o.draw = std::atoi(v.c_str());
    else if (a == "--stored") o.stored = std::atoi(v.c_str());
    else if (a == "--toggles") o.toggles = std::atoi(v.c_str());
    else if (a == "--toggle-rest-ms") o.toggle_rest_ms = std::atof(v.c_str());
    else return usage();
  }
  if (o.program.empty() || o.data_home.empty()) return usage();
  if (kind == "quillfern" && o.tray_host.empty()) return usage();

  // The engine's helper processes outlive a killed program; as subreaper we
  // inherit them, can measure them and make sure they are gone.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  std::string error;
  auto x = bench::XProbe::open(error);
  if (!x) {
    std::printf("{\"error\":\"%s\"}\n", error.c_str());
    return 1;
  }
  bench::Json result;
  if (kind == "quillfern") result = bench::run_quillfern(o, *x);
  else if (kind == "floor") result = bench::run_floor(o, *x);
  else return usage();
  std::printf("%s\n", result.text().c_str());
  return 0;
}
