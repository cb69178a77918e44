/*
 * Reads typed fields of a JavaScript object. Each getter fetches the property through property(),
 * which yields null when the holder is missing or not an object. It returns nullopt unless the
 * value has exactly the asked type, so a number sent as the string "5" is not converted.
 */
#include "js_args.h"

#include <cmath>

#include "raii.h"

namespace shell::gtk {
namespace {

GObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
  if (!object || !jsc_value_is_object(object)) return nullptr;
  return GObjectPtr<JSCValue>(jsc_value_object_get_property(object, name));
}

}  // namespace

bool JsArgs::is_object() const {
  return object_ && jsc_value_is_object(object_) && !jsc_value_is_array(object_) && !jsc_value_is_function(object_);
}

std::optional<std::string> JsArgs::string(const char* name, std::size_t max_bytes) const {
  auto value = property(object_, name);
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  GCharPtr text(jsc_value_to_string(value.get()));
  if (!text) return std::nullopt;
  std::string result(text.get());
  // The limit counts the bytes of the converted UTF-8 text; the default is 1 MiB.
  if (result.size() > max_bytes) return std::nullopt;
  return result;
}

std::optional<bool> JsArgs::boolean(const char* name) const {
  auto value = property(object_, name);
  if (!value || !jsc_value_is_boolean(value.get())) return std::nullopt;
  return jsc_value_to_boolean(value.get()) != FALSE;
}

std::optional<double> JsArgs::number(const char* name) const {
  auto value = property(object_, name);
  if (!value || !jsc_value_is_number(value.get())) return std::nullopt;
  const double number = jsc_value_to_double(value.get());
  // NaN and the infinities count as missing.
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

}  // namespace shell::gtk
