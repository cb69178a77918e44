/*
 * Turns each problem into words through the writer (the default writer when none is given) and
 * logs the log line to standard error at once. It keeps a notice for each problem that has a
 * headline. A notice shows as a window at once when reported after windows_ready(), and otherwise
 * when windows_ready() is called. The Heard callback learns of each report and each compositing
 * withdrawal after it is handled.
 */
#include "problem_reporter.h"

#include <cstdio>
#include <variant>

namespace shell::gtk {

ProblemReporter::ProblemReporter(shell::ProblemWriter words, FindWindow find_window, Heard heard)
    : words_(words ? std::move(words) : shell::default_problem_words),
      find_window_(std::move(find_window)),
      heard_(std::move(heard)) {}

ProblemReporter::~ProblemReporter() = default;

void ProblemReporter::report(const shell::Problem& problem) {
  // about_compositing marks the notices that withdraw_compositing() later removes.
  Notice notice{.about_compositing = std::holds_alternative<shell::CompositingProblem>(problem),
                .words = words_(problem),
                .window = nullptr};
  std::fprintf(stderr, "%s\n", notice.words.log_line.c_str());
  std::fflush(stderr);
  // An empty headline means the problem is only logged and no notice is kept.
  if (!notice.words.headline.empty()) {
    if (windows_ready_) show(notice);
    // The notice is kept even after it is shown, because it owns its window; erasing it closes
    // that window.
    notices_.push_back(std::move(notice));
  }
  if (heard_) heard_(problem, shell::ProblemState::Reported);
}

void ProblemReporter::withdraw_compositing() {
  // Erasing a notice destroys its NoticeWindow, which closes the dialog if it is still open.
  std::erase_if(notices_, [](const Notice& notice) { return notice.about_compositing; });
  if (heard_) heard_(shell::CompositingProblem{}, shell::ProblemState::Over);
}

void ProblemReporter::windows_ready() {
  windows_ready_ = true;
  for (Notice& notice : notices_)
    if (!notice.window) show(notice);
}

std::string ProblemReporter::describe(const shell::InstanceProblem& problem) const {
  return words_(problem).log_line;
}

void ProblemReporter::clear() { notices_.clear(); }

void ProblemReporter::show(Notice& notice) {
  // An empty beside_window, or a label that no window has, gives a notice with no parent.
  GtkWindow* parent = notice.words.beside_window.empty() ? nullptr : find_window_(notice.words.beside_window);
  notice.window =
      std::make_unique<NoticeWindow>(parent, notice.words.title, notice.words.headline, notice.words.details);
}

}  // namespace shell::gtk
