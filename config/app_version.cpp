/*
 * Parses a Semantic Versioning text by peeling it from the right. Build metadata goes after the
 * first '+', the pre-release after the first '-' of what remains, and then come three
 * dot-separated numbers. Each step returns the first rule broken through shell::Result, with the
 * whole text quoted in the message.
 */
#include "app_version.h"

#include <charconv>
#include <limits>

namespace quillfern {
namespace {

bool is_alnum_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

shell::Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (!is_digits(part)) return shell::fail(std::string(what) + " is not a number");
  // A lone "0" passes, while "01" or "007" is refused.
  if (part.size() > 1 && part[0] == '0') return shell::fail(std::string(what) + " has a leading zero");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars reports result_out_of_range when the digits exceed the uint64 maximum, for example
  // "18446744073709551616"; the end check catches any digits left unread.
  if (ec != std::errc{} || end != part.data() + part.size()) return shell::fail(std::string(what) + " is too large");
  return value;
}

// Dot-separated identifiers; pre-release numeric identifiers take no leading zero.
shell::Result<> check_identifiers(std::string_view s, bool numeric_leading_zero_forbidden, std::string_view what) {
  if (s.empty()) return shell::fail(std::string(what) + " is empty");
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    // The length runs up to the dot, or to the end after the last dot: for "rc.1" the first pass
    // takes "rc" (dot at 2), the second takes "1".
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return shell::fail(std::string(what) + " has an empty identifier");
    for (char c : id)
      if (!is_alnum_or_hyphen(c)) return shell::fail(std::string(what) + " has an invalid character");
    if (numeric_leading_zero_forbidden && is_digits(id) && id.size() > 1 && id[0] == '0')
      return shell::fail(std::string(what) + " has a numeric identifier with a leading zero");
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return {};
}

}  // namespace

shell::Result<SemVer> parse_app_version(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  SemVer version;
  std::string_view rest = text;

  // Splitting '+' off first keeps hyphens in build metadata out of the pre-release: in
  // "1.0.0+build-7" the "-7" stays part of the build.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    if (auto ok = check_identifiers(build, false, "build metadata"); !ok)
      return shell::fail("invalid version " + quoted + ": " + ok.error());
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = rest.substr(dash + 1);
    if (auto ok = check_identifiers(pre, true, "pre-release"); !ok)
      return shell::fail("invalid version " + quoted + ": " + ok.error());
    version.pre = std::string(pre);
    rest = rest.substr(0, dash);
  }

  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  const char* const names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos))
      return shell::fail("invalid version " + quoted + ": expected MAJOR.MINOR.PATCH");
    auto number = parse_number(rest.substr(0, dot), names[i]);
    if (!number) return shell::fail("invalid version " + quoted + ": " + number.error());
    *fields[i] = *number;
    if (!last) rest = rest.substr(dot + 1);
  }
  return version;
}

}  // namespace quillfern
