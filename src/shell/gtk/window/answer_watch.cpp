#include "answer_watch.h"

#include <utility>

namespace shell::gtk {
namespace {

// As long as WebKit itself waits before it calls a web process unresponsive.
constexpr guint kAnswerDeadlineMs = 3000;

}  // namespace

AnswerWatch::AnswerWatch(WebKitWebView* view, Report report) : view_(view), report_(std::move(report)) {
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_input), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_input), this);
}

AnswerWatch::~AnswerWatch() {
  g_signal_handlers_disconnect_by_data(view_, this);
  if (overdue_timer_) g_source_remove(overdue_timer_);
  // The answer's callback then learns it was cancelled and leaves `this` alone.
  if (pending_) g_cancellable_cancel(pending_.get());
}

gboolean AnswerWatch::on_input(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<AnswerWatch*>(data)->ask();
  return FALSE;  // the page gets the event as always
}

void AnswerWatch::ask() {
  if (pending_) return;  // one question at a time: the open one covers this input too
  pending_.reset(g_cancellable_new());
  webkit_web_view_evaluate_javascript(view_, "0", -1, nullptr, nullptr, pending_.get(), on_answer, this);
  overdue_timer_ = g_timeout_add(kAnswerDeadlineMs, on_overdue, this);
}

void AnswerWatch::on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  // Any answer, an error included, comes from a page that runs again.
  auto* self = static_cast<AnswerWatch*>(data);
  self->pending_.reset();
  if (self->overdue_timer_) {
    g_source_remove(self->overdue_timer_);
    self->overdue_timer_ = 0;
  }
  self->set_answers(true);
}

gboolean AnswerWatch::on_overdue(gpointer data) {
  auto* self = static_cast<AnswerWatch*>(data);
  self->overdue_timer_ = 0;
  self->set_answers(false);
  return G_SOURCE_REMOVE;
}

void AnswerWatch::set_answers(bool answers) {
  if (answers == answers_) return;
  answers_ = answers;
  if (report_) report_(answers);
}

}  // namespace shell::gtk
