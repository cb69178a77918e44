#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <string>

#include "raii.h"

namespace shell::gtk {

// Menu choices reach the program from an idle source, one at a time, after
// the menu has closed and whatever answer the click wanted has been sent: the
// program may act on a choice by destroying the menu's owner (Quit), this
// queue with it.
class MenuChoiceQueue {
 public:
  using Deliver = std::function<void(const std::string& item_id)>;
  // before_each runs just before each choice is delivered (to flush a bus
  // connection, say); either may be empty.
  MenuChoiceQueue(std::function<void()> before_each, Deliver deliver);
  ~MenuChoiceQueue();
  MenuChoiceQueue(const MenuChoiceQueue&) = delete;
  MenuChoiceQueue& operator=(const MenuChoiceQueue&) = delete;

  void push(std::string item_id);

 private:
  static gboolean deliver_next(gpointer self);

  std::function<void()> before_each_;
  Deliver deliver_;
  std::deque<std::string> pending_;
  GSourcePtr delivery_;
};

}  // namespace shell::gtk
