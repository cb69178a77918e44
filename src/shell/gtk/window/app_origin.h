#pragma once

#include <string_view>

namespace shell::gtk {

// The one origin every page of the application is served from. Nothing else
// may load into a window, and only pages of it get the page API.
inline constexpr std::string_view kAppScheme = "quillfern";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "quillfern://localhost";

// True when `uri` is an address of the application's origin: its scheme and
// exactly its host, with neither user nor port. Only the authority decides;
// the rest (still escaped, possibly malformed) is for the serving rules to
// answer, so no parser that validates the whole address stands in front.
inline bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppScheme)) return false;
  uri.remove_prefix(kAppScheme.size());
  if (!uri.starts_with("://")) return false;
  uri.remove_prefix(3);
  return uri.substr(0, uri.find_first_of("/?#")) == kAppHost;
}

}  // namespace shell::gtk
