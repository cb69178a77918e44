#pragma once

#include <gdk/gdk.h>

namespace shell::gtk {

// Starts noting the X server's clock from the timestamps of the events the
// display delivers. Once per process, before the windows take requests.
void watch_server_time(GdkDisplay* display);

// The X server's time now, for requests that a window manager's
// focus-stealing prevention judges by their timestamp. Worked out from an
// event seen in the last few seconds where there is one; otherwise asked of
// the server, which waits for everything queued before it there.
guint32 server_time(GdkWindow* window);

// The same, for a program that has no window yet: the server is asked
// through a window of its own that no window manager or other client sees.
guint32 server_time(GdkDisplay* display);

}  // namespace shell::gtk
