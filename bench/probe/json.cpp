/*
 * Turns each value into its JSON text at the moment it is set, so a Json holds only ready-made
 * fragments and text() just joins them in insertion order.
 */
#include "json.h"

#include <cmath>
#include <cstdio>

namespace bench {
namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string number(double value) {
  // NaN and infinities have no JSON form, so they come out as null.
  if (!std::isfinite(value)) return "null";
  char text[32];
  // Three decimals: 12.5 becomes 12.500 and 1/3 becomes 0.333.
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

Json& Json::set(const std::string& key, double value) {
  fields_.emplace_back(key, number(value));
  return *this;
}

Json& Json::set(const std::string& key, long long value) {
  fields_.emplace_back(key, std::to_string(value));
  return *this;
}

Json& Json::set(const std::string& key, bool value) {
  fields_.emplace_back(key, value ? "true" : "false");
  return *this;
}

Json& Json::set(const std::string& key, const std::string& value) {
  fields_.emplace_back(key, quoted(value));
  return *this;
}

Json& Json::set(const std::string& key, const std::vector<double>& values) {
  std::string list = "[";
  for (size_t i = 0; i < values.size(); ++i) list += (i ? "," : "") + number(values[i]);
  fields_.emplace_back(key, list + "]");
  return *this;
}

// The nested object is serialised now, so changes made to it afterwards are not seen.
Json& Json::set(const std::string& key, const Json& nested) {
  fields_.emplace_back(key, nested.text());
  return *this;
}

std::string Json::text() const {
  std::string out = "{";
  for (size_t i = 0; i < fields_.size(); ++i) out += (i ? "," : "") + quoted(fields_[i].first) + ":" + fields_[i].second;
  return out + "}";
}

}  // namespace bench
