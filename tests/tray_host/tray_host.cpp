// A tray host for tests: owns org.kde.StatusNotifierWatcher on the session
// bus and reads the registered items as a desktop's tray would. Driven by line
// commands on stdin, it answers each with lines on stdout:
//
//   wait-item [seconds]     the newest item's bus name, once one is registered
//   wait-gone [seconds]     "gone", once no item is registered
//   items                   the registered bus names, oldest first, then "end"
//   tooltip                 the tooltip's title
//   icon                    "W H SHA256" of the first pixmap (ARGB bytes), or "none"
//   icon-hex                "W H HEX" of the first pixmap, or "none"
//   property NAME           the item property, printed as a GVariant
//   menu                    the menu labels in order, one a line, then "end"
//   activate | secondary-activate | context-menu [X Y]   "ok" once the item answered
//   click LABEL             dbusmenu "clicked" on the item with that label; "ok" once answered
//   host on | host off      a host registers with the watcher, or goes; "ok"
//   quit                    "bye", then exits
//
// Item commands act on the newest registered item. A failure is one line
// "error ...". Start-up prints "ready" once the watcher name is owned.
// --export-delay-ms N takes the name N ms before the object can answer, like
// a slow real watcher. --no-host runs the watcher alone, with no host
// registered until "host on".

#include <gio/gio.h>
#include <gio/gunixinputstream.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "item_client.h"
#include "raii.h"
#include "watcher_service.h"

namespace tray_host {
namespace {

using shell::gtk::GCharPtr;
using shell::gtk::GErrorPtr;
using shell::gtk::GObjectPtr;
using shell::gtk::GSourcePtr;

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr double kDefaultWaitSeconds = 10;

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

class Host {
 public:
  Host(GMainLoop* loop, GDBusConnection* bus)
      : loop_(loop), bus_(bus), watcher_(bus, [this] { on_items_changed(); }) {}

