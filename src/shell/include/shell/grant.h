#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/types.h"

namespace shell {

// A file-name-style wildcard pattern ("*", "?", "[...]") matched against a
// whole window label, case-sensitively.
class LabelPattern {
 public:
  static Result<LabelPattern> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct ResolvedEntry {
  bool local = true;                // origin context: the application's own origin
  std::string remote_url_pattern;   // for a remote entry only
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  std::optional<std::size_t> scope;
};

// Command identities are spelled "family.command", e.g. "window.set_click_through".
struct ResolvedGrant {
  std::unordered_map<std::string, std::vector<ResolvedEntry>> allowed;
  std::unordered_map<std::string, std::vector<ResolvedEntry>> denied;
  std::unordered_map<std::string, std::size_t> command_scopes;
  std::vector<std::string> global_scopes;
  bool app_command_check = false;
};

struct PageOrigin {
  bool local = false;  // served from the application's own origin
  std::string url;
};

enum class GateVerdict { Allowed, Refused, NotFound };

// Compiles one window-label pattern; fails only on a malformed pattern.
Result<LabelPattern> build_page_command_grant(std::string_view pattern_text);

// Decides from the sender's window label, web-view label and page origin;
// a command's own target never takes part.
GateVerdict check_page_command(const ResolvedGrant& grant, std::string_view command,
                               std::string_view window_label, std::string_view webview_label,
                               const PageOrigin& origin);

}  // namespace shell
