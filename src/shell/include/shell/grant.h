#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shell/types.h"

namespace shell {

// A file-name-style wildcard pattern matched against a whole text (a window or
// web-view label, or a remote page's URL), case-sensitively, one Unicode code
// point at a time:
//   *        any run of characters, the empty run included
//   ?        exactly one character
//   [abc]    one of the listed characters; "a-z" is a range; "]" right after
//            the opening bracket (or after the negation) is a member, and so is
//            "-" first or last
//   [!abc]   one character not listed ("[^abc]" alike)
// Every other character, backslash included, stands for itself; a
// metacharacter is matched literally by bracketing it ("[*]").
// An unclosed "[" or a reversed range ("[z-a]") does not compile.
// The default pattern is empty and matches only the empty text.
class LabelPattern {
 public:
  LabelPattern() = default;

  static Result<LabelPattern> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set };
    Kind kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive bounds

    bool accepts(char32_t c) const;
  };

  std::string text_;
  std::vector<Token> tokens_;
};

struct ResolvedEntry {
  // Origin context: the application's own origin, or (local = false) remote
  // pages whose whole URL fits remote_url_pattern.
  bool local = true;
  LabelPattern remote_url_pattern;
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  std::optional<std::size_t> scope;
};

// Lets the gate look commands up by string_view without building a string per call.
struct CommandHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using CommandTable = std::unordered_map<std::string, std::vector<ResolvedEntry>, CommandHash, std::equal_to<>>;

// Command identities are spelled "family.command", e.g. "window.set_click_through".
struct ResolvedGrant {
  CommandTable allowed;
  CommandTable denied;
  std::unordered_map<std::string, std::size_t> command_scopes;
  std::vector<std::string> global_scopes;
  bool app_command_check = false;
};

struct PageOrigin {
  bool local = false;  // served from the application's own origin
  std::string url;
};

enum class GateVerdict { Allowed, Refused, NotFound };

// The grant as the application declares it, for pages of the application's
// own origin only.
struct PageCommandGrant {
  std::vector<std::string> windows;       // window-label patterns
  std::vector<std::string> default_sets;  // families whose default set is granted
  std::vector<std::string> commands;      // single commands granted besides, "family.command"
};

// What a grant needs to know of one command of the shell's catalogue.
struct CatalogueEntry {
  std::string_view name;  // "family.command"
  bool in_default_set = false;
};

// One local entry, naming the grant's windows, for each catalogue command the
// grant admits. Fails on a malformed window pattern, a family the shell does
// not serve, or a command the catalogue lacks: a grant naming what does not
// exist is a mistake, never a silent no-op.
Result<ResolvedGrant> resolve_page_command_grant(const PageCommandGrant& grant,
                                                 std::span<const CatalogueEntry> catalogue);

// The command families the shell itself serves; any other family belongs to
// the application.
bool is_shell_command_family(std::string_view family);

// Compiles one window-label pattern; fails only on a malformed pattern.
Result<LabelPattern> build_page_command_grant(std::string_view pattern_text);

// Decides from the sender's window label, web-view label and page origin;
// a command's own target never takes part.
GateVerdict check_page_command(const ResolvedGrant& grant, std::string_view command,
                               std::string_view window_label, std::string_view webview_label,
                               const PageOrigin& origin);

}  // namespace shell
