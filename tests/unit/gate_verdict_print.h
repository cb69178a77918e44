#pragma once

#include <ostream>

#include "shell/grant.h"

namespace shell {
// Lets failures name the verdict instead of dumping its bytes.
inline void PrintTo(GateVerdict v, std::ostream* os) {
  *os << (v == GateVerdict::Allowed ? "Allowed" : v == GateVerdict::Refused ? "Refused" : "NotFound");
}
}  // namespace shell
