// The page commands the bridge carries out once the gate admitted them.
#include <cmath>
#include <limits>

#include "gtk_app.h"
#include "js_args.h"
#include "shell/json_text.h"
#include "page_bridge.h"
#include "web_window.h"

namespace shell::gtk {
namespace {

// Upper bounds on string arguments, passed to args.string; 1 << 20 is the 1 MiB named in the
// payload error.
constexpr std::size_t kMaxLabel = 256;
constexpr std::size_t kMaxEventName = 256;
constexpr std::size_t kMaxPayload = 1 << 20;

// Accepts only a whole number that fits in int32, so 3.0 gives 3 while 3.5, 2147483648 and a
// missing value give nullopt; a NaN also fails, because trunc(NaN) never equals NaN.
std::optional<std::int32_t> as_int32(std::optional<double> value) {
  if (!value || std::trunc(*value) != *value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

// Turns a value-less Result from a window call into the empty-string reply, keeping its error.
shell::Result<std::string> done(const shell::Result<>& result) {
  if (!result) return shell::fail(result.error());
  return std::string{};
}

}  // namespace

// Matches the command by exact name and returns JSON text, or an empty string for commands that
// have no result; any name not matched below ends in the final failure.
shell::Result<std::string> PageBridge::run_command(std::string_view command, const JsArgs& args) {
  if (command == "window.list") {
    // A comma goes before every label but the first, because the text is longer than "[" only
    // after one was added: windows a and b give ["a","b"], and no windows gives [].
    std::string labels = "[";
    for (const auto& window : app_.windows()) {
      if (labels.size() > 1) labels += ',';
      labels += shell::json_quote(window->label());
    }
    return labels + "]";
  }
  if (command == "event.subscribe") {
    const auto event = args.string("event", kMaxEventName);
    if (!event || event->empty()) return shell::fail("event.subscribe: \"event\" must be a non-empty string");
    // Ids come from a counter that only grows, so an id is not handed out twice while the counter
    // does not wrap.
    const std::uint32_t id = next_subscription_++;
    subscriptions_.emplace(id, *event);
    return std::to_string(id);
  }
  if (command == "event.unsubscribe") {
    const auto id = as_int32(args.number("id"));
    // Zero and negative ids are refused; erasing an id that is not subscribed does nothing and
    // still succeeds.
    if (!id || *id <= 0) return shell::fail("event.unsubscribe: \"id\" must be a subscription id");
    subscriptions_.erase(static_cast<std::uint32_t>(*id));
    return std::string{};
  }
  if (command == "event.send_to" || command == "event.emit") {
    const auto event = args.string("event", kMaxEventName);
    const auto payload = args.string("payload", kMaxPayload);
    if (!event || event->empty()) return shell::fail(std::string(command) + ": \"event\" must be a non-empty string");
    if (!payload) return shell::fail(std::string(command) + ": \"payload\" must be JSON text of at most 1 MiB");
    // Emit goes to each window in turn and needs no label, which is read only for send_to.
    if (command == "event.emit") {
      for (const auto& window : app_.windows()) app_.emit_event(window->label(), *event, *payload);
      return std::string{};
    }
    const auto label = args.string("label", kMaxLabel);
    if (!label) return shell::fail("event.send_to: \"label\" must be a string");
    app_.emit_event(*label, *event, *payload);
    return std::string{};
  }
  if (command == "app.name") return shell::json_quote(app_.context().config.product_name);
  if (command == "app.version") return shell::json_quote(app_.context().config.version);
  if (command == "app.identifier") return shell::json_quote(app_.context().config.identifier);

  // Every window.* command other than window.list, which was handled above, needs the label of an
  // existing window before its own name is matched; an unknown window.* name with a valid label
  // falls through to the final failure.
  if (command.substr(0, 7) == "window.") {
    const auto label = args.string("label", kMaxLabel);
    if (!label) return shell::fail(std::string(command) + ": \"label\" must be a string");
    const auto target = app_.window_by_label(*label);
    if (!target) return shell::fail(std::string(command) + ": no window labelled " + shell::json_quote(*label));
    if (command == "window.set_click_through" || command == "window.set_topmost" ||
        command == "window.set_fullscreen") {
      const auto value = args.boolean("value");
      if (!value) return shell::fail(std::string(command) + ": \"value\" must be a boolean");
      if (command == "window.set_click_through") return done(target->set_click_through(*value));
      // Topmost is the one setter that is also handed this bridge's own window.
      if (command == "window.set_topmost") return done(target->set_topmost(*value, &window_));
      return done(target->set_fullscreen(*value));
    }
    if (command == "window.focus") return done(target->focus());
    if (command == "window.show") return done(target->show());
    if (command == "window.hide") return done(target->hide());
    if (command == "window.set_position") {
      const auto x = as_int32(args.number("x")), y = as_int32(args.number("y"));
      if (!x || !y) return shell::fail("window.set_position: \"x\" and \"y\" must be integers");
      return done(target->set_position({*x, *y}));
    }
    if (command == "window.set_size") {
      const auto w = as_int32(args.number("width")), h = as_int32(args.number("height"));
      // Zero and negative sizes are refused before the cast, so the unsigned conversion cannot
      // wrap.
      if (!w || !h || *w <= 0 || *h <= 0) return shell::fail("window.set_size: \"width\" and \"height\" must be positive integers");
      return done(target->set_size({static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)}));
    }
  }
  return shell::fail(std::string(command) + " is not available on this platform");
}

}  // namespace shell::gtk
