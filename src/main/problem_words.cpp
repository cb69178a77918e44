/*
 * Turns each kind of shell problem into the words shown to the user: a log line and, for most
 * kinds, a notice title, headline and details placed beside the settings window. std::visit picks
 * the builder by the problem's alternative, and the storage builder switches again on the storage
 * kind. Tray problems get only a log line. Instance problems get a notice with no window to sit
 * beside.
 */
#include "problem_words.h"

#include <string>

namespace quillfern {
namespace {

// Notices belong to the window the user works Quillfern from, and their
// title must not be "Quillfern": that names the settings window.
constexpr const char* kNoticeWindow = "settings";
constexpr const char* kNoticeTitle = "Quillfern: zones";

// The data folder cannot keep the zones: why, then what that means.
shell::ProblemWords folder_words(const shell::StorageProblem& p, const std::string& log_end,
                                 const std::string& headline, const std::string& details_end) {
  // The log line and the details start alike but end with text passed in separately: the log
  // ending brings its own semicolon, and the details ending supplies its own punctuation.
  return {
      .log_line = "Quillfern cannot keep zones in the data folder " + p.folder + ": " + p.reason + log_end,
      .title = kNoticeTitle,
      .headline = headline,
      .details = "Quillfern cannot keep zones in its data folder " + p.folder + ": " + p.reason + details_end,
      .beside_window = kNoticeWindow,
  };
}

shell::ProblemWords storage_words(const shell::StorageProblem& p) {
  using Kind = shell::StorageProblem::Kind;
  switch (p.kind) {
    case Kind::NothingKept:
      return folder_words(p, "; zones drawn now are lost when it ends", "Zones drawn now will not be kept",
                          ". Zones drawn now last until Quillfern ends.");
    // This kind cannot use folder_words: the failure to read the stored zones sits in the middle
    // of both texts, not at their end.
    case Kind::StoredNotRead:
      return {
          .log_line = "Quillfern cannot keep zones in the data folder " + p.folder + ": " + p.reason +
                      "; the zones stored there could not be read (" + p.not_read_because +
                      "); zones drawn now are lost when it ends",
          .title = kNoticeTitle,
          .headline = "Stored zones could not be read",
          .details = "Quillfern cannot keep zones in its data folder " + p.folder + ": " + p.reason +
                     ". The zones stored there could not be read (" + p.not_read_because +
                     "), so none are shown. Zones drawn now last until Quillfern ends.",
          .beside_window = kNoticeWindow,
      };
    case Kind::ChangesNotKept:
      return folder_words(p, "; the zones stored before are shown; changes made now will not be kept",
                          "Changes to the zones will not be kept",
                          "; the zones stored before are shown; changes made now will not be kept.");
    case Kind::SetAside:
      // Falls out of the switch to the return below, which uses only set_aside_as and neither the
      // folder nor the reason; a kind value outside the four named would reach it too.
      break;
  }
  return {
      .log_line = "Quillfern could not read its stored zones and set the database aside as " + p.set_aside_as,
      .title = kNoticeTitle,
      .headline = "Stored zones could not be read",
      .details = "The database that held them was unreadable. It has been kept as " + p.set_aside_as +
                 " and Quillfern starts with no zones.",
      .beside_window = kNoticeWindow,
  };
}

shell::ProblemWords compositing_words() {
  return {
      .log_line = "Quillfern cannot show zones: no compositing manager runs; zones cannot be shown until a "
                  "compositing manager runs",
      .title = kNoticeTitle,
      .headline = "Zones cannot be shown",
      .details = "No compositing manager runs on this desktop, and without one the zones would blacken the whole "
                 "screen: zones cannot be shown until a compositing manager runs.",
      .beside_window = kNoticeWindow,
  };
}

shell::ProblemWords instance_words(const shell::InstanceProblem& p) {
  // RunsElsewhere names the holder and the data folder; every other instance kind reports only the
  // reason given.
  const std::string line =
      p.kind == shell::InstanceProblem::Kind::RunsElsewhere
          ? "Quillfern already runs on " + p.holder + " with the data folder " + p.data_folder +
                "; two copies cannot share it"
          : "Quillfern already runs on this display but did not take the launch: " + p.reason;
  // The details repeat the log line, with a closing full stop.
  return {.log_line = line,
          .title = kNoticeTitle,
          .headline = "Quillfern already runs",
          .details = line + ".",
          .beside_window = {}};
}

// Only a line: the user has nothing to do about it in a window, and the
// settings window and the shortcuts work as before.
shell::ProblemWords tray_words(const shell::TrayProblem& p) {
  // The line joins what happened to the bus with where the icon is now. For example, NoBusAtStart
  // with a notification area gives "Quillfern found no session bus (...); the tray icon is in the
  // system tray (XEmbed notification area) instead", and the title, headline and details stay
  // empty.
  const std::string what = p.kind == shell::TrayProblem::Kind::NoBusAtStart
                               ? "Quillfern found no session bus (" + p.reason + ")"
                               : "Quillfern lost the session bus: the session bus went away (" + p.reason + ")";
  const std::string where = p.notification_area
                                ? "the tray icon is in the system tray (XEmbed notification area) instead"
                                : "the tray icon will show once a system tray (XEmbed notification area) runs; "
                                  "the shortcuts and the settings window work meanwhile";
  return {.log_line = what + "; " + where, .title = {}, .headline = {}, .details = {}, .beside_window = {}};
}

// Merges the lambdas into one callable for std::visit; C++20 aggregate class template argument
// deduction lets it be built without a deduction guide.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

shell::ProblemWords problem_words(const shell::Problem& problem) {
  // Every alternative of shell::Problem needs a matching lambda or this does not compile, so a new
  // problem kind requires a case here.
  return std::visit(Overloaded{
                        [](const shell::StorageProblem& p) { return storage_words(p); },
                        [](const shell::CompositingProblem&) { return compositing_words(); },
                        [](const shell::InstanceProblem& p) { return instance_words(p); },
                        [](const shell::TrayProblem& p) { return tray_words(p); },
                    },
                    problem);
}

}  // namespace quillfern
