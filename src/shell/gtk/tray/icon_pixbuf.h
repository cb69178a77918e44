#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "raii.h"
#include "shell/types.h"

namespace shell::gtk {

// The icon fitted into a square of `size` pixels, its proportions kept;
// null for an image whose bytes do not match its size, or a size below 1.
GObjectPtr<GdkPixbuf> icon_pixbuf_at_size(const shell::Icon& icon, int size);

}  // namespace shell::gtk
