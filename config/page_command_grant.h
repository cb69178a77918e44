#pragma once

#include <span>
#include <string_view>

#include "shell/grant.h"

namespace quillfern {

// Every page command either window's pages may send, "family.command", in
// ascending order. Both windows are admitted exactly this list, and only for
// pages of the application's own origin.
std::span<const std::string_view> admitted_page_commands();

// The grant as the shell's gate consumes it: one local entry per admitted
// command, naming the windows "overlay" and "settings". Throws
// std::runtime_error if a label pattern fails to compile, which the context
// builder lets end the start.
shell::ResolvedGrant build_resolved_grant();

}  // namespace quillfern
