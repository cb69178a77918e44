#include "app_context.h"

#include <stdexcept>

#include "app_config.h"
#include "app_version.h"
#include "page_command_grant.h"

namespace quillfern {

shell::AppContext build_app_context(shell::EmbeddedAssetRecord record) {
  shell::AppContext context;
  context.config = app_config();
  // Nothing reads the parsed version; a version text that is no semantic
  // version is still a broken build, and ends the start.
  if (auto version = parse_app_version(context.config.version); !version)
    throw std::runtime_error(version.error());
  context.grant = page_command_grant();
  context.assets = shell::provide_embedded_assets(record);
  return context;
}

}  // namespace quillfern
