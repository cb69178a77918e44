#pragma once

#include <functional>
#include <string>
#include <variant>

namespace shell {

// What the shell could not do for the application, as facts. The shell says
// each on standard error and, once windows exist, in a notice window; the
// application puts it in its own words (ProblemWriter).

// The data folder where the pages' local storage is kept.
struct StorageProblem {
  enum class Kind {
    // Unusable at start and nothing stored could be read: the pages start
    // empty, and nothing they store outlives the program.
    NothingKept,
    // Unusable at start, and what is stored there could not be read (no
    // complete private copy of it could be made): the pages start empty,
    // and nothing they store outlives the program.
    StoredNotRead,
    // Unusable at start, or since: what was stored before still shows, what
    // the pages store from now on does not outlive the program.
    ChangesNotKept,
    // A stored database could not be read; it was renamed, not replaced.
    SetAside,
  };
  Kind kind = Kind::NothingKept;
  std::string folder;        // the data folder, for display
  std::string reason;        // why it cannot be used (not for SetAside)
  std::string set_aside_as;  // SetAside: the database's new name, for display
  std::string not_read_because;  // StoredNotRead: why what is stored could not be read
};

// No compositing manager runs: transparent windows are kept hidden until one
// does. Withdrawn when compositing comes back.
struct CompositingProblem {};

// A launch the single-instance guard cannot let run.
struct InstanceProblem {
  enum class Kind {
    // A copy with the same data folder runs on another display.
    RunsElsewhere,
    // The copy on this display did not acknowledge the launch.
    LaunchNotTaken,
  };
  Kind kind = Kind::RunsElsewhere;
  std::string holder;       // RunsElsewhere: where the other copy runs ("display :1")
  std::string data_folder;  // RunsElsewhere
  std::string reason;       // LaunchNotTaken: what went wrong
};

// The session bus the StatusNotifierItem needs is missing or went away: the
// tray icon shows only in an XEmbed notification area, which needs no bus.
struct TrayProblem {
  enum class Kind {
    // No bus at start: the icon never was a StatusNotifierItem.
    NoBusAtStart,
    // The bus went away while the program ran.
    BusGone,
  };
  Kind kind = Kind::BusGone;
  std::string reason;            // the bus's own words
  bool notification_area = false;  // an XEmbed notification area runs now, and the icon docks there
};

using Problem = std::variant<StorageProblem, CompositingProblem, InstanceProblem, TrayProblem>;

// Whether a problem has just been reported or is over (compositing runs
// again; the others last until the program ends).
enum class ProblemState { Reported, Over };

// How the user is told of one problem. An instance problem ends the start
// before any window exists: only its log line is used, as the error.
struct ProblemWords {
  std::string log_line;       // for standard error, without the line end
  std::string title;          // the notice window's title
  std::string headline;       // the notice window's heading; empty: no notice, the log line only
  std::string details;        // the notice window's text
  std::string beside_window;  // label of the window the notice belongs to; may name none
};
using ProblemWriter = std::function<ProblemWords(const Problem&)>;

// Plain words for an application that gives none of its own.
ProblemWords default_problem_words(const Problem& problem);

}  // namespace shell
