#include "app_context.h"

#include <stdexcept>

#include "app_config.h"
#include "app_version.h"
#include "page_command_grant.h"

namespace quillfern {

shell::AppContext build_app_context(shell::EmbeddedAssetRecord record) {
  shell::AppContext context;
  context.config = app_config();
  context.assets = shell::provide_embedded_assets(record);
  context.default_window_icon = shell::load_default_window_icon();

  auto version = parse_app_version(context.config.version);
  if (!version) throw std::runtime_error(version.error());
  context.package.name = context.config.product_name;
  context.package.version = *version;
  context.package.authors = "";
  context.package.description = "";
  context.package.crate_name = std::string(kPackageName);

  context.grant = build_resolved_grant();
  context.global_page_scripts = shell::platform_global_page_scripts();
  return context;
}

}  // namespace quillfern
