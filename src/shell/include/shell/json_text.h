#pragma once

#include <string>
#include <string_view>

namespace shell {

// `text` as a JSON string literal, quotes included. UTF-8 passes through,
// except U+2028 and U+2029, which are escaped with "<" so that the literal is
// also safe inside JavaScript source and script elements.
std::string json_quote(std::string_view text);

}  // namespace shell
