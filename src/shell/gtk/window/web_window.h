#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "answer_watch.h"
#include "desktop_scale.h"
#include "focus_hand_back.h"
#include "keep_on_top.h"
#include "raii.h"
#include "shell/config.h"
#include "shell/window.h"

namespace shell::gtk {

// One GtkWindow holding one WebKitWebView, created from a window definition.
class WebWindow final : public shell::Window {
 public:
  using EventSink = std::function<void(WebWindow&, const shell::WindowEvent&)>;

  // Sizes in the definition are logical; `scale` turns them into the
  // desktop's, and zooms the page to match.
  static std::shared_ptr<WebWindow> create(const shell::WindowDefinition& definition, WebKitWebContext* context,
                                           const std::optional<shell::Icon>& icon, const DesktopScale& scale,
                                           EventSink sink);
  ~WebWindow() override;

  const std::string& label() const override { return label_; }
  shell::Result<> set_fullscreen(bool fullscreen) override;
  shell::Result<std::optional<shell::Monitor>> primary_monitor() override;
  shell::Result<> set_position(shell::PhysicalPosition position) override;
  shell::Result<> set_size(shell::PhysicalSize size) override;
  // Asked before each showing (show, show_at_start) and told of each hide():
  // a showing it refuses leaves the window unmapped, and show() fails.
  using VisibilityGate = std::function<bool(bool show)>;
  void set_visibility_gate(VisibilityGate gate) { visibility_gate_ = std::move(gate); }
  shell::Result<> show() override;
  // Shows a window that was hidden behind the program's back (no compositing)
  // where it was last asked to stand: the window manager would place it anew.
  void show_in_place();
  shell::Result<> hide() override;
  shell::Result<> focus() override;

  // `sender` is the window whose page asked. A transparent window lets input
  // through while its own page is not in control: from creation until that
  // page first asks, and while its web process is unresponsive or gone. What
  // was asked for takes effect once the page is in control again. A
  // transparent window that lets input through gives the keyboard back to
  // the window that had it before it took it (or to the window in front that
  // takes keys), and stops holding other windows above it.
  shell::Result<> set_click_through(bool on, const WebWindow* sender = nullptr);
  // `sender` is the window whose page asked; while on top, this window is
  // also kept above the sender, for as long as the sender takes input.
  // A window no window manager manages is kept above the managed windows
  // by the program itself (see KeepOnTop).
  shell::Result<> set_topmost(bool on, const WebWindow* sender = nullptr);

  // Loads the window's page from the application's origin.
  void load_page(const std::string& url);
  // The first showing at start. A window that takes the focus at creation
  // presents itself dated by the launch (and with the launcher's start-up
  // id, if any): focus-stealing prevention lets it take the focus from a
  // window used before the launch, never from one typed into since.
  void show_at_start(const char* startup_id);
  void destroy();

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  WebKitUserContentManager* content_manager() const { return content_manager_.get(); }

 private:
  WebWindow(std::string label, bool focus_on_map);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  // Gives an unmanaged window the keyboard; the window manager has no say.
  void take_keys();
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_responsiveness(GObject*, GParamSpec*, gpointer self);
  void refresh_answering();
  static void on_drop_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint time,
                               gpointer self);
  bool page_in_control() const { return page_has_asked_ && page_answers_; }
  void update_page_control();
  void apply_input_shape();
  void present_and_focus(guint32 time);
  void hand_back_focus();
  // Lets go of the windows that set_topmost holds above this one.
  void release_windows_kept_above();
  void apply_size_limits();
  shell::Result<> set_unmanaged_fullscreen(bool fullscreen);
  bool is_fullscreen_now() const;
  // True when the window is mapped where `asked` puts it and nothing asked
  // it elsewhere since.
  bool already_at(const std::optional<std::pair<int, int>>& last, std::pair<int, int> asked,
                  std::pair<int, int> now) const;
  // X pixels per GTK unit (GDK's window scale).
  int gtk_units_per_window() const;

  std::string label_;
  bool focus_on_map_;
  // Set by show_at_start: the launch time to ask for the focus with again
  // once the window is mapped.
  std::optional<guint32> activate_on_map_at_;
  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroy()
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  EventSink sink_;
  // GTK units throughout.
  std::optional<std::pair<int, int>> fixed_size_;  // set when the user may not resize the window
  std::optional<std::pair<int, int>> min_size_, max_size_;
  DesktopScale scale_;
  bool fullscreen_ = false;
  // The last move and resize asked of GTK, in its units: asking again for
  // where the window already is still sets the window manager, and a
  // compositor repainting the whole overlay, to work on every hot key.
  std::optional<std::pair<int, int>> asked_position_;
  std::optional<std::pair<int, int>> asked_size_;
  // Whether the window manager has reported where the window stands since it
  // was last mapped: until then GDK's idea of the window's place is only what
  // was asked, and the manager may still put it elsewhere.
  bool placed_by_manager_ = false;
  bool transparent_ = false;
  bool focusable_ = true;
  // A transparent, undecorated window is left unmanaged (override-redirect):
  // managers would frame it (taking every click through its empty input
  // shape), place it, tile it, or dim it while it has no focus. The program
  // places it, stacks it, and gives it the keyboard itself.
  bool unmanaged_ = false;
  std::unique_ptr<KeepOnTop> keep_on_top_;  // unmanaged windows, once realized
  // Asked for the keyboard before it could take it (not yet viewable): it
  // takes it once mapped.
  bool take_keys_on_map_ = false;
  // Click-through as last asked for, and as in effect (see set_click_through).
  bool click_through_requested_ = false;
  bool click_through_ = false;
  bool page_has_asked_ = false;
  bool page_answers_ = true;
  // The window that had the keyboard when this one last asked for it.
  XWindowId focus_before_ = 0;
  // Set once the keyboard was given to the window in front, until this
  // window takes input again: a focus that comes back here once more is not
  // handed on again and again.
  bool keys_given_to_front_window_ = false;
  // show() asked the window manager to bring the window back from minimised;
  // until it answers, the window counts as shown for focus().
  bool unminimise_asked_ = false;
  std::unique_ptr<AnswerWatch> answer_watch_;  // transparent windows only
  std::string page_url_;
  VisibilityGate visibility_gate_;
};

}  // namespace shell::gtk
