/*
 * Compiles label patterns using `*`, `?` and `[...]` sets (negated by `!` or `^`, with ranges)
 * over UTF-8 code points. It resolves a page command grant against the command catalogue and
 * checks each page command call. A check looks at the command's family first, then denied entries
 * matched by origin, then allowed entries matched by origin and by window or webview label. Labels
 * and patterns are decoded the same way, so malformed bytes compare consistently on both sides.
 */
#include "shell/grant.h"

#include <algorithm>
#include <array>

namespace shell {
namespace {

// Decodes one UTF-8 code point at pos and advances past it. A byte that does
// not start a well-formed sequence stands for itself as U+DC80..U+DCFF, a
// value no well-formed sequence decodes to, so malformed labels still match
// byte for byte and never alias a real character.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  // Every index read here stays below s.size(): the caller keeps pos in range, and the length test
  // below guards continuation bytes.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  // Lead bytes 0x80..0xC1 and 0xF5..0xFF leave length at 0, so they never count as well-formed.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  }
  bool well_formed = length != 0 && pos + length <= s.size();
  for (std::size_t i = 1; well_formed && i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) well_formed = false;
    // Bits keep accumulating after a bad continuation byte, but the value is then discarded.
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  // Example: E0 80 80 decodes to 0, which is below 0x800. This overlong form is rejected, so
  // 0xDCE0 is returned and pos advances by one byte.
  if (well_formed && value >= smallest && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
    pos += length;
    return value;
  }
  ++pos;
  // lead is at least 0x80 here, so the result lies in U+DC80..U+DCFF.
  return 0xDC00 | lead;
}

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) out.push_back(next_code_point(s, pos));
  return out;
}

Error malformed(std::string_view text, std::string_view why) {
  return "malformed label pattern \"" + std::string(text) + "\": " + std::string(why);
}

// A local entry matches only a local origin and a local origin only a local entry; two remote ones
// are compared by URL pattern.
bool origin_matches(const ResolvedEntry& entry, const PageOrigin& origin) {
  if (entry.local || origin.local) return entry.local && origin.local;
  return entry.remote_url_pattern.matches(origin.url);
}

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns, [label](const LabelPattern& p) { return p.matches(label); });
}

// The origin must match, and then at least one webview or window pattern must match its label.
bool entry_matches(const ResolvedEntry& entry, std::string_view window_label, std::string_view webview_label,
                   const PageOrigin& origin) {
  return origin_matches(entry, origin) &&
         (any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label));
}

}  // namespace

// AnyRun accepts no single character here, because matches() handles stars itself. A set's answer
// is whether the character is listed, flipped when the set is negated.
bool LabelPattern::Token::accepts(char32_t c) const {
  switch (kind) {
    case Kind::Literal:
      return c == literal;
    case Kind::AnyOne:
      return true;
    case Kind::Set: {
      const bool listed =
          std::ranges::any_of(ranges, [c](const auto& r) { return r.first <= c && c <= r.second; });
      return listed != negated;
    }
    case Kind::AnyRun:
      break;
  }
  return false;
}

// Example: "[!a-c]x*" compiles to a negated set a..c, the literal 'x', and one AnyRun. There are
// no escapes, so a character that is not special is always a literal.
Result<LabelPattern> LabelPattern::compile(std::string_view text) {
  const std::vector<char32_t> chars = decode(text);
  LabelPattern pattern;
  pattern.text_ = std::string(text);

  for (std::size_t i = 0; i < chars.size();) {
    Token token;
    const char32_t c = chars[i];
    if (c == U'*') {
      ++i;
      // A run of stars means what one star means; keeping one keeps matching linear in the stars.
      if (!pattern.tokens_.empty() && pattern.tokens_.back().kind == Token::Kind::AnyRun) continue;
      token.kind = Token::Kind::AnyRun;
    } else if (c == U'?') {
      ++i;
      token.kind = Token::Kind::AnyOne;
    } else if (c == U'[') {
      std::size_t j = i + 1;
      token.kind = Token::Kind::Set;
      if (j < chars.size() && (chars[j] == U'!' || chars[j] == U'^')) {
        token.negated = true;
        ++j;
      }
      const std::size_t first_member = j;
      bool closed = false;
      while (j < chars.size()) {
        // A ']' at the first member position, including right after '!' or '^', is a member:
        // "[]a]" lists ']' and 'a'.
        if (chars[j] == U']' && j != first_member) {
          closed = true;
          ++j;
          break;
        }
        const char32_t low = chars[j];
        // A '-' followed by ']' is a plain member, so "[a-]" lists 'a' and '-'.
        if (j + 2 < chars.size() && chars[j + 1] == U'-' && chars[j + 2] != U']') {
          const char32_t high = chars[j + 2];
          if (high < low) return fail(malformed(text, "reversed range in \"[...]\""));
          token.ranges.emplace_back(low, high);
          j += 3;
        } else {
          token.ranges.emplace_back(low, low);
          ++j;
        }
      }
      if (!closed) return fail(malformed(text, "unclosed \"[\""));
      i = j;
    } else {
      ++i;
      token.literal = c;
    }
    pattern.tokens_.push_back(std::move(token));
  }
  return pattern;
}

