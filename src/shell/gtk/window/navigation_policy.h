#pragma once

#include <webkit2/webkit2.h>

namespace shell::gtk {

// Keeps the view on the application's origin: navigations of its top frame or
// of any sub-frame to another origin or scheme are refused, and its pages
// open no windows. A page of another origin would have our page's window and
// local storage to itself.
void keep_on_app_origin(WebKitWebView* view);

}  // namespace shell::gtk
