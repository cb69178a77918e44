/*
 * Tests the page-command gate in three parts. First, check_page_command's verdicts on hand-built
 * ResolvedGrant values. Second, how resolve_page_command_grant expands a declared grant against a
 * small catalogue. Third, LabelPattern's glob matching and its rejection of malformed patterns.
 * The helpers compile each pattern through build_page_command_grant and assemble ResolvedEntry
 * values for local or remote pages. Each table pairs inputs with the expected verdict or result,
 * and a mismatch reports the inputs that produced it.
 */
#include "shell/grant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gate_verdict_print.h"

namespace {

using namespace std::string_view_literals;
using shell::GateVerdict;
using shell::PageOrigin;

// The one local origin shared by the cases. Remote cases construct their own origins with local
// set to false.
const PageOrigin kLocal{.local = true, .url = "quillfern://localhost/index.html"};

// ---- the gate's rules, on a grant built for them ------------------------------

shell::LabelPattern pattern(std::string_view text) {
  // On a malformed pattern, the expectation records the failure and a default-constructed pattern
  // stands in. The remaining cases of the table therefore still run.
  auto compiled = shell::build_page_command_grant(text);
  EXPECT_TRUE(compiled.has_value()) << text;
  return compiled.value_or(shell::LabelPattern{});
}

// Window and web-view patterns are compiled in the order given. A case that passes no web views
// gets an entry that can match by window label only.
shell::ResolvedEntry local_entry(std::vector<std::string_view> windows, std::vector<std::string_view> webviews = {}) {
  shell::ResolvedEntry entry;
  for (auto w : windows) entry.windows.push_back(pattern(w));
  for (auto v : webviews) entry.webviews.push_back(pattern(v));
  return entry;
}

shell::ResolvedEntry remote_entry(std::string_view url, std::vector<std::string_view> windows) {
  shell::ResolvedEntry entry = local_entry(std::move(windows));
  entry.local = false;
  entry.remote_url_pattern = pattern(url);
  return entry;
}

// A single grant serves every case. Entries for one command are alternatives, and denied entries
// are consulted as well, so each verdict depends on the command, both labels and the origin
// together.
TEST(PageCommandGate, AppliesDenialsOriginsAndLabelPatterns) {
  shell::ResolvedGrant grant;
  grant.allowed["window.show"] = {local_entry({"main"})};
  grant.allowed["window.hide"] = {local_entry({"main"})};
  grant.denied["window.hide"] = {local_entry({})};
  grant.allowed["window.set_size"] = {local_entry({"main"}), remote_entry("*", {"main"})};
  grant.denied["window.set_size"] = {remote_entry("*", {})};
  grant.allowed["window.focus"] = {remote_entry("https://trusted.example/*", {"main"})};
  grant.allowed["window.title"] = {local_entry({"main"}, {"panel-?"})};
  grant.allowed["window.theme"] = {local_entry({"tool-*"})};
  grant.allowed["window.list"] = {local_entry({"a"}), local_entry({"b"})};
  grant.allowed["window.close"] = {local_entry({})};
  grant.allowed["custom.run"] = {local_entry({"main"})};
  // With app_command_check on, a command outside the listed families must still pass the grant.
  // custom.run passes it and then yields NotFound for lack of a handler, while custom.other has no
  // entry and is Refused.
  grant.app_command_check = true;

  // The lookalike URL shares the trusted text up to the host and then continues with ".evil". It
  // therefore fails only because the pattern demands a slash right after the host.
  const PageOrigin trusted{.local = false, .url = "https://trusted.example/page.html"};
  const PageOrigin lookalike{.local = false, .url = "https://trusted.example.evil/page.html"};
  const struct {
    std::string_view command, window, webview;
    PageOrigin origin;
    GateVerdict expected;
  } cases[] = {
      {"window.show", "main", "x", kLocal, GateVerdict::Allowed},
      {"window.show", "other", "main", kLocal, GateVerdict::Refused},  // a window pattern matches the window only
      {"window.hide", "main", "main", kLocal, GateVerdict::Refused},   // denial beats admission
      {"window.set_size", "main", "main", kLocal, GateVerdict::Allowed},  // a remote denial spares local pages
      {"window.set_size", "main", "main", trusted, GateVerdict::Refused},
      {"window.focus", "main", "main", trusted, GateVerdict::Allowed},
      {"window.focus", "main", "main", lookalike, GateVerdict::Refused},
      {"window.focus", "main", "main", kLocal, GateVerdict::Refused},  // a remote entry admits no local page
      {"window.title", "other", "panel-1", kLocal, GateVerdict::Allowed},  // the web view's label alone suffices
      {"window.title", "other", "panel-12", kLocal, GateVerdict::Refused},
      {"window.theme", "tool-7", "", kLocal, GateVerdict::Allowed},
      {"window.theme", "Tool-7", "", kLocal, GateVerdict::Refused},
      {"window.list", "b", "", kLocal, GateVerdict::Allowed},  // any entry may match, not only the first
      {"window.list", "c", "", kLocal, GateVerdict::Refused},
      {"window.close", "main", "main", kLocal, GateVerdict::Refused},  // an entry naming no label admits nobody
      {"window.center", "main", "main", kLocal, GateVerdict::Refused},
      // With the check on, an application command must pass the grant and
      // then still finds no handler.
      {"custom.run", "main", "main", kLocal, GateVerdict::NotFound},
      {"custom.run", "other", "other", kLocal, GateVerdict::Refused},
      {"custom.other", "main", "main", kLocal, GateVerdict::Refused},
  };
  // All cases share one grant, so the message names the command, both labels and the URL to single
  // out the failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(shell::check_page_command(grant, c.command, c.window, c.webview, c.origin), c.expected)
        << c.command << " window=" << c.window << " webview=" << c.webview << " url=" << c.origin.url;
  }
}

