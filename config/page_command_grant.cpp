/*
 * Lists the two window labels the grant covers, the nine default command sets it admits, and eight
 * single window commands admitted on top of them.
 */
#include "page_command_grant.h"

namespace quillfern {

shell::PageCommandGrant page_command_grant() {
  return shell::PageCommandGrant{
      .windows = {"overlay", "settings"},
      .default_sets = {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"},
      .commands = {"window.show", "window.hide", "window.set_topmost", "window.focus", "window.set_fullscreen",
                   "window.set_click_through", "window.set_position", "window.set_size"},
  };
}

}  // namespace quillfern
