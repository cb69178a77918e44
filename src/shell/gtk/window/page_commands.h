#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shell/grant.h"
#include "shell/types.h"

namespace shell::gtk {

class PageBridge;
class JsArgs;

// One page command of the shell's catalogue, as this backend serves it.
struct PageCommand {
  using Handler = shell::Result<std::string> (*)(PageBridge& bridge, std::string_view command, const JsArgs& args);
  std::string_view name;  // "family.command"
  bool in_default_set;    // granted by its family's default set
  Handler run;            // null: not available on this platform
};

// Every page command the shell knows, in ascending name order: the one list
// from which both the grant and the dispatch are made.
std::span<const PageCommand> page_commands();

// The entry named `name`, or null.
const PageCommand* find_page_command(std::string_view name);

// The application's grant resolved against the catalogue above.
shell::Result<shell::ResolvedGrant> resolve_grant(const shell::PageCommandGrant& grant);

}  // namespace shell::gtk
