/*
 * Answers requests for the application's URI scheme. Each address is parsed and refused unless its
 * host is localhost; the path is then served from the asset provider with status 200 and the
 * asset's MIME type. A malformed address, another host or an exception from serve_app_asset all
 * finish the request with a not-found error that carries the message. Registration hands the
 * provider to WebKit without ownership and marks the scheme CORS-enabled.
 */
#include "app_scheme.h"

#include <string>

#include "page_bridge.h"
#include "raii.h"

namespace shell::gtk {
namespace {

void finish_error(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& provider = *static_cast<const shell::AssetProvider*>(data);
  // G_URI_FLAGS_ENCODED leaves percent-escapes in place, so serve_app_asset receives the path
  // still encoded.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return finish_error(request, "malformed address");
  // Host and path are copied into strings before g_uri_unref frees the URI they point into; a
  // missing part becomes an empty string.
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  g_uri_unref(uri);
  // Only the application's own origin exists; everything else is refused.
  if (host != "localhost") return finish_error(request, "unknown host");

  try {
    shell::ServedAsset asset = shell::serve_app_asset(provider, path);
    const gsize size = asset.body.size();
    // g_bytes_new copies the body, so the response does not depend on the asset, which goes out of
    // scope when this function returns.
    GBytesPtr bytes(g_bytes_new(asset.body.data(), size));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), asset.mime_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  } catch (const std::exception& e) {
    finish_error(request, e.what());
  }
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const shell::AssetProvider& provider) {
  const std::string scheme(kAppScheme);
  // No destroy notify is given, so WebKit never frees the provider. The const_cast only fits the
  // gpointer parameter, and on_request only reads through it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request,
                                         const_cast<shell::AssetProvider*>(&provider), nullptr);
  // Pages need a real origin (not an opaque one) for local storage.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell::gtk
