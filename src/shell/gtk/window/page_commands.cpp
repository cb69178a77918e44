// The page commands the bridge carries out once the gate admitted them, and
// the catalogue that names every command the shell knows.
#include "page_commands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "js_args.h"
#include "page_bridge.h"
#include "shell/json_text.h"
#include "web_window.h"
#include "window_set.h"

namespace shell::gtk {
namespace {

// Byte limits on labels, event names and payloads; 1 << 20 is 1 MiB, the figure the payload error
// names.
constexpr std::size_t kMaxLabel = 256;
constexpr std::size_t kMaxEventName = 256;
constexpr std::size_t kMaxPayload = 1 << 20;

// Accepts a number only when it is integral and within int32: 3.0 gives 3, while 3.5, 2147483648
// and an absent value give nullopt. The range check comes before the cast, since converting an
// out-of-range double to an integer is undefined behaviour.
std::optional<std::int32_t> as_int32(std::optional<double> value) {
  if (!value || std::trunc(*value) != *value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

// Turns a result that holds no value into the empty string the bridge sends back on success, and
// keeps the error text of a failure.
shell::Result<std::string> done(const shell::Result<>& result) {
  if (!result) return shell::fail(result.error());
  return std::string{};
}

// Builds a JSON array of every window's label, in the order windows() yields them. A size above 1
// means an element was already written, so only the first gets no comma; with no windows the
// answer is "[]".
shell::Result<std::string> window_list(PageBridge& bridge, std::string_view, const JsArgs&) {
  std::string labels = "[";
  for (const auto& window : bridge.windows().windows()) {
    if (labels.size() > 1) labels += ',';
    labels += shell::json_quote(window->label());
  }
  return labels + "]";
}

shell::Result<std::string> event_subscribe(PageBridge& bridge, std::string_view, const JsArgs& args) {
  const auto event = args.string("event", kMaxEventName);
  // A name that is missing, not a string, empty or over 256 bytes is refused.
  if (!event || event->empty()) return shell::fail("event.subscribe: \"event\" must be a non-empty string");
  // The page names the subscription, so that its listener can be in place
  // before the first delivery can reach it.
  const auto id = as_int32(args.number("id"));
  // Zero, negatives and non-integers are refused. Only ids from 1 to 2147483647 reach the cast to
  // uint32, which then keeps the value unchanged.
  if (!id || *id <= 0) return shell::fail("event.subscribe: \"id\" must be a positive integer");
  bridge.subscribe(static_cast<std::uint32_t>(*id), *event);
  // The reply echoes the id as text, e.g. "7" for id 7.
  return std::to_string(*id);
}

shell::Result<std::string> event_unsubscribe(PageBridge& bridge, std::string_view, const JsArgs& args) {
  const auto id = as_int32(args.number("id"));
  // Unsubscribing a well-formed id that is not held still succeeds, since erasing an absent key
  // from the map removes nothing.
  if (!id || *id <= 0) return shell::fail("event.unsubscribe: \"id\" must be a subscription id");
  bridge.unsubscribe(static_cast<std::uint32_t>(*id));
  return std::string{};
}

// event.emit goes to every window, event.send_to to the windows with one label.
shell::Result<std::string> event_send(PageBridge& bridge, std::string_view command, const JsArgs& args) {
  const auto event = args.string("event", kMaxEventName);
  // The payload only has to be a string of at most 1 MiB; it is passed on as text and is not
  // parsed as JSON here.
  const auto payload = args.string("payload", kMaxPayload);
  if (!event || event->empty()) return shell::fail(std::string(command) + ": \"event\" must be a non-empty string");
  if (!payload) return shell::fail(std::string(command) + ": \"payload\" must be JSON text of at most 1 MiB");
  WindowSet& windows = bridge.windows();
  // For event.emit the loop calls emit_event once per window, with each window's own label.
  if (command == "event.emit") {
    for (const auto& window : windows.windows()) windows.emit_event(window->label(), *event, *payload);
    return std::string{};
  }
  // Any other command that reaches here is handled as event.send_to. The label is only checked to
  // be a string of at most 256 bytes.
  const auto label = args.string("label", kMaxLabel);
  if (!label) return shell::fail("event.send_to: \"label\" must be a string");
  windows.emit_event(*label, *event, *payload);
  return std::string{};
}

// The three app commands return a configured string as a JSON string literal, e.g. the name Foo
// becomes "Foo" with its quotes.
shell::Result<std::string> app_name(PageBridge& bridge, std::string_view, const JsArgs&) {
  return shell::json_quote(bridge.windows().config().product_name);
}
shell::Result<std::string> app_version(PageBridge& bridge, std::string_view, const JsArgs&) {
  return shell::json_quote(bridge.windows().config().version);
}
shell::Result<std::string> app_identifier(PageBridge& bridge, std::string_view, const JsArgs&) {
  return shell::json_quote(bridge.windows().config().identifier);
}

// Every window command names its target window by "label".
using WindowOperation = std::function<shell::Result<std::string>(WebWindow& target)>;
// Resolves the target before running the operation, so every window command fails the same way for
// a missing or non-string label and for a label no window has. The operation only ever sees an
// existing window.
shell::Result<std::string> on_target(PageBridge& bridge, std::string_view command, const JsArgs& args,
                                     const WindowOperation& operation) {
  const auto label = args.string("label", kMaxLabel);
  if (!label) return shell::fail(std::string(command) + ": \"label\" must be a string");
  const auto target = bridge.windows().window_by_label(*label);
  if (!target) return shell::fail(std::string(command) + ": no window labelled " + shell::json_quote(*label));
  return operation(*target);
}

// The switches: set_click_through, set_topmost and set_fullscreen take "value".
shell::Result<std::string> window_switch(PageBridge& bridge, std::string_view command, const JsArgs& args) {
  // The lambda captures by reference, which holds because on_target runs it before this call
  // returns, while command and args are still alive.
  return on_target(bridge, command, args, [&](WebWindow& target) -> shell::Result<std::string> {
    const auto value = args.boolean("value");
    if (!value) return shell::fail(std::string(command) + ": \"value\" must be a boolean");
    // Click-through and topmost also receive the sending window, while fullscreen receives only
    // the value. Every other command falls to set_fullscreen; the catalogue sends only the three
    // switches here.
    if (command == "window.set_click_through") return done(target.set_click_through(*value, &bridge.window()));
    if (command == "window.set_topmost") return done(target.set_topmost(*value, &bridge.window()));
    return done(target.set_fullscreen(*value));
  });
}

shell::Result<std::string> window_focus(PageBridge& bridge, std::string_view command, const JsArgs& args) {
  // focus, show and hide take no argument besides the label.
  return on_target(bridge, command, args, [](WebWindow& target) { return done(target.focus()); });
}
shell::Result<std::string> window_show(PageBridge& bridge, std::string_view command, const JsArgs& args) {
  return on_target(bridge, command, args, [](WebWindow& target) { return done(target.show()); });
}
shell::Result<std::string> window_hide(PageBridge& bridge, std::string_view command, const JsArgs& args) {
  return on_target(bridge, command, args, [](WebWindow& target) { return done(target.hide()); });
}

shell::Result<std::string> window_set_position(PageBridge& bridge, std::string_view command, const JsArgs& args) {
  return on_target(bridge, command, args, [&](WebWindow& target) -> shell::Result<std::string> {
    // Both coordinates must be integral and within int32. Unlike sizes, negatives pass, e.g. x =
    // -20 places the window left of the origin.
    const auto x = as_int32(args.number("x")), y = as_int32(args.number("y"));
    if (!x || !y) return shell::fail("window.set_position: \"x\" and \"y\" must be integers");
    return done(target.set_position({*x, *y}));
  });
}

shell::Result<std::string> window_set_size(PageBridge& bridge, std::string_view command, const JsArgs& args) {
  return on_target(bridge, command, args, [&](WebWindow& target) -> shell::Result<std::string> {
    const auto w = as_int32(args.number("width")), h = as_int32(args.number("height"));
    // Both must be positive, so the cast to uint32 keeps the value: 800 stays 800, while 0 or -1
    // is refused before the cast.
    if (!w || !h || *w <= 0 || *h <= 0)
      return shell::fail("window.set_size: \"width\" and \"height\" must be positive integers");
    return done(target.set_size({static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)}));
  });
}

constexpr bool kDefault = true;     // in its family's default set
constexpr bool kOnRequest = false;  // granted only by name
// A row with this handler exists so that the gate and grant resolution know the name; running it
// answers that the command is not available on this platform.
constexpr PageCommand::Handler kNotAvailable = nullptr;

// Outside the default sets only the commands some grant may name are listed;
// the gate refuses any command that was not granted before it is looked up.
constexpr auto kCatalogue = std::to_array<PageCommand>({
    {"app.bundle_type", kDefault, kNotAvailable},
    {"app.identifier", kDefault, app_identifier},
    {"app.name", kDefault, app_name},
    {"app.register_listener", kDefault, kNotAvailable},
    {"app.remove_listener", kDefault, kNotAvailable},
    {"app.shell_version", kDefault, kNotAvailable},
    {"app.supports_multiple_windows", kDefault, kNotAvailable},
    {"app.version", kDefault, app_version},
    {"event.emit", kDefault, event_send},
    {"event.send_to", kDefault, event_send},
    {"event.subscribe", kDefault, event_subscribe},
    {"event.unsubscribe", kDefault, event_unsubscribe},
    {"global_shortcut.is_registered", kOnRequest, kNotAvailable},
    {"global_shortcut.register", kOnRequest, kNotAvailable},
    {"global_shortcut.register_all", kOnRequest, kNotAvailable},
    {"global_shortcut.unregister", kOnRequest, kNotAvailable},
    {"global_shortcut.unregister_all", kOnRequest, kNotAvailable},
    {"image.from_bytes", kDefault, kNotAvailable},
    {"image.from_path", kDefault, kNotAvailable},
    {"image.new", kDefault, kNotAvailable},
    {"image.rgba", kDefault, kNotAvailable},
    {"image.size", kDefault, kNotAvailable},
    {"menu.append", kDefault, kNotAvailable},
    {"menu.create_default", kDefault, kNotAvailable},
    {"menu.get", kDefault, kNotAvailable},
    {"menu.insert", kDefault, kNotAvailable},
    {"menu.is_checked", kDefault, kNotAvailable},
    {"menu.is_enabled", kDefault, kNotAvailable},
    {"menu.items", kDefault, kNotAvailable},
    {"menu.new", kDefault, kNotAvailable},
    {"menu.popup", kDefault, kNotAvailable},
    {"menu.prepend", kDefault, kNotAvailable},
    {"menu.remove", kDefault, kNotAvailable},
    {"menu.remove_at", kDefault, kNotAvailable},
    {"menu.set_accelerator", kDefault, kNotAvailable},
    {"menu.set_as_app_help_menu", kDefault, kNotAvailable},
    {"menu.set_as_app_menu", kDefault, kNotAvailable},
    {"menu.set_as_app_windows_menu", kDefault, kNotAvailable},
    {"menu.set_as_window_menu", kDefault, kNotAvailable},
    {"menu.set_checked", kDefault, kNotAvailable},
    {"menu.set_enabled", kDefault, kNotAvailable},
    {"menu.set_icon", kDefault, kNotAvailable},
    {"menu.set_text", kDefault, kNotAvailable},
    {"menu.text", kDefault, kNotAvailable},
    {"path.basename", kDefault, kNotAvailable},
    {"path.dirname", kDefault, kNotAvailable},
    {"path.extname", kDefault, kNotAvailable},
    {"path.is_absolute", kDefault, kNotAvailable},
    {"path.join", kDefault, kNotAvailable},
    {"path.normalize", kDefault, kNotAvailable},
    {"path.resolve", kDefault, kNotAvailable},
    {"path.resolve_directory", kDefault, kNotAvailable},
    {"resources.close", kDefault, kNotAvailable},
    {"tray.get_by_id", kDefault, kNotAvailable},
    {"tray.new", kDefault, kNotAvailable},
    {"tray.remove_by_id", kDefault, kNotAvailable},
    {"tray.set_icon", kDefault, kNotAvailable},
    {"tray.set_icon_as_template", kDefault, kNotAvailable},
    {"tray.set_icon_with_template_flag", kDefault, kNotAvailable},
    {"tray.set_menu", kDefault, kNotAvailable},
    {"tray.set_show_menu_on_left_click", kDefault, kNotAvailable},
    {"tray.set_temp_dir_path", kDefault, kNotAvailable},
    {"tray.set_title", kDefault, kNotAvailable},
    {"tray.set_tooltip", kDefault, kNotAvailable},
    {"tray.set_visible", kDefault, kNotAvailable},
    {"webview.list", kDefault, kNotAvailable},
    {"webview.position", kDefault, kNotAvailable},
    {"webview.size", kDefault, kNotAvailable},
    {"webview.toggle_devtools", kDefault, kNotAvailable},
    {"window.activity_name", kDefault, kNotAvailable},
    {"window.available_monitors", kDefault, kNotAvailable},
    {"window.current_monitor", kDefault, kNotAvailable},
    {"window.cursor_position", kDefault, kNotAvailable},
    {"window.focus", kOnRequest, window_focus},
    {"window.hide", kOnRequest, window_hide},
    {"window.inner_position", kDefault, kNotAvailable},
    {"window.inner_size", kDefault, kNotAvailable},
    {"window.internal_toggle_maximize", kDefault, kNotAvailable},
    {"window.is_always_on_top", kDefault, kNotAvailable},
    {"window.is_closable", kDefault, kNotAvailable},
    {"window.is_decorated", kDefault, kNotAvailable},
    {"window.is_enabled", kDefault, kNotAvailable},
    {"window.is_focused", kDefault, kNotAvailable},
    {"window.is_fullscreen", kDefault, kNotAvailable},
    {"window.is_maximizable", kDefault, kNotAvailable},
    {"window.is_maximized", kDefault, kNotAvailable},
    {"window.is_minimizable", kDefault, kNotAvailable},
    {"window.is_minimized", kDefault, kNotAvailable},
    {"window.is_resizable", kDefault, kNotAvailable},
    {"window.is_visible", kDefault, kNotAvailable},
    {"window.list", kDefault, window_list},
    {"window.monitor_from_point", kDefault, kNotAvailable},
    {"window.outer_position", kDefault, kNotAvailable},
    {"window.outer_size", kDefault, kNotAvailable},
    {"window.primary_monitor", kDefault, kNotAvailable},
    {"window.scale_factor", kDefault, kNotAvailable},
    {"window.scene_identifier", kDefault, kNotAvailable},
    {"window.set_click_through", kOnRequest, window_switch},
    {"window.set_fullscreen", kOnRequest, window_switch},
    {"window.set_position", kOnRequest, window_set_position},
    {"window.set_size", kOnRequest, window_set_size},
    {"window.set_topmost", kOnRequest, window_switch},
    {"window.show", kOnRequest, window_show},
    {"window.theme", kDefault, kNotAvailable},
    {"window.title", kDefault, kNotAvailable},
});

// Looked up by binary search.
static_assert(std::ranges::adjacent_find(kCatalogue, std::greater_equal<>{}, &PageCommand::name) == kCatalogue.end(),
              "page commands must be in strictly ascending order");

}  // namespace

// Gives read-only access to the sorted catalogue. The span refers to static storage, so it stays
// valid for the whole run.
std::span<const PageCommand> page_commands() { return kCatalogue; }

// Binary search by name over the sorted array. lower_bound gives the first row whose name is not
// less than `name`, and only an exact match is returned, e.g. "window.sho" lands on "window.show"
// and yields null.
const PageCommand* find_page_command(std::string_view name) {
  const auto it = std::ranges::lower_bound(kCatalogue, name, {}, &PageCommand::name);
  return it != kCatalogue.end() && it->name == name ? &*it : nullptr;
}

// Copies each row's name and default-set flag, in catalogue order, into the list
// resolve_page_command_grant takes. Handlers are not part of it, so a grant can name commands that
// have no handler here.
shell::Result<shell::ResolvedGrant> resolve_grant(const shell::PageCommandGrant& grant) {
  std::vector<shell::CatalogueEntry> catalogue;
  catalogue.reserve(kCatalogue.size());
  for (const PageCommand& command : kCatalogue) catalogue.push_back({command.name, command.in_default_set});
  return shell::resolve_page_command_grant(grant, catalogue);
}

// Runs only after handle() admitted the command. A name missing from the catalogue and a row with
// no handler get the same answer, e.g. "menu.new is not available on this platform".
shell::Result<std::string> PageBridge::run_command(std::string_view command, const JsArgs& args) {
  const PageCommand* entry = find_page_command(command);
  if (!entry || !entry->run) return shell::fail(std::string(command) + " is not available on this platform");
  return entry->run(*this, command, args);
}

}  // namespace shell::gtk
