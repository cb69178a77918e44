/*
 * Tests the single-instance machinery end to end: the binary launch message encoder and
 * incremental reader, the display key, the private runtime folder, and the guard that either
 * becomes the running copy or hands its arguments and working directory to one. Probe runs the
 * instance_probe helper as a separate process with piped stdin and stdout, so tests can see
 * whether it became the running copy and which launches it reported. pump_until spins the default
 * GLib main context, so this process's own listener keeps serving connections while a test waits.
 * The SingleInstance fixture gives each test a fresh temporary XDG_RUNTIME_DIR and restores the
 * environment afterwards. connect_raw and answer_of let tests write arbitrary bytes and then
 * observe whether the listener acknowledged the connection or closed it.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instance_client.h"
#include "instance_folder.h"
#include "instance_listener.h"
#include "instance_message.h"
#include "instance_socket.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using shell::gtk::GSourcePtr;
using shell::gtk::LaunchInfo;
using shell::gtk::LaunchListener;
using shell::gtk::LaunchMessageReader;
using shell::gtk::SingleInstanceGuard;
using shell::gtk::UniqueFd;

// With display ":7" the instance folder is expected to hold display-7.sock and display-7.lock,
// matching display_key(":7") as checked in DisplayKey.
constexpr const char* kIdentifier = "org.quillfern.instance-test";
constexpr const char* kDisplay = ":7";
constexpr const char* kSocketName = "display-7.sock";
constexpr const char* kLockName = "display-7.lock";

// Runs the default main context until the condition holds or time runs out.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  // Wakes the loop now and then, so conditions GLib cannot see (child exits) are noticed.
  GSourcePtr tick(g_timeout_source_new(5));
  // Returning G_SOURCE_CONTINUE keeps the tick firing every 5 ms for the whole wait.
  g_source_set_callback(tick.get(), [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick.get(), nullptr);
  // The deadline is checked before each blocking iteration, and the tick wakes the loop at least
  // every 5 ms, so a wait overshoots its limit by about one tick plus whatever a dispatched
  // callback takes.
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    // Blocks until some source is ready, including the listener's sockets, so connections are
    // served on this thread while the test waits.
    g_main_context_iteration(nullptr, TRUE);
  }
  // Returns true at once if done already held before any iteration.
  return true;
}

// Dispatches only what is already pending and never blocks; used between partial sends and in
// TearDown, so nothing queued during a test is left in the shared default context.
void drain_main_context() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Big-endian 32-bit encoding; the static_cast keeps the low byte of each shift, e.g. u32(258)
// gives bytes 0, 0, 1, 2.
std::string u32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// A length-prefixed field as the tests build it: text("ab") is 00 00 00 02 'a' 'b'.
std::string text(const std::string& s) { return u32(static_cast<std::uint32_t>(s.size())) + s; }
// Builds a message by hand from four magic bytes, a version, a body length and the body;
// frame(u32(0)) is 16 bytes with a declared body length of 4. This lets tests craft inputs that
// encode_launch_message would never produce.
std::string frame(const std::string& body, std::uint32_t version = 1) {
  return "QFRN" + u32(version) + u32(static_cast<std::uint32_t>(body.size())) + body;
}

// The instance_probe helper in its own process.
struct ProbeSetting {
  // Passed to the probe as its display argument.
  std::string display = kDisplay;
  std::string data_folder = "-";  // none
};

// The child is spawned with G_SPAWN_DO_NOT_REAP_CHILD, so its pid stays waitable for exited and
// kill_now. The destructor kills a child that is still running, so no probe outlives its test.
class Probe {
 public:
  // argv is the helper path, the identifier, the display, the data folder, then the test's own
  // args, which are what a later copy hands to the running copy.
  explicit Probe(std::vector<std::string> args = {}, const fs::path& cwd = fs::current_path(), ProbeSetting setting = {}) {
    std::vector<std::string> argv_text = {INSTANCE_PROBE, kIdentifier, setting.display, setting.data_folder};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers point into argv_text's strings, which live until the constructor returns,
    // after the spawn call.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in = -1, out = -1;
    GError* error = nullptr;
    // A null envp makes the child inherit this process's environment, including the
    // XDG_RUNTIME_DIR set in SetUp, so probe and test use the same instance folder; stderr is not
    // piped and goes where the test's stderr goes.
    started_ = g_spawn_async_with_pipes(cwd.c_str(), argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                        &pid_, &in, &out, nullptr, &error);
    // On failure started_ stays false, so exited never calls waitpid and stays false, and the
    // destructor does nothing.
    if (error) {
      ADD_FAILURE() << "cannot start probe: " << error->message;
      g_error_free(error);
      return;
    }
    stdin_.reset(in);
    stdout_.reset(out);
    // Non-blocking stdout lets output() take only what is already written and return while the
    // probe keeps running.
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
  }
  ~Probe() {
    if (started_ && !exited()) kill_now();
  }

  // Caches the exit code once the child is reaped, since a second waitpid on the same pid could
  // not report it again. A death by signal maps to 128 plus the signal, e.g. SIGKILL (9) gives
  // 137, the same value kill_now stores.
  bool exited() {
    if (exit_code_) return true;
    int status = 0;
    if (started_ && waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_.has_value();
  }
  // -1 while the child has not been seen to exit.
  int exit_code() const { return exit_code_.value_or(-1); }

  // Appends whatever bytes are available to output_ and returns the whole text so far; the loop
  // stops at EAGAIN (nothing yet) or at end of file.
  const std::string& output() {
    char buffer[256];
    ssize_t n;
    while ((n = read(stdout_.get(), buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<std::size_t>(n));
    return output_;
  }
  // The tests expect a probe that became the running copy to print "primary\n" first, and one that
  // handed over to print nothing.
  bool is_primary() { return output().starts_with("primary\n"); }
  std::size_t launches_seen() {
    std::size_t count = 0;
    // Refreshes output once, then searches the cached output_; resuming at at + 1 counts each
    // "launch " occurrence exactly once.
    for (std::size_t at = output().find("launch "); at != std::string::npos; at = output_.find("launch ", at + 1)) ++count;
    return count;
  }

  // Closing the probe's stdin is how tests ask a running probe to end.
  void close_stdin() { stdin_.reset(); }
  // The blocking waitpid reaps the child, so exit_code_ is set here directly instead of through
  // exited().
  void kill_now() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exit_code_ = 128 + SIGKILL;
  }

 private:
  bool started_ = false;
  GPid pid_ = 0;
  UniqueFd stdin_;
  UniqueFd stdout_;
  std::string output_;
  // Empty until the child has been reaped.
  std::optional<int> exit_code_;
};

// What the running copy answered a raw client: nothing yet, closed (""), or a byte.
std::optional<std::string> answer_of(int fd) {
  // MSG_DONTWAIT keeps polling from blocking the loop. A read of 0 bytes (orderly close) and any
  // error other than EAGAIN or EWOULDBLOCK both come back as "", meaning closed.
  char c = 0;
  ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
  if (n == 1) return std::string(1, c);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
  return std::string();
}

// The single byte a running copy sends back once it has taken a launch.
const std::string kAck(1, static_cast<char>(shell::gtk::kLaunchAcknowledged));

class SingleInstance : public ::testing::Test {
 protected:
  // mkdtemp gives each test its own root; the runtime folder is set to exactly 0700 because the
  // guard refuses folders that others can reach.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quillfern-instance-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    runtime_ = root_ / "runtime";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    // Records all three variables, with unset ones stored as nullopt, because tests overwrite them
    // and TearDown must restore exactly what was there.
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"}) {
      const char* old = std::getenv(name);
      saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    // Only XDG_RUNTIME_DIR is changed here; HOME and XDG_CACHE_HOME stay as found unless a test
    // sets them.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_env_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    drain_main_context();
    // Removing the root also removes the runtime folder, lock files and any sockets left behind.
    fs::remove_all(root_);
  }

  // The instance folder expected while XDG_RUNTIME_DIR is usable: the identifier directly beneath
  // it.
  fs::path folder() const { return runtime_ / kIdentifier; }

  // Reads display_ and data_folder_ at call time, so tests can change them between calls. The
  // callback records the launch, the calling thread and g_main_depth, which is nonzero only inside
  // a main-loop dispatch.
  shell::Result<std::unique_ptr<SingleInstanceGuard>> acquire(LaunchInfo mine = {}) {
    return SingleInstanceGuard::acquire(kIdentifier, display_, data_folder_, std::move(mine), [this](LaunchInfo launch) {
      launches_.push_back(std::move(launch));
      callback_threads_.push_back(std::this_thread::get_id());
      callback_depths_.push_back(g_main_depth());
    });
  }

  // A non-null guard means this process became the running copy, and a null guard means the launch
  // was handed over. Both a failed acquire and a handover make this return nullptr, so
  // ASSERT_TRUE(guard) stops the test.
  std::unique_ptr<SingleInstanceGuard> acquire_primary() {
    auto guard = acquire();
    EXPECT_TRUE(guard.has_value()) << guard.error();
    EXPECT_TRUE(guard.has_value() && *guard) << "expected to become the running copy";
    return guard.has_value() ? std::move(*guard) : nullptr;
  }

  // Connects straight to the socket without the handover protocol, so tests can write any bytes;
  // it expects the folder to open, which it does once a guard or listener has set it up.
  UniqueFd connect_raw() {
    auto opened = shell::gtk::open_instance_folder(kIdentifier);
    EXPECT_TRUE(opened.has_value());
    auto address = shell::gtk::socket_address(*opened, kSocketName);
    auto fd = shell::gtk::connect_once(*address);
    EXPECT_TRUE(fd.has_value()) << fd.error();
    return fd.has_value() ? std::move(*fd) : UniqueFd();
  }

  // A later copy in another process hands over to this process's guard.
  void expect_probe_hands_over() {
    // Counting first makes the wait require a new launch rather than one from an earlier step.
    std::size_t before = launches_.size();
    Probe probe({"again"});
    // Both conditions are needed, because a probe exiting alone does not show that this process's
    // callback got the launch.
    ASSERT_TRUE(pump_until([&] { return probe.exited() && launches_.size() > before; }));
    EXPECT_EQ(probe.exit_code(), 0);
    EXPECT_EQ(launches_.back().args, std::vector<std::string>{"again"});
  }

  fs::path root_;
  fs::path runtime_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
  std::string display_ = kDisplay;
  std::string data_folder_;
  std::vector<LaunchInfo> launches_;
  std::vector<std::thread::id> callback_threads_;
  std::vector<int> callback_depths_;
};

// --- the message a later copy sends ---

LaunchMessageReader::Status read_in_chunks(LaunchMessageReader& reader, std::string_view bytes, std::size_t chunk) {
  // Never feeds more than reader.wanted(), so bytes after the message stay unread. Stops at
  // complete or invalid, or returns need_more once the input runs out.
  while (reader.status() == LaunchMessageReader::Status::need_more && !bytes.empty()) {
    // E.g. with chunk 7 and wanted() 4, only 4 bytes are fed.
    std::size_t n = std::min({chunk, reader.wanted(), bytes.size()});
    reader.feed(std::span<const char>(bytes.data(), n));
    bytes.remove_prefix(n);
  }
  return reader.status();
}

TEST(LaunchMessage, RoundTripsWhetherReadWholeOrByteByByte) {
  // Covers empty args and cwd; an empty argument, spaces, non-ASCII, an embedded newline and
  // invalid UTF-8; and 100 arguments of 600 bytes, 60,000 bytes of text plus one length field per
  // argument.
  const std::vector<LaunchInfo> launches = {
      {{}, ""},
      {{"", "two words", "ünïcödé", "--flag=a\nb", "\xff\xfe"}, "/home/someone/a dir"},
      {std::vector<std::string>(100, std::string(600, 'x')), "/"},  // close to the size limit
  };
  for (const auto& launch : launches) {
    auto message = shell::gtk::encode_launch_message(launch);
    ASSERT_TRUE(message.has_value()) << message.error();
    // Chunks of 1, 7 and the whole message exercise every split point, splits that do not line up
    // with field edges, and a single feed.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, message->size()}) {
      LaunchMessageReader reader;
      // Bytes after the message belong to nobody; the reader must not ask for them.
      std::string with_tail = *message + "tail";
      ASSERT_EQ(read_in_chunks(reader, with_tail, chunk), LaunchMessageReader::Status::complete) << "chunk " << chunk;
      // A wanted() of zero after completion shows the tail was never requested.
      EXPECT_EQ(reader.wanted(), 0u);
      EXPECT_EQ(reader.take(), launch);
    }
  }
}

TEST(LaunchMessage, RejectsMalformedMessages) {
  // The valid body is the cwd "/", an argument count of 1, then the argument "a"; each case breaks
  // exactly one rule of this layout.
  const std::string ok_body = text("/") + u32(1) + text("a");
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"wrong magic", "QFRX" + frame(ok_body).substr(4)},
      {"unknown version", frame(ok_body, 2)},
      {"body shorter than its fixed fields", frame(u32(0))},
      {"more arguments announced than sent", frame(text("/") + u32(2) + text("a"))},
      {"text running past the body", frame(u32(100) + "ab" + u32(0))},
      {"bytes after the last argument", frame(ok_body + "x")},
      {"NUL inside an argument", frame(text("/") + u32(1) + text(std::string("a\0b", 3)))},
      {"HTTP request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
  };
  for (const auto& c : cases) {
    LaunchMessageReader reader;
    // Each message is fed whole and must end invalid rather than need_more.
    EXPECT_EQ(read_in_chunks(reader, c.bytes, c.bytes.size()), LaunchMessageReader::Status::invalid) << c.name;
  }
}

TEST(LaunchMessage, OversizedMessagesAreRefusedAtTheHeader) {
  // The reader must not wait for (or buffer) a megabyte that a header announces.
  LaunchMessageReader reader;
  // A header announcing a 1 MiB body, with no body sent; the verdict must come from the header
  // alone.
  std::string header = "QFRN" + u32(1) + u32(1 << 20);
  EXPECT_EQ(read_in_chunks(reader, header, header.size()), LaunchMessageReader::Status::invalid);

  // The encoder must refuse what the reader would reject: one argument as long as
  // kLaunchMessageLimit, and a working directory with a NUL (the four-argument string constructor
  // keeps it).
  EXPECT_FALSE(shell::gtk::encode_launch_message({{std::string(shell::gtk::kLaunchMessageLimit, 'x')}, "/"}));
  EXPECT_FALSE(shell::gtk::encode_launch_message({{}, std::string("/a\0b", 4)}));
}

TEST(DisplayKey, IsFileSafeAndOnePerSession) {
  // The screen number is dropped, so ":0" and ":0.0" share a key; other characters become an
  // underscore plus two hex digits, e.g. ':' becomes _3a and '/' becomes _2f.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {":0", "display-0"},
      {":0.0", "display-0"},  // same session, other screen
      {":10", "display-10"},
      {"localhost:10.0", "display-localhost_3a10"},
      {"/tmp/launch-x/org.x:0", "display-_2ftmp_2flaunch-x_2forg.x_3a0"},
      {"", "no-display"},
      // Other spellings of the local server are the same server.
      {"unix:0", "display-0"},
      {"unix:0.1", "display-0"},
      {"unix/:0", "display-0"},
      {"local/unix:0", "display-0"},
  };
  for (const auto& [display, key] : cases) EXPECT_EQ(shell::gtk::display_key(display), key) << display;
  // The escaping must not be ambiguous: a literal underscore and an escaped colon must give
  // different keys.
  EXPECT_NE(shell::gtk::display_key("a_b:0"), shell::gtk::display_key("a:b:0"));
}

// --- the runtime folder ---

TEST_F(SingleInstance, CreatesAPrivateFolderInTheRuntimeDirOrElseInTheUsersCache) {
  const std::string id = kIdentifier;
  const fs::path home = root_ / "home";
  const fs::path cache = root_ / "cache";
  // Too deep for a socket address of its own: reached through the folder's descriptor.
  const fs::path deep_cache = root_ / std::string(120, 'c');
  struct Case {
    std::optional<std::string> runtime_dir;
    std::optional<std::string> cache_dir;
    fs::path expected;
  };
  // Preference order: an absolute XDG_RUNTIME_DIR holds the identifier folder; otherwise an
  // absolute XDG_CACHE_HOME, then HOME/.cache, holds the identifier with "-instance" appended.
  const std::vector<Case> cases = {
      {runtime_.string(), cache.string(), runtime_ / id},
      {std::nullopt, cache.string(), cache / (id + "-instance")},
      {std::nullopt, std::nullopt, home / ".cache" / (id + "-instance")},
      {"relative/dir", "relative/cache", home / ".cache" / (id + "-instance")},  // relative folders are ignored
      {std::nullopt, deep_cache.string(), deep_cache / (id + "-instance")},
  };
  // Set once for all cases; the third and fourth cases both fall back to it.
  setenv("HOME", home.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.string());
    for (auto [name, value] : {std::pair{"XDG_RUNTIME_DIR", c.runtime_dir}, std::pair{"XDG_CACHE_HOME", c.cache_dir}}) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
    {
      auto guard = acquire_primary();
      ASSERT_TRUE(guard);
      struct stat info {};
      ASSERT_EQ(lstat(c.expected.c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      // Exactly 0700, with no group or other bits.
      EXPECT_EQ(info.st_mode & 0777, 0700u);
      EXPECT_TRUE(fs::is_socket(c.expected / kSocketName));
      expect_probe_hands_over();
    }
    EXPECT_FALSE(fs::exists(c.expected / kSocketName)) << "the guard removes its socket when it ends";
    // The third and fourth cases expect the same path, so each case must start without the
    // previous folder.
    fs::remove_all(c.expected);
  }
}

// Each case leaves something unfit at the folder's path, and acquire must fail with an error that
// names that path.
TEST_F(SingleInstance, RefusesAFolderOthersCouldTamperWith) {
  const fs::path elsewhere = root_ / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool needs_root;
  };
  const std::vector<Case> cases = {
      {"group-writable", [&] { fs::create_directory(folder()); chmod(folder().c_str(), 0770); }, false},
      {"readable by others", [&] { fs::create_directory(folder()); chmod(folder().c_str(), 0704); }, false},
      {"a symbolic link to a private folder",
       [&] {
         fs::create_directory(elsewhere);
         chmod(elsewhere.c_str(), 0700);
         fs::create_directory_symlink(elsewhere, folder());
       },
       false},
      {"a plain file", [&] { UniqueFd(open(folder().c_str(), O_CREAT | O_WRONLY, 0600)); }, false},
      {"another user's",
       [&] {
         fs::create_directory(folder());
         chmod(folder().c_str(), 0700);
         ASSERT_EQ(chown(folder().c_str(), 65534, 65534), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    // Changing ownership needs root, so that case is skipped rather than failed.
    if (c.needs_root && geteuid() != 0) continue;
    c.prepare();
    auto guard = acquire();
    ASSERT_FALSE(guard.has_value()) << c.name;
    EXPECT_NE(guard.error().find(folder().string()), std::string::npos) << guard.error();
    // For the link case, the refusal must happen before anything is created in the link's target.
    if (fs::exists(elsewhere)) {
      EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is created through the link";
    }
    // Every case uses the same path, so it is cleared before the next one.
    fs::remove_all(folder());
    fs::remove_all(elsewhere);
  }
}

// --- handing over ---

TEST_F(SingleInstance, ALaterCopyHandsItsArgsAndCwdToTheRunningCopy) {
  auto guard = acquire_primary();
  ASSERT_TRUE(guard);
  // A space and non-ASCII in the path check that the cwd arrives byte for byte; it is compared
  // with fs::canonical because the reported directory is expected in resolved form.
  const fs::path cwd = root_ / "work dir ü";
  fs::create_directory(cwd);
  const std::vector<std::string> args = {"--flag", "two words", "ünï", "", "-"};

  Probe later(args, cwd);
  ASSERT_TRUE(pump_until([&] { return later.exited() && !launches_.empty(); }));
  EXPECT_EQ(later.exit_code(), 0);
  EXPECT_EQ(later.output(), "") << "the later copy never became a running copy";
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0].args, args);
  EXPECT_EQ(launches_[0].working_directory, fs::canonical(cwd).string());
  // Delivered by this process's main loop, on this thread.
  EXPECT_EQ(callback_threads_[0], std::this_thread::get_id());
  // A depth above zero shows the callback ran from a main-loop dispatch inside pump_until, not
  // during acquire.
  EXPECT_GT(callback_depths_[0], 0);
}

TEST_F(SingleInstance, FiveCopiesStartedAtOnceLeaveExactlyOneRunning) {
  std::vector<std::unique_ptr<Probe>> probes;
  // Five probes inherit the same runtime folder and race for the lock.
  for (int i = 0; i < 5; ++i) probes.push_back(std::make_unique<Probe>(std::vector<std::string>{std::to_string(i)}));

  // A probe counts as primary only while still running; probes that handed over have exited.
  auto settled = [&] {
    int exited = 0;
    int primaries = 0;
    for (auto& p : probes) {
      if (p->exited()) ++exited;
      else if (p->is_primary()) ++primaries;
    }
    return exited == 4 && primaries == 1;
  };
  // A longer limit, since five processes start and contend at once.
  ASSERT_TRUE(pump_until(settled, 20s));
  Probe* primary = nullptr;
  for (auto& p : probes) {
    if (!p->exited()) primary = p.get();
    else EXPECT_EQ(p->exit_code(), 0);
  }
  ASSERT_TRUE(primary);
  // launches_seen reads the running probe's output, which can trail the acknowledgements, hence
  // the wait.
  ASSERT_TRUE(pump_until([&] { return primary->launches_seen() == 4; }))
      << "every later copy was acknowledged, so the running copy must have seen all four: " << primary->output();

  primary->close_stdin();
  ASSERT_TRUE(pump_until([&] { return primary->exited(); }));
  // 3 is the exit code this test expects from a running probe asked to end by closing its stdin.
  EXPECT_EQ(primary->exit_code(), 3);
  EXPECT_FALSE(fs::exists(folder() / kSocketName));
}

TEST_F(SingleInstance, ACrashedCopyLeavesNothingThatBlocksTheNextStart) {
  {
    // SIGKILL lets no cleanup run, so the socket and lock file stay behind.
    Probe crashed;
    ASSERT_TRUE(pump_until([&] { return crashed.is_primary(); }));
    crashed.kill_now();
  }
  ASSERT_TRUE(fs::is_socket(folder() / kSocketName));
  ASSERT_TRUE(fs::exists(folder() / kLockName));

  // flock locks are released when their holder dies, so the stale lock file does not keep this
  // guard from becoming the running copy.
  auto guard = acquire_primary();
  ASSERT_TRUE(guard);
  expect_probe_hands_over();
}

TEST_F(SingleInstance, ALaterCopyThatFindsNoListenerFailsAndSaysSo) {
  fs::create_directory(folder());
  chmod(folder().c_str(), 0700);
  // The test takes the lock itself and never listens, so the guard sees a holder it cannot reach.
  UniqueFd holder(open((folder() / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(flock(holder.get(), LOCK_EX | LOCK_NB), 0);

  // Started before acquire to show the guard kept retrying; 39 gaps of 25 ms between forty tries
  // give a 975 ms lower bound.
  auto start = Clock::now();
  auto guard = acquire({{"x"}, "/"});
  ASSERT_FALSE(guard.has_value()) << "nothing took the launch, so it must not count as handed over";
  EXPECT_NE(guard.error().find("did not take the launch: running copy not reachable"), std::string::npos)
      << guard.error();
  // Forty tries 25 ms apart, for a copy that is itself still starting.
  EXPECT_GE(Clock::now() - start, 39 * 25ms);
}

TEST_F(SingleInstance, ALaterCopyStopsWaitingForAnAnswerThatNeverComes) {
  // The socket is bound directly with no LaunchListener, so nothing ever accepts.
  auto opened = shell::gtk::open_instance_folder(kIdentifier);
  ASSERT_TRUE(opened.has_value());
  // Listening, but nobody ever accepts: the connect succeeds, the answer never comes.
  auto listening = shell::gtk::listen_in_folder(*opened, kSocketName);
  ASSERT_TRUE(listening.has_value());
  auto address = shell::gtk::socket_address(*opened, kSocketName);

  // One attempt, no gap and a 200 ms answer limit keep the test short; the connect succeeds
  // because a listening socket queues the connection before any accept.
  auto result = shell::gtk::hand_over_launch(*address, {{"x"}, "/"}, {.connect_attempts = 1, .retry_gap = 0ms, .answer_limit = 200ms});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "running copy did not answer in time");
}

// --- what the running copy puts up with ---

TEST_F(SingleInstance, BadMessagesAreDroppedAndTheNextLaunchIsStillServed) {
  auto guard = acquire_primary();
  ASSERT_TRUE(guard);
  auto valid = shell::gtk::encode_launch_message({{"a"}, "/"});
  ASSERT_TRUE(valid.has_value());
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Cases: noise, a valid message missing its last byte, and a header announcing 16 MiB followed
  // by 1000 bytes.
  const std::vector<Case> cases = {
      {"garbage", "\x16\x03\x01 not a launch at all, just noise \xff\xff\xff\xff"},
      {"truncated", valid->substr(0, valid->size() - 1)},
      {"oversized", "QFRN" + u32(1) + u32(1 << 24) + std::string(1000, 'x')},
  };
  for (const auto& c : cases) {
    UniqueFd client = connect_raw();
    ASSERT_EQ(send(client.get(), c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    // SHUT_WR gives the listener end of file, so the truncated message ends at once instead of
    // waiting to stall.
    shutdown(client.get(), SHUT_WR);
    std::optional<std::string> answer;
    ASSERT_TRUE(pump_until([&] { return (answer = answer_of(client.get())).has_value(); })) << c.name;
    EXPECT_EQ(*answer, "") << c.name << ": closed without an acknowledgement";
  }
  // No bad message reached the callback, and the listener must still serve a real handover
  // afterwards.
  EXPECT_TRUE(launches_.empty());
  expect_probe_hands_over();
}

TEST_F(SingleInstance, ALaunchWhoseSenderGaveUpIsNotActedOn) {
  auto guard = acquire_primary();
  ASSERT_TRUE(guard);
  auto message = shell::gtk::encode_launch_message({{"too late"}, "/"});
  ASSERT_TRUE(message.has_value());
  {
    // Sent whole, then gone before this copy read it: that copy has already said the launch failed.
    UniqueFd client = connect_raw();
    ASSERT_EQ(send(client.get(), message->data(), message->size(), MSG_NOSIGNAL), static_cast<ssize_t>(message->size()));
  }
  // This client keeps its end open until it reads the answer; one launch after its acknowledgement
  // shows the closed sender's complete message was discarded.
  UniqueFd marker = connect_raw();
  ASSERT_EQ(send(marker.get(), message->data(), message->size(), MSG_NOSIGNAL), static_cast<ssize_t>(message->size()));
  std::optional<std::string> answer;
  ASSERT_TRUE(pump_until([&] { return (answer = answer_of(marker.get())).has_value(); }));
  EXPECT_EQ(*answer, kAck);
  EXPECT_EQ(launches_.size(), 1u) << "only the launch whose sender still waits is taken";
}

TEST_F(SingleInstance, ALaunchArrivingInPiecesIsTaken) {
  auto guard = acquire_primary();
  ASSERT_TRUE(guard);
  auto message = shell::gtk::encode_launch_message({{"piece", "by piece"}, "/somewhere"});
  ASSERT_TRUE(message.has_value());
  UniqueFd client = connect_raw();
  // Pieces of 1, 10, 9 and the remaining bytes split the 12-byte header inside its length field
  // and split the body; draining after each send makes the listener read each piece on its own.
  for (auto piece : {message->substr(0, 1), message->substr(1, 10), message->substr(11, 9), message->substr(20)}) {
    ASSERT_EQ(send(client.get(), piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
    drain_main_context();
  }
  std::optional<std::string> answer;
  ASSERT_TRUE(pump_until([&] { return (answer = answer_of(client.get())).has_value(); }));
  EXPECT_EQ(*answer, kAck);
  ASSERT_EQ(launches_.size(), 1u);
  EXPECT_EQ(launches_[0], (LaunchInfo{{"piece", "by piece"}, "/somewhere"}));
}

TEST_F(SingleInstance, IdleConnectionsCannotStarveALaunch) {
  auto opened = shell::gtk::open_instance_folder(kIdentifier);
  ASSERT_TRUE(opened.has_value());
  auto listening = shell::gtk::listen_in_folder(*opened, kSocketName);
  ASSERT_TRUE(listening.has_value());
  // Stalled clients are never dropped for time here: only the cap makes room.
  LaunchListener listener(std::move(*listening), [this](LaunchInfo launch) { launches_.push_back(std::move(launch)); },
                          {.stall_limit = 1h, .max_connections = 16});
  std::vector<UniqueFd> idle;
  for (int i = 0; i < 16; ++i) idle.push_back(connect_raw());
  // Six bytes are half the 12-byte header, so the newest idle client is mid-message; eviction must
  // still pick the oldest.
  ASSERT_EQ(send(idle.back().get(), "QFRN\0\0", 6, MSG_NOSIGNAL), 6);  // half a header
  // All 16 must be accepted before the real launch arrives.
  ASSERT_TRUE(pump_until([&] { return listener.open_connections() == 16; }));

  auto address = shell::gtk::socket_address(*opened, kSocketName);
  std::optional<shell::Result<>> handed;
  // Runs on another thread because hand_over_launch blocks awaiting the answer while this thread
  // has to run the loop that serves it.
  std::thread later([&] { handed = shell::gtk::hand_over_launch(*address, {{"real"}, "/"}); });
  ASSERT_TRUE(pump_until([&] { return launches_.size() == 1; }));
  later.join();
  // handed is read only after join, so the two threads never touch it at once.
  ASSERT_TRUE(handed.has_value() && handed->has_value()) << (handed ? handed->error() : "no result");
  EXPECT_EQ(launches_[0].args, std::vector<std::string>{"real"});
  // The oldest idle client made room; the newer ones are still waiting.
  EXPECT_EQ(answer_of(idle.front().get()), "");
  EXPECT_EQ(answer_of(idle.back().get()), std::nullopt);
}

TEST_F(SingleInstance, StalledClientsAreDropped) {
  auto opened = shell::gtk::open_instance_folder(kIdentifier);
  ASSERT_TRUE(opened.has_value());
  auto listening = shell::gtk::listen_in_folder(*opened, kSocketName);
  ASSERT_TRUE(listening.has_value());
  // A 100 ms stall limit; a silent client and one stopped mid-header must both be closed.
  LaunchListener listener(std::move(*listening), [](LaunchInfo) {}, {.stall_limit = 100ms, .max_connections = 16});

  UniqueFd silent = connect_raw();
  UniqueFd half_header = connect_raw();
  ASSERT_EQ(send(half_header.get(), "QFRN\0\0", 6, MSG_NOSIGNAL), 6);
  ASSERT_TRUE(pump_until([&] { return answer_of(silent.get()).has_value() && answer_of(half_header.get()).has_value(); }));
  EXPECT_EQ(answer_of(silent.get()), "") << "closed without an acknowledgement";
  EXPECT_EQ(answer_of(half_header.get()), "");
  // Dropped connections no longer count as open.
  EXPECT_EQ(listener.open_connections(), 0u);
}

// --- one copy per data folder, whatever the display is called ---

TEST_F(SingleInstance, AnotherSpellingOfTheDisplayHandsOverToTheRunningCopy) {
  // The probe runs in another process as the running copy for display ":7".
  Probe running;
  ASSERT_TRUE(pump_until([&] { return running.is_primary(); }));
  // Each spelling must map to the display-7 key, so acquire finds the probe's lock, hands over and
  // returns a null guard.
  for (const char* spelling : {"unix:7", ":7.0", "unix/:7.0"}) {
    display_ = spelling;
    auto guard = acquire({{spelling}, "/"});
    ASSERT_TRUE(guard.has_value()) << spelling << ": " << guard.error();
    EXPECT_EQ(*guard, nullptr) << spelling << " became a second running copy";
  }
  EXPECT_EQ(running.launches_seen(), 3u) << running.output();
  // Exactly two entries, display-7.lock and display-7.sock.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 2)
      << "one lock file and one socket, not one per spelling";
}

TEST_F(SingleInstance, ACopyOnAnotherDisplayCannotShareTheDataFolder) {
  const fs::path data = root_ / "data";
  fs::create_directory(data);
  // The probe claims the data folder for display ":7".
  Probe running({}, fs::current_path(), {.display = kDisplay, .data_folder = data.string()});
  ASSERT_TRUE(pump_until([&] { return running.is_primary(); }));

  display_ = ":8";
  data_folder_ = data.string();
  auto refused = acquire();
  ASSERT_FALSE(refused.has_value()) << "two writers of one data folder";
  EXPECT_NE(refused.error().find("already runs on display :7 with the data folder " + data.string()), std::string::npos)
      << refused.error();

  data_folder_ = (root_ / "other-data").string();
  fs::create_directory(data_folder_);
  // The returned guard is a temporary that ends with this statement, releasing display ":8" before
  // the next step.
  EXPECT_TRUE(acquire_primary()) << "a copy with its own data folder runs on its own display";

  // Ending the probe frees its claim on the data folder.
  running.close_stdin();
  ASSERT_TRUE(pump_until([&] { return running.exited(); }));
  data_folder_ = data.string();
  EXPECT_TRUE(acquire_primary()) << "the folder is free once its copy has ended";
}

TEST_F(SingleInstance, LaunchesFromAnotherUserAreIgnored) {
  // Only root can switch the forked child to another uid.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // A folder the other user can reach, so that only the peer check stands in the way.
  const fs::path shared = root_ / "shared";
  fs::create_directory(shared);
  // root_ and shared are made traversable, and the socket is set to 0777 further on, so file
  // permissions let the other uid connect.
  chmod(root_.c_str(), 0755);
  chmod(shared.c_str(), 0755);
  UniqueFd shared_fd(open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The folder is built by hand because open_instance_folder refuses a folder others can read, as
  // RefusesAFolderOthersCouldTamperWith shows for 0704.
  shell::gtk::InstanceFolder folder{.path = shared.string(), .fd = std::move(shared_fd)};
  auto listening = shell::gtk::listen_in_folder(folder, kSocketName);
  ASSERT_TRUE(listening.has_value()) << listening.error();
  chmod((shared / kSocketName).c_str(), 0777);
  LaunchListener listener(std::move(*listening), [this](LaunchInfo launch) { launches_.push_back(std::move(launch)); });
  auto address = shell::gtk::socket_address(folder, kSocketName);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The gid is changed first because after setuid the process may no longer change it; exit code
    // 10 marks a failed switch.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    auto result = shell::gtk::hand_over_launch(*address, {{"intruder"}, "/"}, {.connect_attempts = 1, .retry_gap = 0ms, .answer_limit = 5s});
    // Exit 0 means the handover failed as required, 1 means it was acknowledged; _exit skips
    // gtest's and atexit handlers in the forked copy of the test process.
    _exit(result.has_value() ? 1 : 0);
  }
  int status = -1;
  // The parent keeps pumping so the listener can take and refuse the child's connection while it
  // waits.
  ASSERT_TRUE(pump_until([&] { return waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's launch must not be acknowledged";
  EXPECT_TRUE(launches_.empty());
}

}  // namespace
