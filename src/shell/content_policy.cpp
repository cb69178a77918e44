/*
 * Completes a content security policy with script and style hash sources. The policy is split on
 * ';' into directives and on whitespace into words. Hashes are added to script-src and style-src,
 * or to a copy of default-src when a kind has no directive of its own, and also to an existing
 * -elem directive. A directive listing 'unsafe-inline', or consisting of 'none' alone, is left as
 * written. The result is rejoined with "; ".
 */
#include "shell/content_policy.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace shell {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// One directive: its name, then its source list.
using Directive = std::vector<std::string>;

// Directive names are matched case-insensitively, and the first match is the one returned.
Directive* find_directive(std::vector<Directive>& directives, std::string_view name) {
  // Browsers obey the first of two directives with the same name.
  for (Directive& d : directives)
    if (same_word(d.front(), name)) return &d;
  return nullptr;
}

// Browsers ignore 'unsafe-inline' once a hash is present, so such a directive, like one that is
// only 'none', is never amended.
bool hashes_would_narrow(const Directive& d) {
  const bool unsafe_inline =
      std::any_of(d.begin() + 1, d.end(), [](const std::string& s) { return same_word(s, "'unsafe-inline'"); });
  const bool only_none = d.size() == 2 && same_word(d[1], "'none'");
  return unsafe_inline || only_none;
}

// Duplicates are compared case-sensitively against the sources only; the directive name in front
// is skipped.
void add_sources(Directive& d, const std::vector<std::string_view>& sources) {
  for (std::string_view source : sources)
    if (std::find(d.begin() + 1, d.end(), source) == d.end()) d.emplace_back(source);
}

// Example: "default-src 'self'" with one script hash gains a new "script-src 'self' <hash>". A
// missing -elem directive is never created.
void complete_kind(std::vector<Directive>& directives, const std::vector<std::string_view>& sources,
                   std::string_view directive, std::string_view element_directive) {
  if (sources.empty()) return;
  if (Directive* d = find_directive(directives, directive)) {
    if (!hashes_would_narrow(*d)) add_sources(*d, sources);
  } else if (Directive* fallback = find_directive(directives, "default-src")) {
    // The kind falls back to default-src; a directive of its own must start
    // from what default-src allows, or the hashes would shut out the rest.
    if (!hashes_would_narrow(*fallback)) {
      Directive own = *fallback;
      own.front() = std::string(directive);
      add_sources(own, sources);
      directives.push_back(std::move(own));
    }
  }
  if (Directive* d = find_directive(directives, element_directive)) {
    if (!hashes_would_narrow(*d)) add_sources(*d, sources);
  }
}

}  // namespace

std::string complete_content_security_policy(std::string_view policy, std::span<const HashSource> hashes) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  // The `<=` bound together with min() lets the text after the last ';' be read. Empty segments,
  // as in ";;", yield no words and are dropped.
  while (start <= policy.size()) {
    const std::size_t end = std::min(policy.find(';', start), policy.size());
    Directive d = split_words(policy.substr(start, end - start));
    if (!d.empty()) directives.push_back(std::move(d));
    start = end + 1;
  }

  std::vector<std::string_view> scripts, styles;
  // Any hash whose kind is not Script is treated as a style hash.
  for (const HashSource& h : hashes) (h.kind == HashSource::Kind::Script ? scripts : styles).push_back(h.value);
  complete_kind(directives, scripts, "script-src", "script-src-elem");
  complete_kind(directives, styles, "style-src", "style-src-elem");

  // Directives are rejoined with "; " and single spaces, so the original spacing is not kept.
  std::string out;
  for (const Directive& d : directives) {
    if (!out.empty()) out += "; ";
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (i) out += ' ';
      out += d[i];
    }
  }
  return out;
}

}  // namespace shell
