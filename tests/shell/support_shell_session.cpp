#include "support_shell_session.h"

#include <cstdlib>
#include <system_error>

#include "app_context.h"
#include "app_config.h"
#include "embedded_asset_record.h"
#include "app_origin.h"
#include "page_bridge.h"
#include "support_main_loop.h"

namespace bridge_support {
namespace {

// Local storage lands under the user data folder: give it one of the test's
// own, so that no run ever reads or writes the user's real pages' data.
std::filesystem::path make_data_home(std::string& error) {
  const char* session = std::getenv("QUILLFERN_SESSION_STATE");
  std::string pattern = std::string(session ? session : g_get_tmp_dir()) + "/bridge-data.XXXXXX";
  if (!g_mkdtemp(pattern.data())) {
    error = "cannot make a data folder under " + pattern;
    return {};
  }
  const std::filesystem::path home(pattern);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  return home;
}

}  // namespace

std::unique_ptr<ShellSession> ShellSession::start(std::string& error,
                                                 const std::function<void(shell::AppContext&)>& adjust) {
  std::unique_ptr<ShellSession> session(new ShellSession());
  session->data_home_ = make_data_home(error);
  if (session->data_home_.empty()) return nullptr;
  if (!start_gtk()) {
    error = "no X display";
    return nullptr;
  }
  if (std::string_view(g_get_user_data_dir()).find(session->data_home_.native()) != 0) {
    error = "the user data folder was fixed before the test could move it";
    return nullptr;
  }

  shell::AppContext context = quillfern::build_app_context(quillfern::embedded_asset_record());
  if (adjust) adjust(context);
  auto record = [events = session->events_](shell::Window& window, const shell::WindowEvent& event) {
    events->push_back({window.label(), event.kind, event.paths});
  };
  auto app = shell::gtk::GtkShellApp::create(std::move(context), std::vector<shell::WindowEventListener>{record});
  if (!app) {
    error = app.error();
    return nullptr;
  }
  session->app_ = std::move(*app);
  if (auto created = session->app_->create_configured_windows(); !created) {
    error = created.error();
    return nullptr;
  }
  // Connected before the loop runs once, so the first loads are counted too.
  for (const auto& window : session->app_->windows())
    session->loads_.emplace(window->label(), std::make_unique<LoadWatcher>(window->web_view()));
  for (auto& [label, watcher] : session->loads_) {
    if (watcher->wait_for_load({}) != LoadWatcher::LoadEnd::Loaded) {
      error = "the page of \"" + label + "\" did not load: " + watcher->last_error();
      return nullptr;
    }
  }
  return session;
}

ShellSession::~ShellSession() {
  loads_.clear();
  app_.reset();
  drain_main_loop();
  // Inside a test session the session's own clean-up removes the folder, after
  // the web processes that may still be writing to it are gone.
  if (!data_home_.empty() && !std::getenv("QUILLFERN_SESSION_STATE")) {
    std::error_code ignored;
    std::filesystem::remove_all(data_home_, ignored);
  }
}

shell::gtk::WebWindow& ShellSession::window(std::string_view label) {
  auto window = app_->window_by_label(label);
  if (!window) std::abort();  // a test naming a window the program does not have is itself broken
  return *window;
}

LoadWatcher& ShellSession::loads(std::string_view label) { return *loads_.find(label)->second; }

bool ShellSession::reload_own_page(std::string_view label) {
  for (const auto& definition : app_->context().config.app.windows) {
    if (definition.label != label) continue;
    LoadWatcher& watcher = loads(label);
    const auto mark = watcher.mark();
    window(label).load_page(std::string(shell::gtk::kAppOrigin) + "/" + definition.page);
    return watcher.wait_for_load(mark) == LoadWatcher::LoadEnd::Loaded;
  }
  return false;
}

}  // namespace bridge_support
