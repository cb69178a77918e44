/*
 * Collects key-value pairs for one JSON object. Each set appends, so keys keep their order, and
 * setting a key twice writes it twice. Every overload returns the object itself, so calls can be
 * chained.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

// Just enough JSON for one result object per run.
class Json {
 public:
  Json& set(const std::string& key, double value);
  Json& set(const std::string& key, long long value);
  Json& set(const std::string& key, int value) { return set(key, static_cast<long long>(value)); }
  Json& set(const std::string& key, bool value);
  Json& set(const std::string& key, const std::string& value);
  Json& set(const std::string& key, const char* value) { return set(key, std::string(value)); }
  Json& set(const std::string& key, const std::vector<double>& values);
  Json& set(const std::string& key, const Json& nested);
  std::string text() const;

 private:
  // Keys are kept raw and quoted by text(); values are stored already serialised.
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace bench
