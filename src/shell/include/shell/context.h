#pragma once

#include "shell/assets.h"
#include "shell/config.h"
#include "shell/grant.h"

namespace shell {

// Everything the application hands the shell to run from. What is the
// platform's own (the default window icon, the page scripts) the backend
// adds itself.
struct AppContext {
  AppConfig config;
  PageCommandGrant grant;
  AssetProvider assets;
};

}  // namespace shell
