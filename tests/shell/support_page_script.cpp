/*
 * Runs test scripts inside a WebKit view and tracks its page loads, waiting by pumping the default
 * GLib main loop rather than blocking. run_in_page wraps the body in an async function and hands
 * it to WebKit with string arguments. It then spins the loop until the completion callback marks a
 * shared PendingCall done, or until the limit passes. LoadWatcher counts finished and failed
 * loads, so a caller can compare them against a mark taken before it starts a load.
 */
#include "support_page_script.h"

#include <memory>

#include "support_main_loop.h"

namespace bridge_support {
namespace {

// Outlives a timed-out wait: WebKit may still answer after the test gave up.
struct PendingCall {
  bool done = false;
  PageOutcome outcome;
};

std::string property_text(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  char* text = jsc_value_to_string(value);
  std::string result = text ? text : "";
  g_free(text);
  g_object_unref(value);
  return result;
}

void on_call_finished(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership of the heap shared_ptr passed as user data, so the PendingCall stays alive
  // until this callback runs, even if run_in_page has already returned on a timeout.
  std::unique_ptr<std::shared_ptr<PendingCall>> holder(static_cast<std::shared_ptr<PendingCall>*>(data));
  PendingCall& call = **holder;
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    call.outcome = {PageOutcome::State::Rejected, std::string("script failed: ") + (error ? error->message : "?")};
    if (error) g_error_free(error);
  } else {
    // Both branches of the wrapper return an object with resolved and text.
    JSCValue* resolved = jsc_value_object_get_property(value, "resolved");
    const bool ok = jsc_value_to_boolean(resolved);
    g_object_unref(resolved);
    call.outcome = {ok ? PageOutcome::State::Resolved : PageOutcome::State::Rejected, property_text(value, "text")};
    g_object_unref(value);
  }
  call.done = true;
}

}  // namespace

PageOutcome run_in_page(WebKitWebView* view, std::string_view body, const std::map<std::string, std::string>& strings,
                        std::chrono::milliseconds limit) {
  // The body becomes the body of an async arrow function, and awaiting it inside try turns a throw
  // or rejection into resolved false with its message: throw new Error('x') gives the text 'x'.
  std::string source =
      "try {\n"
      "  const value = await (async () => {\n";
  source += body;
  source +=
      "\n  })();\n"
      "  return { resolved: true, text: value === undefined ? 'undefined' : JSON.stringify(value) };\n"
      "} catch (e) {\n"
      "  return { resolved: false, text: String(e instanceof Error ? e.message : e) };\n"
      "}\n";

  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  // WebKit turns each vardict entry into a named parameter of the function, so the body refers to
  // these strings by name.
  for (const auto& [name, value] : strings)
    g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
  GVariant* arguments = g_variant_builder_end(&builder);

  auto call = std::make_shared<PendingCall>();
  webkit_web_view_call_async_javascript_function(view, source.c_str(), static_cast<gssize>(source.size()), arguments,
                                                 nullptr, nullptr, nullptr, on_call_finished,
                                                 new std::shared_ptr<PendingCall>(call));
  // On timeout a fresh outcome is returned, and a late callback writes only into the still-shared
  // PendingCall, which nobody reads.
  if (!pump_until([&] { return call->done; }, limit)) return {PageOutcome::State::TimedOut, "no answer in time"};
  return call->outcome;
}

LoadWatcher::LoadWatcher(WebKitWebView* view) : view_(view) {
  g_object_ref(view_);
  // The extra reference keeps the view valid until the destructor disconnects these handlers by
  // their user data.
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
}

LoadWatcher::~LoadWatcher() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

void LoadWatcher::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) ++static_cast<LoadWatcher*>(self)->finished_;
}

gboolean LoadWatcher::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
  auto* watcher = static_cast<LoadWatcher*>(self);
  ++watcher->failed_;
  watcher->last_error_ = error ? error->message : "";
  // FALSE lets other load-failed handlers and WebKit's default handling run as well.
  return FALSE;
}

LoadWatcher::LoadEnd LoadWatcher::wait_for_load(Mark since, std::chrono::milliseconds limit) {
  // A failed load reports its end as well, after the failure.
  if (!pump_until([&] { return finished_ > since.finished; }, limit)) return LoadEnd::TimedOut;
  // Compares counts against the mark: with a mark of finished 1 and failed 0, a failed load leaves
  // finished 2 and failed 1, so the result is Failed.
  return failed_ > since.failed ? LoadEnd::Failed : LoadEnd::Loaded;
}

}  // namespace bridge_support
