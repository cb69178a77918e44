/*
 * Queues menu choices and delivers them one per idle turn. push appends a choice and starts an
 * idle source only if none is pending; each run pops one choice, runs before_each, then deliver.
 */
#include "menu_choice_queue.h"

#include "guarded_call.h"

namespace shell::gtk {

MenuChoiceQueue::MenuChoiceQueue(std::function<void()> before_each, Deliver deliver)
    : before_each_(std::move(before_each)), deliver_(std::move(deliver)) {}

MenuChoiceQueue::~MenuChoiceQueue() { delivery_.reset(); }

void MenuChoiceQueue::push(std::string item_id) {
  pending_.push_back(std::move(item_id));
  if (delivery_) return;
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, &MenuChoiceQueue::deliver_next, this, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  delivery_.reset(source);
}

gboolean MenuChoiceQueue::deliver_next(gpointer self) {
  auto* queue = static_cast<MenuChoiceQueue*>(self);
  const std::string id = std::move(queue->pending_.front());
  queue->pending_.pop_front();
  const bool more = !queue->pending_.empty();
  // delivery_ is cleared when this is the last choice, so a push made by the handler attaches a
  // new source instead of counting on this one, which is about to end.
  if (!more) queue->delivery_.reset();
  if (queue->before_each_) queue->before_each_();
  // The handler may destroy this queue: touch nothing of it afterwards. Its
  // destructor also stops this source.
  const Deliver deliver = queue->deliver_;
  if (deliver) guarded_call("tray menu choice", [&] { deliver(id); });
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace shell::gtk
