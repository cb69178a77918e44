#pragma once

#include <string_view>
#include <vector>

namespace shell::gtk {

// The scripts every page of the application's origin gets before its own:
// the page API first, then the scripts that receive the object it returns.
std::vector<std::string_view> global_page_scripts();

}  // namespace shell::gtk
