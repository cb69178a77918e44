#pragma once

// Tells the user what the shell could not do, in the application's words: a
// line on standard error at once, and a notice window beside the window the
// words name, shown once the windows exist.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "notice_window.h"
#include "shell/problems.h"

namespace shell::gtk {

class ProblemReporter {
 public:
  // Finds the window a notice belongs to; null when none has that label.
  using FindWindow = std::function<GtkWindow*(std::string_view label)>;
  // Hears each problem reported and each one withdrawn, after it is said.
  using Heard = std::function<void(const shell::Problem&, shell::ProblemState)>;
  ProblemReporter(shell::ProblemWriter words, FindWindow find_window, Heard heard = nullptr);
  ~ProblemReporter();
  ProblemReporter(const ProblemReporter&) = delete;
  ProblemReporter& operator=(const ProblemReporter&) = delete;

  void report(const shell::Problem& problem);
  // The missing compositing manager runs again: its notice goes.
  void withdraw_compositing();
  // The windows exist: notices held back until now show.
  void windows_ready();
  // The words of an instance problem: the error a refused start ends with.
  std::string describe(const shell::InstanceProblem& problem) const;
  // Every notice goes.
  void clear();

 private:
  struct Notice {
    bool about_compositing = false;
    shell::ProblemWords words;
    std::unique_ptr<NoticeWindow> window;  // null until the windows exist
  };
  void show(Notice& notice);

  shell::ProblemWriter words_;
  FindWindow find_window_;
  Heard heard_;
  std::vector<Notice> notices_;
  bool windows_ready_ = false;
};

}  // namespace shell::gtk
