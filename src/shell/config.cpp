#include "shell/config.h"

namespace shell {

void fill_config_defaults(BundleSection& bundle) {
  // Installer settings stay at the shell's defaults: the program is not
  // packaged by the shell on this platform.
  bundle.active = false;
}

}  // namespace shell
