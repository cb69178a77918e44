#pragma once

#include "shell/grant.h"

namespace quillfern {

// The page commands both windows' pages may send, for pages of the
// application's own origin only: the default set of every command family
// the shell serves, and eight window operations besides. The pages send six
// commands: three of those operations (window.set_click_through,
// window.focus, window.set_topmost) and three of the default sets
// (window.list, event.subscribe, event.send_to); the rest are admitted and
// never sent. The native side does not go through the grant: it shows,
// hides and places windows itself. Whatever is not granted is refused,
// global shortcuts included: only the native side registers those.
shell::PageCommandGrant page_command_grant();

}  // namespace quillfern
