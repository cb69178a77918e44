/*
 * Turns each kind of Problem into default ProblemWords by visiting the variant with one lambda per
 * alternative. Every case except the tray goes through words, which reuses the headline as the
 * notice title and turns the log line, with a full stop added, into the notice text. Tray problems
 * get a log line only, with an empty headline, so they show no notice window.
 */
#include "shell/problems.h"

namespace shell {
namespace {

// Combines the lambdas into one visitor, so std::visit calls the one whose parameter matches the
// held alternative.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// For example, the compositing case yields the title and headline "No compositing manager", and
// details that are the log line ending in a period; beside_window stays empty.
ProblemWords words(const std::string& line, const std::string& headline) {
  return ProblemWords{
      .log_line = line, .title = headline, .headline = headline, .details = line + ".", .beside_window = {}};
}

}  // namespace

ProblemWords default_problem_words(const Problem& problem) {
  return std::visit(
      Overloaded{
          [](const StorageProblem& p) {
            switch (p.kind) {
              case StorageProblem::Kind::NothingKept:
                return words("the data folder " + p.folder + " cannot be used: " + p.reason +
                                 "; nothing stored now is kept",
                             "Nothing will be kept");
              case StorageProblem::Kind::StoredNotRead:
                return words("the data folder " + p.folder + " cannot be used: " + p.reason +
                                 "; what was stored there could not be read (" + p.not_read_because +
                                 "); nothing stored now is kept",
                             "Stored data could not be read");
              case StorageProblem::Kind::ChangesNotKept:
                return words("the data folder " + p.folder + " cannot be used: " + p.reason +
                                 "; what was stored before is shown, changes made now will not be kept",
                             "Changes will not be kept");
              // SetAside leaves the switch and reaches the return after it, which also catches any
              // value outside the four kinds.
              case StorageProblem::Kind::SetAside:
                break;
            }
            return words("stored data could not be read and was set aside as " + p.set_aside_as,
                         "Stored data could not be read");
          },
          [](const CompositingProblem&) {
            return words("no compositing manager runs; transparent windows stay hidden until one does",
                         "No compositing manager");
          },
          [](const InstanceProblem& p) {
            // Any kind other than RunsElsewhere is worded as LaunchNotTaken.
            if (p.kind == InstanceProblem::Kind::RunsElsewhere)
              return words("a copy already runs on " + p.holder + " with the data folder " + p.data_folder +
                               "; two copies cannot share it",
                           "Already running");
            return words("a copy already runs on this display but did not take the launch: " + p.reason,
                         "Already running");
          },
          [](const TrayProblem& p) {
            const std::string where = p.notification_area
                                          ? "the tray icon is in the XEmbed notification area"
                                          : "the tray icon shows once an XEmbed notification area runs";
            // For example, NoBusAtStart with reason "r" and no notification area logs "no session
            // bus (r); the tray icon shows once an XEmbed notification area runs".
            const std::string what = p.kind == TrayProblem::Kind::NoBusAtStart ? "no session bus (" + p.reason + ")"
                                                                             : "the session bus went away (" +
                                                                                   p.reason + ")";
            // Nothing to act on in a window: the line says where the icon is.
            return ProblemWords{
                .log_line = what + "; " + where, .title = {}, .headline = {}, .details = {}, .beside_window = {}};
          },
      },
      problem);
}

}  // namespace shell
