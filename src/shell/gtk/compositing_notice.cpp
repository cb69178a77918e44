/*
 * Reports a lost compositing manager once per loss, on standard error and in a notice window. Both
 * are reset when compositing returns.
 */
#include "compositing_notice.h"

#include <cstdio>

#include "zone_notice.h"

namespace shell::gtk {

CompositingNotice::CompositingNotice() = default;
CompositingNotice::~CompositingNotice() = default;

void CompositingNotice::update(bool composited, GtkWindow* parent) {
  if (composited) {
    // Clearing the flag lets the next loss be reported again.
    said_ = false;
    notice_.reset();
    return;
  }
  // Further calls while still uncomposited do nothing.
  if (said_) return;
  said_ = true;
  std::fputs("Quillfern cannot show zones: no compositing manager runs; zones cannot be shown until a compositing "
             "manager runs\n",
             stderr);
  std::fflush(stderr);
  notice_ = std::make_unique<ZoneNotice>(parent, "Zones cannot be shown",
                                         "No compositing manager runs on this desktop, and without one the zones "
                                         "would blacken the whole screen: zones cannot be shown until a compositing "
                                         "manager runs.");
}

}  // namespace shell::gtk
