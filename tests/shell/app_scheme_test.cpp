// The application's origin as real WebKit pages meet it, with a content
// security policy configured: every address of the origin is answered, and
// the pages carry the policy completed by their script hashes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support_main_loop.h"
#include "support_page_script.h"
#include "support_shell_session.h"

namespace {

using bridge_support::LoadWatcher;
using bridge_support::PageOutcome;
using bridge_support::ShellSession;

constexpr const char* kPolicy = "default-src 'self'; object-src 'none'";

std::unique_ptr<ShellSession> g_session;
std::string g_start_error;

class SessionEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_session = ShellSession::start(g_start_error, [](shell::AppContext& context) {
      context.config.app.security.csp = kPolicy;
    });
  }
  void TearDown() override { g_session.reset(); }
};
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

class AppOrigin : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(g_session) << "shell did not start: " << g_start_error; }
  ShellSession& session() { return *g_session; }

  std::string in_page(WebKitWebView* view, std::string_view body) {
    const PageOutcome outcome = bridge_support::run_in_page(view, body);
    if (!outcome.resolved()) return "page script failed: " + outcome.text;
    return outcome.text;
  }

  // The Content-Security-Policy header that the page's address is served
  // with, or "none".
  std::string policy_header(std::string_view label) {
    return in_page(session().view(label),
                   "const response = await fetch(location.href);"
                   "return response.headers.get('Content-Security-Policy') ?? 'none';");
  }
};

// A view of the program's web context that is not one of its windows.
class SpareView {
 public:
  explicit SpareView(WebKitWebContext* context) : holder_(gtk_offscreen_window_new()) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    gtk_container_add(GTK_CONTAINER(holder_), GTK_WIDGET(view_));
    gtk_widget_show_all(holder_);
    loads_ = std::make_unique<LoadWatcher>(view_);
  }
  ~SpareView() {
    loads_.reset();
    gtk_widget_destroy(holder_);
  }
  SpareView(const SpareView&) = delete;
  SpareView& operator=(const SpareView&) = delete;

  WebKitWebView* view() const { return view_; }
  LoadWatcher::LoadEnd load(const char* uri) {
    const auto mark = loads_->mark();
    webkit_web_view_load_uri(view_, uri);
    return loads_->wait_for_load(mark);
  }
  const std::string& last_error() const { return loads_->last_error(); }

 private:
  GtkWidget* holder_;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<LoadWatcher> loads_;
};

TEST_F(AppOrigin, MalformedEscapesAreAnsweredWithTheOverlayPage) {
  SpareView spare(webkit_web_view_get_context(session().view("overlay")));
  for (const char* uri : {"quillfern://localhost/foo%zz", "quillfern://localhost/a%", "quillfern://localhost/%",
                          "quillfern://localhost/%%41%g", "quillfern://localhost/settings%2"}) {
    SCOPED_TRACE(uri);
    ASSERT_EQ(spare.load(uri), LoadWatcher::LoadEnd::Loaded) << spare.last_error();
    EXPECT_EQ(in_page(spare.view(), "return [location.origin, !!document.getElementById('drawingTools')];"),
              "[\"quillfern://localhost\",true]");
  }
  // Still only the application's own host, whatever else the address holds.
  // A fresh view each: a failed load goes on to show an error page.
  for (const char* uri : {"quillfern://elsewhere/foo%zz", "quillfern://localhost:8080/index.html",
                          "quillfern://user@localhost/index.html"}) {
    SCOPED_TRACE(uri);
    SpareView refused(webkit_web_view_get_context(session().view("overlay")));
    EXPECT_EQ(refused.load(uri), LoadWatcher::LoadEnd::Failed);
  }
}

TEST_F(AppOrigin, PagesCarryThePolicyCompletedByTheOverlayScriptHash) {
  const std::vector<shell::HashSource> hashes = session().app().context().assets.csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  const std::string completed = std::string(kPolicy) + "; script-src 'self' " + std::string(hashes[0].value);
  for (const char* label : {"overlay", "settings"}) EXPECT_EQ(policy_header(label), '"' + completed + '"') << label;

  // The overlay script, a file of the origin, runs; the settings page's
  // inline script has no hash in the policy and does not.
  EXPECT_EQ(in_page(session().view("overlay"), "return typeof loadZones;"), "\"function\"");
  EXPECT_EQ(in_page(session().view("settings"), "return [!!document.getElementById('draw'), typeof act];"),
            "[true,\"undefined\"]");
}

}  // namespace