// Example: "a*c" against "abc". 'a' matches, the star records token 2 at position 1, and 'b' fails
// against 'c'. The star then swallows 'b', and 'c' matches at position 2, so all three tokens are
// used.
bool LabelPattern::matches(std::string_view label) const {
  // Greedy match that, on a mismatch, lets the most recent star swallow one
  // more character; earlier stars never need to be revisited.
  std::size_t t = 0;
  std::size_t pos = 0;
  std::optional<std::size_t> star_token;
  std::size_t star_pos = 0;
  while (pos < label.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) {
      star_token = ++t;
      star_pos = pos;
      continue;
    }
    std::size_t next = pos;
    const char32_t c = next_code_point(label, next);
    if (t < tokens_.size() && tokens_[t].accepts(c)) {
      ++t;
      pos = next;
      continue;
    }
    if (!star_token) return false;
    t = *star_token;
    // The backtrack point moves forward by one whole code point, not one byte.
    next_code_point(label, star_pos);
    pos = star_pos;
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) ++t;
  return t == tokens_.size();
}

// Only these ten families are the shell's own; a command in any other family counts as an
// application command.
bool is_shell_command_family(std::string_view family) {
  static constexpr std::array<std::string_view, 10> kFamilies{
      "app", "event", "global_shortcut", "image", "menu", "path", "resources", "tray", "webview", "window",
  };
  return std::ranges::find(kFamilies, family) != kFamilies.end();
}

Result<LabelPattern> build_page_command_grant(std::string_view pattern_text) {
  return LabelPattern::compile(pattern_text);
}

// Fails on the first unknown family, unknown command name or bad window pattern. Every granted
// command receives a copy of one local entry that has window patterns but no webview patterns, so
// only a window label can admit a call. No denied entries are added.
Result<ResolvedGrant> resolve_page_command_grant(const PageCommandGrant& grant,
                                                 std::span<const CatalogueEntry> catalogue) {
  // "window.show" gives "window"; a name without a dot is its own family.
  const auto family_of = [](std::string_view command) { return command.substr(0, command.find('.')); };
  for (const std::string& family : grant.default_sets) {
    if (!is_shell_command_family(family)) return fail("the grant names an unknown command family \"" + family + "\"");
  }
  for (const std::string& command : grant.commands) {
    if (std::ranges::none_of(catalogue, [&](const CatalogueEntry& e) { return e.name == command; }))
      return fail("the grant names an unknown page command \"" + command + "\"");
  }
  ResolvedEntry entry;
  entry.local = true;
  for (const std::string& text : grant.windows) {
    auto pattern = build_page_command_grant(text);
    if (!pattern) return fail(pattern.error());
    entry.windows.push_back(std::move(*pattern));
  }

  ResolvedGrant resolved;
  for (const CatalogueEntry& command : catalogue) {
    const bool by_default =
        command.in_default_set && std::ranges::find(grant.default_sets, family_of(command.name)) != grant.default_sets.end();
    const bool by_name = std::ranges::find(grant.commands, command.name) != grant.commands.end();
    if (by_default || by_name) resolved.allowed.emplace(std::string(command.name), std::vector<ResolvedEntry>{entry});
  }
  return resolved;
}

// Order: a name without a dot is NotFound. An application command is also NotFound when the grant
// has no application check. A matching denied origin is Refused, whatever the labels. Then the
// command must be allowed and matched by origin and label. An admitted application command is
// still NotFound.
GateVerdict check_page_command(const ResolvedGrant& grant, std::string_view command,
                               std::string_view window_label, std::string_view webview_label,
                               const PageOrigin& origin) {
  const std::size_t dot = command.find('.');
  if (dot == std::string_view::npos) return GateVerdict::NotFound;
  const bool app_command = !is_shell_command_family(command.substr(0, dot));
  // The application registers no page command handler of its own, so an
  // application command that gets past the grant still finds nothing to run.
  if (app_command && !grant.app_command_check) return GateVerdict::NotFound;

  if (const auto denied = grant.denied.find(command); denied != grant.denied.end()) {
    if (std::ranges::any_of(denied->second, [&](const ResolvedEntry& e) { return origin_matches(e, origin); }))
      return GateVerdict::Refused;
  }
  const auto allowed = grant.allowed.find(command);
  if (allowed == grant.allowed.end()) return GateVerdict::Refused;
  const bool admitted = std::ranges::any_of(allowed->second, [&](const ResolvedEntry& e) {
    return entry_matches(e, window_label, webview_label, origin);
  });
  if (!admitted) return GateVerdict::Refused;
  return app_command ? GateVerdict::NotFound : GateVerdict::Allowed;
}

}  // namespace shell
