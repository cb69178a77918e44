/*
 * Serves the application's scheme from the asset provider. register_app_scheme puts the provider
 * pointer and the optional policy into one heap SchemeState, which WebKit passes to on_request
 * with each request of the scheme and frees through the destroy callback when the registration
 * goes. on_request refuses addresses whose authority is not the application's host, asks
 * serve_app_asset for the path, and answers with status 200, the asset's MIME type and, when the
 * served asset has one, a Content-Security-Policy header. A thrown exception ends the request as
 * not found, with the exception's message.
 */
#include "app_scheme.h"

#include <libsoup/soup.h>

#include <exception>
#include <string>
#include <string_view>

#include "app_origin.h"
#include "raii.h"

namespace shell::gtk {
namespace {

// Only points at the provider, so the provider must outlive the scheme registration.
struct SchemeState {
  const shell::AssetProvider* provider;
  std::optional<std::string> content_security_policy;
};

void finish_error(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& state = *static_cast<const SchemeState*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A request with no address, or whose authority has another host, a user or a port, ends as not
  // found before any asset is looked up.
  if (!uri || !is_app_uri(uri)) return finish_error(request, "unknown host");
  const char* path = webkit_uri_scheme_request_get_path(request);

  try {
    // A missing path is passed on as the empty string.
    shell::ServedAsset asset = shell::serve_app_asset(*state.provider, path ? path : "", state.content_security_policy);
    const gsize size = asset.body.size();
    // g_bytes_new copies the body, so the stream does not depend on `asset`, which ends with the
    // try block.
    GBytesPtr bytes(g_bytes_new(asset.body.data(), size));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), asset.mime_type.c_str());
    if (asset.content_security_policy) {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy->c_str());
      webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  } catch (const std::exception& e) {
    finish_error(request, e.what());
  }
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const shell::AssetProvider& provider,
                         std::optional<std::string> content_security_policy) {
  const std::string scheme(kAppScheme);
  auto* state = new SchemeState{&provider, std::move(content_security_policy)};
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, state,
                                         [](gpointer data) { delete static_cast<SchemeState*>(data); });
  // Pages need a real origin (not an opaque one) for local storage.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell::gtk
