#pragma once

#include "x_probe.h"

namespace bench {

// The draw-mode tint, rgba(15,23,42,.15), as it lands on a given background.
inline Rgb tinted(const Rgb& under) {
  constexpr Rgb tint{15, 23, 42};
  constexpr double alpha = 0.15;
  auto mix = [](int below, int over) { return static_cast<int>(below * (1 - alpha) + over * alpha + 0.5); };
  return {mix(under.r, tint.r), mix(under.g, tint.g), mix(under.b, tint.b)};
}

}  // namespace bench
