#pragma once

#include <string>
#include <string_view>

namespace shell {

// `text` as a JSON string literal, quotes included. Escaped: the quote, the
// backslash and every control character below U+0020, as JSON requires; and
// "<", U+2028 and U+2029, so that the literal is also safe inside JavaScript
// source and script elements. All other bytes, UTF-8 included, pass through.
std::string json_quote(std::string_view text);

}  // namespace shell
