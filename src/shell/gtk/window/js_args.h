#pragma once

#include <jsc/jsc.h>

#include <optional>
#include <string>

namespace shell::gtk {

// Typed, checked reads of the plain object a page passes with a command.
class JsArgs {
 public:
  explicit JsArgs(JSCValue* object) : object_(object) {}
  // A plain object: arrays and functions are objects to JavaScript, but no
  // command takes its arguments as one.
  bool is_object() const;
  std::optional<std::string> string(const char* name, std::size_t max_bytes = 1 << 20) const;
  std::optional<bool> boolean(const char* name) const;
  std::optional<double> number(const char* name) const;

 private:
  JSCValue* object_;
};

}  // namespace shell::gtk
