#pragma once

#include "shell/grant.h"

namespace quillfern {

// The page commands both windows' pages may send, for pages of the
// application's own origin only: the default set of every command family
// the shell serves, and the window operations the pages and the native side
// rely on. Whatever it does not grant is refused, global shortcuts included:
// only the native side registers those.
shell::PageCommandGrant page_command_grant();

}  // namespace quillfern
