#pragma once

#include <string>
#include <string_view>

namespace quillfern {

// `text` as a JSON string literal, quotes included. Bytes from 0x80 up pass
// through unchanged, so UTF-8 stays UTF-8.
std::string json_string(std::string_view text);

}  // namespace quillfern
