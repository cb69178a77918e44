#include <cstdint>
#include <span>
#include <string_view>

#include "shell/context.h"

namespace embedded {
extern const std::span<const std::uint8_t> script_app_host;
extern const std::span<const std::uint8_t> script_global_shortcut;
}  // namespace embedded

namespace shell {
namespace {
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace

std::vector<std::string_view> platform_global_page_scripts() {
  // The page API first: the scripts after it receive the object it returns.
  return {as_text(embedded::script_app_host), as_text(embedded::script_global_shortcut)};
}

}  // namespace shell
