#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "raii.h"

namespace shell::gtk {

// Tells whether a view's page still answers the user's input. WebKit reports
// a hung web process once a key press goes unanswered, but not for mouse
// buttons; this watch asks the page for a trivial answer at each button or
// key press, and reports the page as not answering when none comes within a
// few seconds, and as answering again when it finally does. Nothing runs
// while no input arrives.
class AnswerWatch {
 public:
  using Report = std::function<void(bool answers)>;
  AnswerWatch(WebKitWebView* view, Report report);
  ~AnswerWatch();
  AnswerWatch(const AnswerWatch&) = delete;
  AnswerWatch& operator=(const AnswerWatch&) = delete;

  bool answers() const { return answers_; }

 private:
  static gboolean on_input(GtkWidget*, GdkEvent*, gpointer self);
  static void on_answer(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_overdue(gpointer self);
  void ask();
  void set_answers(bool answers);

  WebKitWebView* view_;
  Report report_;
  bool answers_ = true;
  GObjectPtr<GCancellable> pending_;  // the question in flight, if any
  guint overdue_timer_ = 0;
};

}  // namespace shell::gtk
