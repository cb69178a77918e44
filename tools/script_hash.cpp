/*
 * Computes a script's content-security-policy hash source. It drops the CR of each CR LF pair,
 * takes the SHA-256 of the result with GLib's GChecksum, base64-encodes the digest and wraps it in
 * quotes with the sha256- prefix. Both GLib allocations are owned by unique_ptrs whose deleters
 * call g_checksum_free and g_free.
 */
#include "script_hash.h"

#include <glib.h>

#include <array>
#include <memory>

namespace quillfern::tools {
namespace {

struct ChecksumFree {
  void operator()(GChecksum* c) const { g_checksum_free(c); }
};
struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};

std::string fold_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly followed by LF is dropped; a lone CR, including one at the end of the
    // text, is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string script_hash_source(std::string_view script_text) {
  const std::string folded = fold_crlf(script_text);
  std::unique_ptr<GChecksum, ChecksumFree> checksum(g_checksum_new(G_CHECKSUM_SHA256));
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(folded.data()),
                    static_cast<gssize>(folded.size()));
  // A SHA-256 digest is 32 bytes. length is passed in as the buffer size and set to the bytes
  // written.
  std::array<guint8, 32> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(checksum.get(), digest.data(), &length);
  std::unique_ptr<gchar, GFree> base64(g_base64_encode(digest.data(), length));
  return "'sha256-" + std::string(base64.get()) + "'";
}

}  // namespace quillfern::tools
