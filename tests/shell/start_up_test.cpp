// Every way the start can end early, run in a child process each: the exit
// code and the one line on standard error are what a caller sees.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app_context.h"
#include "embedded_asset_record.h"
#include "start_up.h"

namespace {

// Re-executes the test binary for each child instead of a bare fork: the
// parent already runs threads.
const bool threadsafe_death_tests = [] {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return true;
}();

shell::AppContext failing_context(shell::EmbeddedAssetRecord) {
  throw std::runtime_error("invalid version \"0.2\": expected MAJOR.MINOR.PATCH");
}

quillfern::StartUpParts parts_with(shell::SetupHook setup) {
  return {quillfern::build_app_context, std::move(setup), quillfern::embedded_asset_record()};
}

TEST(StartUpDeathTest, ContextBuilderFailureEndsWith101BeforeAnyWindow) {
  bool windows_looked_up = false;
  auto parts = parts_with([&](shell::App&) -> shell::Result<> {
    windows_looked_up = true;
    return {};
  });
  parts.build_context = failing_context;
  EXPECT_EXIT(std::exit(quillfern::start_quillfern(std::move(parts))), testing::ExitedWithCode(101),
              "fatal error while building the application context: invalid version \"0.2\".*\n"
              "creating the generated application context failed with a fatal error\n");
  EXPECT_FALSE(windows_looked_up);
}

TEST(StartUpDeathTest, SetupFailureEndsWith101AndTheShellMessage) {
  auto parts = parts_with([](shell::App& app) -> shell::Result<> {
    // Both windows exist by the time set-up runs.
    if (!shell::get_window(app, "overlay") || !shell::get_window(app, "settings")) return shell::fail("no windows");
    return shell::fail("HotKey already registered: Alt+Shift+KeyC");
  });
  EXPECT_EXIT(std::exit(quillfern::start_quillfern(std::move(parts))), testing::ExitedWithCode(101),
              "^Failed to setup app: error encountered during setup hook: HotKey already registered: Alt\\+Shift\\+KeyC\n$");
}

TEST(StartUpDeathTest, NoDisplayEndsWith101AndSaysSo) {
  auto parts = parts_with([](shell::App&) -> shell::Result<> { return {}; });
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":9999", 1);
        std::exit(quillfern::start_quillfern(std::move(parts)));
      },
      testing::ExitedWithCode(101), "error while running Quillfern: cannot open the X display");
}

}  // namespace
