/*
 * Turns the embedded page scripts into text views, giving the app host script first and the global
 * shortcut script second, so each page gets them in that order.
 */
#include "platform_scripts.h"

#include <cstdint>
#include <span>

namespace embedded {
extern const std::span<const std::uint8_t> script_app_host;
extern const std::span<const std::uint8_t> script_global_shortcut;
}  // namespace embedded

namespace shell::gtk {
namespace {
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  // Makes no copy: the view points into the embedded bytes themselves.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace

std::vector<std::string_view> global_page_scripts() {
  return {as_text(embedded::script_app_host), as_text(embedded::script_global_shortcut)};
}

}  // namespace shell::gtk