  bool start(guint export_delay_ms, bool with_host) {
    with_host_ = with_host;
    if (export_delay_ms == 0 && !export_watcher()) return false;
    name_.reset(g_bus_own_name_on_connection(bus_, kWatcherName, G_BUS_NAME_OWNER_FLAGS_NONE, &Host::on_name_acquired,
                                             &Host::on_name_lost, this, nullptr));
    if (export_delay_ms > 0) {
      export_timer_.reset(g_timeout_source_new(export_delay_ms));
      g_source_set_callback(
          export_timer_.get(),
          [](gpointer self) -> gboolean {
            auto* host = static_cast<Host*>(self);
            if (!host->export_watcher()) g_main_loop_quit(host->loop_);
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
      g_source_attach(export_timer_.get(), nullptr);
    }
    return true;
  }

 private:
  enum class Waiting { Nothing, Item, Gone };

  bool export_watcher() {
    std::string error;
    if (watcher_.export_object(error, with_host_)) return true;
    say("error " + error);
    return false;
  }

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
    auto* host = static_cast<Host*>(self);
    say("ready");
    if (!host->input_) host->read_next();
  }

  static void on_name_lost(GDBusConnection* bus, const gchar*, gpointer self) {
    // While another watcher still holds the name we wait in its queue; only a
    // closed connection ends the host.
    if (bus == nullptr || g_dbus_connection_is_closed(bus)) {
      say("error lost the session bus");
      g_main_loop_quit(static_cast<Host*>(self)->loop_);
    }
  }

  void read_next() {
    if (!input_) {
      GInputStream* raw = g_unix_input_stream_new(0, FALSE);
      input_.reset(g_data_input_stream_new(raw));
      g_object_unref(raw);
    }
    g_data_input_stream_read_line_async(input_.get(), G_PRIORITY_DEFAULT, nullptr, &Host::on_line, this);
  }

  static void on_line(GObject* source, GAsyncResult* result, gpointer self) {
    auto* host = static_cast<Host*>(self);
    GError* raw_error = nullptr;
    GCharPtr line(g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!line) {  // end of input: the driver has gone
      g_main_loop_quit(host->loop_);
      return;
    }
    if (host->run(line.get())) host->read_next();
  }

  // Returns false while a wait is still open; the next line is read when it closes.
  bool run(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string rest;
    std::getline(words >> std::ws, rest);

    if (command == "quit") {
      say("bye");
      g_main_loop_quit(loop_);
      return false;
    }
    if (command == "wait-item" || command == "wait-gone") {
      waiting_ = command == "wait-item" ? Waiting::Item : Waiting::Gone;
      const double seconds = rest.empty() ? kDefaultWaitSeconds : std::atof(rest.c_str());
      if (finish_wait()) return true;
      wait_timer_.reset(g_timeout_source_new(static_cast<guint>(seconds * 1000)));
      g_source_set_callback(wait_timer_.get(), &Host::on_wait_timeout, this, nullptr);
      g_source_attach(wait_timer_.get(), nullptr);
      return false;
    }
    if (command == "host" && (rest == "on" || rest == "off")) {
      watcher_.set_host(rest == "on");
      say("ok");
      return true;
    }
    if (command == "items") {
      for (const auto& item : watcher_.items()) say(item.bus_name);
      say("end");
      return true;
    }
    static const std::set<std::string> kItemCommands = {
        "tooltip", "icon", "icon-hex", "property", "menu", "activate", "secondary-activate", "context-menu", "click"};
    if (!kItemCommands.contains(command)) {
      say("error unknown command: " + command);
      return true;
    }
    const auto items = watcher_.items();
    if (items.empty()) {
      say("error no item is registered");
      return true;
    }
    const ItemClient item(bus_, items.back());
    if (command == "tooltip") {
      auto title = item.tooltip_title();
      say(title ? *title : "error " + title.error());
    } else if (command == "icon" || command == "icon-hex") {
      say_icon(item, command == "icon-hex");
    } else if (command == "property") {
      auto value = item.property(rest);
      if (value) {
        GCharPtr text(g_variant_print(value->get(), FALSE));
        say(text.get());
      } else {
        say("error " + value.error());
      }
    } else if (command == "menu") {
      auto entries = item.menu();
      if (!entries) {
        say("error " + entries.error());
        return true;
      }
      for (const auto& entry : *entries) say(entry.label);
      say("end");
    } else if (command == "activate" || command == "secondary-activate" || command == "context-menu") {
      const char* method = command == "activate"             ? "Activate"
                           : command == "secondary-activate" ? "SecondaryActivate"
                                                             : "ContextMenu";
      int x = 0, y = 0;
      std::istringstream(rest) >> x >> y;
      auto reply = item.call(method, g_variant_new("(ii)", x, y));
      say(reply ? "ok" : "error " + reply.error());
    } else {
      say_click(item, rest);
    }
    return true;
  }

  static void say_icon(const ItemClient& item, bool as_hex) {
    auto pixmaps = item.icon();
    if (!pixmaps) return say("error " + pixmaps.error());
    if (pixmaps->empty()) return say("none");
    const Pixmap& first = pixmaps->front();
    std::string digest;
    if (as_hex) {
      digest = hex(first.argb);
    } else {
      GCharPtr sum(g_compute_checksum_for_data(G_CHECKSUM_SHA256, first.argb.data(), first.argb.size()));
      digest = sum.get();
    }
    say(std::to_string(first.width) + " " + std::to_string(first.height) + " " + digest);
  }

  static void say_click(const ItemClient& item, const std::string& label) {
    auto entries = item.menu();
    if (!entries) return say("error " + entries.error());
    for (const auto& entry : *entries) {
      if (entry.label != label) continue;
      auto reply = item.menu_event(entry.id, "clicked");
      return say(reply ? "ok" : "error " + reply.error());
    }
    say("error no menu item labelled " + label);
  }

  bool finish_wait() {
    const auto items = watcher_.items();
    if (waiting_ == Waiting::Item && !items.empty()) {
      say(items.back().bus_name);
    } else if (waiting_ == Waiting::Gone && items.empty()) {
      say("gone");
    } else {
      return false;
    }
    waiting_ = Waiting::Nothing;
    wait_timer_.reset();
    return true;
  }

  void on_items_changed() {
    if (waiting_ != Waiting::Nothing && finish_wait()) read_next();
  }

  static gboolean on_wait_timeout(gpointer self) {
    auto* host = static_cast<Host*>(self);
    host->waiting_ = Waiting::Nothing;
    host->wait_timer_.reset();
    say("error timeout");
    host->read_next();
    return G_SOURCE_REMOVE;
  }

  GMainLoop* loop_;
  GDBusConnection* bus_;
  WatcherService watcher_;
  GObjectPtr<GDataInputStream> input_;
  Waiting waiting_ = Waiting::Nothing;
  GSourcePtr wait_timer_;
  GSourcePtr export_timer_;
  bool with_host_ = true;
  shell::gtk::BusNameOwnerId name_;
};

}  // namespace
}  // namespace tray_host

int main(int argc, char** argv) {
  guint export_delay_ms = 0;
  bool with_host = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--export-delay-ms" && i + 1 < argc) {
      export_delay_ms = static_cast<guint>(std::atoi(argv[++i]));
    } else if (arg == "--no-host") {
      with_host = false;
    } else {
      std::fprintf(stderr, "usage: %s [--export-delay-ms N] [--no-host]\n", argv[0]);
      return 2;
    }
  }
  GError* raw_error = nullptr;
  shell::gtk::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  shell::gtk::GErrorPtr error(raw_error);
  if (!bus) {
    tray_host::say(std::string("error ") + (error ? error->message : "no session bus"));
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int status = 1;
  {
    tray_host::Host host(loop, bus.get());
    if (host.start(export_delay_ms, with_host)) {
      g_main_loop_run(loop);
      status = 0;
    }
  }
  g_main_loop_unref(loop);
  return status;
}
