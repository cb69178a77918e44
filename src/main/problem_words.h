#pragma once

#include "shell/problems.h"

namespace quillfern {

// What Quillfern tells its user when the shell cannot keep, show or start
// what the user relies on: the zones.
shell::ProblemWords problem_words(const shell::Problem& problem);

}  // namespace quillfern
