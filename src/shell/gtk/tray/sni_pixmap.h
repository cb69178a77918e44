#pragma once

#include <glib.h>

#include <optional>

#include "shell/types.h"

namespace shell::gtk {

// The a(iiay) value tray hosts read for an item's picture: one image in
// ARGB32, network byte order, straight alpha; an empty array when there is
// no usable image. Returns a floating reference.
GVariant* sni_pixmap_variant(const std::optional<shell::Icon>& icon);

}  // namespace shell::gtk
