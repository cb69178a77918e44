#pragma once

#include <string>
#include <string_view>

namespace shell::gtk {

// A JSON string literal that is also safe inside a JavaScript source text
// (U+2028 and U+2029 are escaped too).
std::string json_quote(std::string_view text);

}  // namespace shell::gtk