// ---- resolving a declared grant against a catalogue ---------------------------

// A catalogue small enough to see every case in.
constexpr shell::CatalogueEntry kCatalogue[] = {
    {"app.name", true},         {"app.exit", false},
    {"window.list", true},      {"window.title", true},       {"window.show", false},  {"window.close", false},
    {"global_shortcut.register", false},
};

// Naming a family admits that family's catalogue commands whose flag is true, and each named
// command is added whatever its flag. For example, family window with command window.show gives
// window.list and window.title from the flags, plus window.show. A grant naming no window still
// yields commands, just with no labels to admit.
TEST(ResolvePageCommandGrant, AdmitsTheNamedFamiliesDefaultsAndTheNamedCommandsOnly) {
  const struct {
    const char* name;
    shell::PageCommandGrant grant;
    std::vector<std::string> admitted;  // sorted
  } cases[] = {
      {"defaults of one family", {{"main"}, {"window"}, {}}, {"window.list", "window.title"}},
      {"defaults and a named command", {{"main"}, {"window"}, {"window.show"}}, {"window.list", "window.show", "window.title"}},
      {"a named command only", {{"main"}, {}, {"app.exit"}}, {"app.exit"}},
      {"a family with an empty default set", {{"main"}, {"global_shortcut"}, {}}, {}},
      {"nothing", {{"main"}, {}, {}}, {}},
      {"no window: commands, yet nobody they admit", {{}, {"app"}, {}}, {"app.name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto resolved = shell::resolve_page_command_grant(c.grant, kCatalogue);
    ASSERT_TRUE(resolved) << resolved.error();
    std::vector<std::string> admitted;
    for (const auto& [command, entries] : resolved->allowed) admitted.push_back(command);
    // The allowed commands are compared as a set, so they are sorted first and the container's own
    // iteration order does not matter.
    std::ranges::sort(admitted);
    EXPECT_EQ(admitted, c.admitted);
    // Resolution fills only allowed: denied stays empty and app_command_check stays off, whatever
    // the grant names.
    EXPECT_TRUE(resolved->denied.empty());
    EXPECT_FALSE(resolved->app_command_check);
  }
}

// Every admitted command gets exactly one local entry. The windows stay in declaration order,
// "b-*" before "a", with no web-view patterns and no scope added.
TEST(ResolvePageCommandGrant, EachCommandGetsOneLocalEntryWithTheWindowsInOrder) {
  const auto resolved = shell::resolve_page_command_grant({{"b-*", "a"}, {"window"}, {"app.exit"}}, kCatalogue);
  ASSERT_TRUE(resolved) << resolved.error();
  for (const auto& [command, entries] : resolved->allowed) {
    SCOPED_TRACE(command);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].local);
    ASSERT_EQ(entries[0].windows.size(), 2u);
    EXPECT_EQ(entries[0].windows[0].text(), "b-*");
    EXPECT_EQ(entries[0].windows[1].text(), "a");
    EXPECT_TRUE(entries[0].webviews.empty());
    EXPECT_FALSE(entries[0].scope);
  }
  // b-1 is admitted through the "b-*" glob. app.name belongs to the app family, which was not
  // named, and its default flag alone does not admit it.
  EXPECT_EQ(shell::check_page_command(*resolved, "window.list", "b-1", "b-1", kLocal), GateVerdict::Allowed);
  EXPECT_EQ(shell::check_page_command(*resolved, "app.exit", "a", "a", kLocal), GateVerdict::Allowed);
  EXPECT_EQ(shell::check_page_command(*resolved, "app.name", "a", "a", kLocal), GateVerdict::Refused);
}

