/*
 * Connects one window's pages to the shell. When the global API is configured, the constructor
 * injects a start-of-document script limited to the application's origin, which hands the page API
 * a random token made per bridge and the window label; it also registers the `appHost` reply
 * channel. Each message must carry that token, a command name and an object of arguments before
 * handle() asks the grant's gate and run_command carries the command out. The reply is the result
 * text or an error message. Subscriptions recorded by subscribe() drive deliver() and are cleared
 * at each committed load.
 */
#include "page_bridge.h"

#include <sys/random.h>

#include <cstdio>

#include "app_origin.h"
#include "js_args.h"
#include "platform_scripts.h"
#include "shell/json_text.h"
#include "raii.h"
#include "web_window.h"
#include "window_set.h"

namespace shell::gtk {
namespace {

constexpr const char* kChannel = "appHost";
constexpr std::size_t kMaxCommandName = 128;

// Makes 16 random bytes as 32 lowercase hex digits. getrandom may fill fewer bytes than asked, so
// the loop goes on from where it stopped.
std::string random_token() {
  unsigned char bytes[16] = {};
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  std::string token;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    token += hex;
  }
  return token;
}

// The page scripts run only in pages of the application's own origin, and the
// first one (the page API) receives this view's token and label.
std::string page_prelude(std::string_view token, std::string_view label) {
  // Every script runs inside one wrapper function that first checks the origin. Each later script
  // is called with what the first returned; with no scripts only that check remains. The token and
  // label are inserted as JSON-quoted literals.
  const std::vector<std::string_view> scripts = global_page_scripts();
  std::string source = "(function () {\n";
  // location.protocol includes the trailing colon, hence the ":" appended to the scheme.
  source += "  if (location.protocol !== " + shell::json_quote(std::string(kAppScheme) + ":") +
            " || location.host !== " + shell::json_quote(kAppHost) + ") return;\n";
  if (!scripts.empty()) {
    source += "  const host = (";
    source += scripts.front();
    source += ")(" + shell::json_quote(token) + ", " + shell::json_quote(label) + ");\n";
    for (std::size_t i = 1; i < scripts.size(); ++i) {
      source += "  (";
      source += scripts[i];
      source += ")(host);\n";
    }
  }
  source += "})();\n";
  return source;
}

}  // namespace

PageBridge::PageBridge(WindowSet& windows, WebWindow& window)
    : windows_(windows), window_(window), token_(random_token()) {
  WebKitUserContentManager* manager = window_.content_manager();
  // Without the global API no script is injected, but the message channel below is still
  // registered.
  if (windows_.config().app.with_global_api) {
    const std::string source = page_prelude(token_, window_.label());
    const std::string origin_pattern = std::string(kAppOrigin) + "/*";
    const char* allow[] = {origin_pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, nullptr);
  // The detailed signal name limits the handler to messages of this channel.
  g_signal_connect(manager, "script-message-with-reply-received::appHost", G_CALLBACK(on_message), this);
  g_signal_connect(window_.web_view(), "load-changed", G_CALLBACK(on_load_changed), this);
}

PageBridge::~PageBridge() {
  if (WebKitUserContentManager* manager = window_.content_manager()) {
    g_signal_handlers_disconnect_by_data(manager, this);
    webkit_user_content_manager_unregister_script_message_handler(manager, kChannel);
  }
  if (WebKitWebView* view = window_.web_view()) g_signal_handlers_disconnect_by_data(view, this);
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document has no listeners yet: what was sent to the old one is gone.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageBridge*>(data)->subscriptions_.clear();
}

bool PageBridge::page_is_local() const {
  const char* uri = webkit_web_view_get_uri(window_.web_view());
  return uri && is_app_uri(uri);
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<PageBridge*>(data);
  shell::Result<std::string> result = shell::fail("malformed page command");
  try {
    const JsArgs envelope(message);
    // The 64-byte limit is above the 32 hex digits of the token, so a longer, missing or
    // non-string token fails the comparison below.
    const auto token = envelope.string("token", 64);
    const auto command = envelope.string("command", kMaxCommandName);
    // `args` is read only from a plain-object envelope; otherwise it stays null, and a JsArgs over
    // null is no object, so such a message never reaches handle().
    GObjectPtr<JSCValue> args_value(envelope.is_object() ? jsc_value_object_get_property(message, "args") : nullptr);
    const JsArgs args(args_value.get());
    if (!token || *token != self->token_) {
      result = shell::fail("page command refused: unknown sender");
    } else if (!command) {
      result = shell::fail("malformed page command");
    } else if (!args.is_object()) {
      result = shell::fail("page command " + *command + ": arguments must be an object");
    } else {
      result = self->handle(*command, args);
    }
  } catch (const std::exception& e) {
    result = shell::fail(std::string("page command failed: ") + e.what());
  }
  // A success is returned as a JavaScript string, so JSON results reach the page as text; a
  // failure is returned as an error message.
  if (result) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), result->c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  } else {
    webkit_script_message_reply_return_error_message(reply, result.error().c_str());
  }
  return TRUE;
}

shell::Result<std::string> PageBridge::handle(std::string_view command, const JsArgs& args) {
  shell::PageOrigin origin;
  origin.local = page_is_local();
  if (const char* uri = webkit_web_view_get_uri(window_.web_view())) origin.url = uri;
  switch (shell::check_page_command(windows_.grant(), command, window_.label(), window_.label(), origin)) {
    case shell::GateVerdict::Refused:
      return shell::fail(std::string(command) + " not allowed");
    case shell::GateVerdict::NotFound:
      return shell::fail(std::string(command) + " not found");
    case shell::GateVerdict::Allowed:
      break;
  }
  // before_page_step runs only for admitted commands, just before the command runs.
  windows_.before_page_step();
  return run_command(command, args);
}

// Subscribing again with an id already held replaces its event name.
void PageBridge::subscribe(std::uint32_t id, std::string event) { subscriptions_[id] = std::move(event); }

void PageBridge::unsubscribe(std::uint32_t id) { subscriptions_.erase(id); }

// Each matching subscription gets its own script call, so a page holding ids 3 and 5 for one event
// receives it twice, once per id.
void PageBridge::deliver(std::string_view event, std::string_view json_payload) {
  WebKitWebView* view = window_.web_view();
  if (!view) return;
  for (const auto& [id, name] : subscriptions_) {
    if (name != event) continue;
    // The payload goes in as a quoted JSON string, so the page receives the JSON text and parses
    // it itself. The guard makes the call do nothing on a page with no receiver.
    const std::string script = "window.__appHostDeliver && window.__appHostDeliver(" + shell::json_quote(event) + ", " +
                               std::to_string(id) + ", " + shell::json_quote(json_payload) + ");";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

}  // namespace shell::gtk