// Names must match the catalogue exactly, so a plural, an unrelated family, a misspelt command and
// a trailing blank are each refused. A malformed window pattern surfaces the pattern's own error
// text instead of a grant error.
TEST(ResolvePageCommandGrant, RefusesAGrantNamingWhatDoesNotExist) {
  const struct {
    shell::PageCommandGrant grant;
    std::string error;
  } cases[] = {
      {{{"main"}, {"windows"}, {}}, R"(the grant names an unknown command family "windows")"},
      {{{"main"}, {"quillfern"}, {}}, R"(the grant names an unknown command family "quillfern")"},
      {{{"main"}, {}, {"window.set_title"}}, R"(the grant names an unknown page command "window.set_title")"},
      {{{"main"}, {}, {"window.show "}}, R"(the grant names an unknown page command "window.show ")"},
      {{{"[main"}, {"window"}, {}}, R"(malformed label pattern "[main": unclosed "[")"},
  };
  for (const auto& c : cases) {
    const auto resolved = shell::resolve_page_command_grant(c.grant, kCatalogue);
    ASSERT_FALSE(resolved) << c.error;
    EXPECT_EQ(resolved.error(), c.error);
  }
}

// ---- label patterns -----------------------------------------------------------

TEST(LabelPattern, MatchesWholeLabelsCaseSensitively) {
  // Matching is anchored at both ends and case-sensitive. * spans any run, including an empty one;
  // ? takes one character; brackets take one character from a set or range, negated by ! or ^. A ]
  // right after the opening bracket or its negation is a member, and - at either end is literal. A
  // backslash is an ordinary character, so the pattern backslash-star matches backslash followed
  // by anything. A valid two-byte UTF-8 sequence counts as one character for ?, while a lone byte
  // counts as one character of its own.
  const struct {
    std::string_view pattern, label;
    bool matches;
  } cases[] = {
      {"overlay", "overlay", true},    {"overlay", "Overlay", false},   {"overlay", "overlay2", false},
      {"overlay", "over", false},      {"overlay", "", false},          {"", "", true},
      {"", "x", false},                {"*", "", true},                 {"*", "any label", true},
      {"**", "x", true},               {"over*", "overlay", true},      {"*lay", "overlay", true},
      {"*lay", "overlays", false},     {"o*l*y", "overlay", true},      {"*ab", "aab", true},
      {"a*b", "aXbXc", false},         {"*a*a*b", "aaaa", false},       {"a*b*c", "abxbxc", true},
      {"?", "a", true},                {"?", "", false},                {"?", "ab", false},
      {"?", "\xC3\xA9", true},         {"??", "\xC3\xA9", false},       {"caf?", "caf\xC3\xA9", true},
      {"[abc]", "b", true},            {"[abc]", "d", false},           {"[abc]", "ab", false},
      {"[a-c]x", "bx", true},          {"[A-Z]", "a", false},           {"[!a-c]", "d", true},
      {"[!a-c]", "b", false},          {"[^a-c]", "b", false},          {"[^a-c]", "", false},
      {"[]]", "]", true},              {"[!]]", "]", false},            {"[!]]", "a", true},
      {"[a-]", "-", true},             {"[-a]", "-", true},             {"[-a]", "b", false},
      {"[*]", "*", true},              {"[*]", "x", false},             {"[?]", "?", true},
      {"[[]", "[", true},              {"]", "]", true},                {"\\*", "\\x", true},
      {"settings[0-9]", "settings7", true}, {"win-*-[0-9]", "win-a-b-3", true}, {"win-*-[0-9]", "win-a-b-x", false},
      // A stray byte matches only itself, never a character that contains it.
      {"?", "\xFF", true},             {"\xC3", "\xC3\xA9", false},     {"\xC3*", "\xC3\xA9", false},
      {"*\xA9", "\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    auto compiled = shell::LabelPattern::compile(c.pattern);
    ASSERT_TRUE(compiled.has_value()) << c.pattern << ": " << compiled.error();
    EXPECT_EQ(compiled->matches(c.label), c.matches) << "\"" << c.pattern << "\" vs \"" << c.label << "\"";
    // text() returns the pattern exactly as written, so a compiled pattern can be quoted back in
    // messages.
    EXPECT_EQ(compiled->text(), c.pattern);
  }
}

// "[]" and "[!]" are unclosed, because a ] right after the bracket or its negation is a member.
// "[z-a]" and "b-a" are reversed ranges, which are refused even after a valid prefix. Each error
// must quote the offending pattern.
TEST(LabelPattern, RejectsMalformedPatterns) {
  constexpr std::string_view malformed[] = {"[", "over[lay", "[abc", "[!]", "[]", "[^", "[z-a]", "ok[b-a]*"};
  for (std::string_view text : malformed) {
    auto compiled = shell::build_page_command_grant(text);
    ASSERT_FALSE(compiled.has_value()) << text;
    EXPECT_NE(compiled.error().find(std::string(text)), std::string::npos) << compiled.error();
  }
}

}  // namespace
