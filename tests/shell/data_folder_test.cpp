/*
 * Tests the checks on the folder where page storage is kept, the setting aside of unreadable
 * databases, private storage copies made from read-only folders, the clean-up of copies at start,
 * and the watch that reports a folder failing while the program runs. The DataFolderTest fixture
 * points XDG_RUNTIME_DIR, XDG_CACHE_HOME and TMPDIR at folders inside a fresh temporary root, and
 * restores them afterwards. Cases that need bind mounts or tmpfs run only as root in a private
 * mount namespace; otherwise they print a skip line and the other cases still run. CopyOwner holds
 * a copy in a forked process, and AsFileOwner drops root's file-access capabilities.
 */
#include "data_folder.h"
#include "page_storage.h"
#include "storage_copy.h"
#include "storage_watch.h"
#include "support_main_loop.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using shell::gtk::check_data_folder;
using shell::gtk::GObjectPtr;
using shell::gtk::set_aside_unreadable_storage;

// The engine's database file name that the tests place under localstorage/ and then look for in
// folders, copies and set-aside names.
constexpr const char* kStorageFile = "quillfern_localhost_0.localstorage";

// Bind mounts and tmpfs need root and a mount namespace of our own, so that
// nothing outlives the test; both are found out once.
std::optional<std::string> why_no_mounts() {
  // The static lambda runs once per process, so the namespace is entered at most once and every
  // later test reuses the same answer; the unshare also stays in effect for all later mounts.
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    if (geteuid() != 0) return "needs root for bind mounts and tmpfs";
    // Gives this process a mount namespace of its own, so mounts made by the tests are not seen
    // outside it.
    if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    // Marking / recursively private stops mounts made here from propagating back into the
    // namespace the process came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("cannot make mounts private: ") + std::strerror(errno);
    return std::nullopt;
  }();
  return reason;
}

// No error checking: a failed open or write leaves a missing or short file, which the assertions
// then catch.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A missing or unreadable file reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted names, so a listing taken before and after a call compares equal whatever order the
// directory gives; a missing path or a plain file gives an empty list.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  if (!fs::is_directory(folder, error)) return names;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quillfern-data-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the buffer is passed writable through
    // data().
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // The user's private and shared folders, of the test's own.
    for (const char* name : {"runtime", "cache", "tmp"}) fs::create_directory(root_ / name);
    // Owner-only, like a user's real runtime folder; copies made under it are expected to stay
    // owner-only too.
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    for (const auto& [name, folder] : {std::pair{"XDG_RUNTIME_DIR", "runtime"}, {"XDG_CACHE_HOME", "cache"},
                                       {"TMPDIR", "tmp"}}) {
      const char* old = std::getenv(name);
      // An unset variable is saved as nullopt, so TearDown unsets it again instead of setting it
      // empty.
      saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, (root_ / folder).c_str(), 1);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_env_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    // Reverse order, because later mounts (such as the read-only remount) sit on top of earlier
    // ones on the same target; MNT_DETACH detaches even a mount that is still busy.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    // Runs after the unmounts, so the removal reaches the real folders under the read-only and
    // full mounts.
    fs::remove_all(root_);
  }

  // Mounts or skips; returns false when the case cannot be made here.
  bool mount_or_explain(const char* source, const fs::path& target, const char* type, unsigned long flags,
                        const char* options, std::string& why) {
    // A missing namespace or missing root is reported before any mount is tried, and the case is
    // skipped rather than failed.
    if (auto reason = why_no_mounts()) {
      why = *reason;
      return false;
    }
    if (::mount(source, target.c_str(), type, flags, options) != 0) {
      why = std::string("mount failed: ") + std::strerror(errno);
      return false;
    }
    // Only mounts that succeeded are recorded, so TearDown unmounts nothing it did not mount.
    mounts_.push_back(target);
    return true;
  }

  bool read_only_bind(const fs::path& folder, std::string& why) {
    // Linux ignores MS_RDONLY when a bind mount is first made, so the folder is bound onto itself
    // and then remounted read-only; both steps push the target, and TearDown undoes them in turn.
    return mount_or_explain(folder.c_str(), folder, nullptr, MS_BIND, nullptr, why) &&
           mount_or_explain(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr, why);
  }

  fs::path root_;
  std::vector<fs::path> mounts_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

TEST_F(DataFolderTest, AUsableFolderIsMadePrivateWhenMissing) {
  const fs::path folder = root_ / "share" / "org.quillfern.desktop";
  auto checked = check_data_folder(folder.string());
  EXPECT_TRUE(checked.usable()) << *checked.problem;
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // Only the permission bits are compared: a folder the check creates must be readable, writable
  // and enterable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(folder)) << "the write test leaves nothing behind";
}

TEST_F(DataFolderTest, FoldersWhereZonesCannotBeKeptAreReportedWithTheReason) {
  struct Case {
    const char* name;
    // Makes the situation; returns the folder to check, or nothing with the
    // reason in `why` when it cannot be made here.
    std::function<std::optional<fs::path>(std::string& why)> make;
    // A part of the problem text that must appear in what check_data_folder reports.
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a plain file where the folder belongs",
       [&](std::string&) -> std::optional<fs::path> {
         write_file(root_ / "file", "x");
         return root_ / "file";
       },
       "it is not a folder"},
      {"a path longer than the engine's databases allow",
       [&](std::string&) -> std::optional<fs::path> {
         // XDG_DATA_HOME of 440 bytes or so, as folders of a usual length.
         return root_ / std::string(200, 'l') / std::string(200, 'l') / std::string(40, 'l') / "org.quillfern.desktop";
       },
       "its path is too long for the web engine"},
      {"a path that is not UTF-8",
       [&](std::string&) -> std::optional<fs::path> { return root_ / "caf\xe9" / "org.quillfern.desktop"; },
       "its path is not UTF-8"},
      {"a home folder that cannot be written",
       [&](std::string& why) -> std::optional<fs::path> {
         fs::create_directory(root_ / "home");
         // Mode 0500 stops an ordinary user from writing, but root ignores mode bits, so as root a
         // read-only bind mount makes the folder unwritable instead.
         if (geteuid() != 0) chmod((root_ / "home").c_str(), 0500);
         else if (!read_only_bind(root_ / "home", why)) return std::nullopt;
         // Two levels below home, so the check has to create intermediate folders and fails there.
         return root_ / "home" / ".local" / "share" / "org.quillfern.desktop";
       },
       "it cannot be made"},
      {"a read-only folder",
       [&](std::string& why) -> std::optional<fs::path> {
         fs::create_directory(root_ / "ro");
         if (!read_only_bind(root_ / "ro", why)) return std::nullopt;
         return root_ / "ro";
       },
       "it is not writable (Read-only file system)"},
      {"a full file system",
       [&](std::string& why) -> std::optional<fs::path> {
         fs::create_directory(root_ / "full");
         // A 2 MiB tmpfs is filled with 64 KiB blocks until a write or flush fails, leaving no
         // room even for a small test file.
         if (!mount_or_explain("tmpfs", root_ / "full", "tmpfs", 0, "size=2m", why)) return std::nullopt;
         std::ofstream filler(root_ / "full" / "filler", std::ios::binary);
         const std::string block(64 * 1024, 'x');
         // The loop stops at the first failing write or flush; the stream closes when the lambda
         // returns.
         while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
         }
         return root_ / "full";
       },
       "its file system is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const auto folder = c.make(why);
    if (!folder) {
      // Printed instead of GTEST_SKIP so that one case that cannot be made here does not skip the
      // cases after it.
      std::cout << "[ SKIPPED  ] " << c.name << ": " << why << "\n";
      continue;
    }
    // Taken before the check, so the check must leave nothing behind, not even its test file, in a
    // folder it rejects.
    const auto before = listing(*folder);
    const auto checked = check_data_folder(folder->string());
    ASSERT_FALSE(checked.usable());
    // The problem is dereferenced only after usable() has been asserted false.
    EXPECT_NE(checked.problem->find(c.reason), std::string::npos) << *checked.problem;
    EXPECT_EQ(listing(*folder), before) << "nothing is left in a folder that cannot be used";
  }
}

TEST_F(DataFolderTest, AnUnreadableDatabaseIsSetAsideWithItsJournalAndAReadableOneStays) {
  const fs::path storage = root_ / "localstorage";
  fs::create_directories(storage);
  const std::string garbage = "this was overwritten by something else entirely";
  // The storage file holds text that is not a database, and its -wal journal must move with it.
  write_file(storage / kStorageFile, garbage);
  write_file(storage / (std::string(kStorageFile) + "-wal"), "wal of the bad file");
  // The length 20 keeps the embedded NUL, so the file begins with SQLite's 16-byte header string
  // and must be treated as readable.
  write_file(storage / "other.localstorage", std::string("SQLite format 3\0rest", 20));
  // An empty file is also left in place, as the message below states.
  write_file(storage / "empty.localstorage", "");

  // Given the folder that holds localstorage/, not localstorage/ itself; it returns the new paths
  // of the files it moved.
  const auto moved = set_aside_unreadable_storage(root_.string());
  ASSERT_EQ(moved.size(), 1u);
  const fs::path kept = moved[0];
  EXPECT_EQ(kept.parent_path(), storage);
  // The bad file stays in the same folder under its old name plus ".unreadable-" and a suffix, so
  // nothing is lost.
  EXPECT_TRUE(kept.filename().string().starts_with(std::string(kStorageFile) + ".unreadable-")) << kept;
  EXPECT_EQ(read_file(kept), garbage) << "the bad file is kept as it was";
  EXPECT_TRUE(fs::exists(kept.string() + "-wal")) << "its journal goes with it";
  EXPECT_FALSE(fs::exists(storage / kStorageFile));
  EXPECT_FALSE(fs::exists(storage / (std::string(kStorageFile) + "-wal")));
  EXPECT_TRUE(fs::exists(storage / "other.localstorage"));
  EXPECT_TRUE(fs::exists(storage / "empty.localstorage")) << "an empty file is a new database";

  // A second pass moves nothing, since the set-aside name no longer matches the database name.
  EXPECT_TRUE(set_aside_unreadable_storage(root_.string()).empty()) << "nothing is left to set aside";
}

}  // namespace

TEST_F(DataFolderTest, AFolderThatFailsWhileRunningIsToldApartFromOneThatStillServes) {
  const fs::path folder = root_ / "data";
  ASSERT_TRUE(check_data_folder(folder.string()).usable());
  // The identity is taken while the folder is known to be good; later checks compare the folder
  // now at that path against it.
  const auto identity = shell::gtk::folder_identity(folder.string());
  ASSERT_TRUE(identity);
  EXPECT_EQ(shell::gtk::folder_problem_now(folder.string(), *identity), std::nullopt);
  EXPECT_TRUE(fs::is_empty(folder)) << "the check leaves nothing behind";

  fs::remove(folder);
  // The same path checked after removal must be reported as removed, not as missing or unwritable.
  EXPECT_EQ(shell::gtk::folder_problem_now(folder.string(), *identity), "it was removed");
  // Another folder by the same name is not the one the engine has open.
  fs::create_directory(root_ / "other");
  fs::create_directory(folder);
  fs::remove(root_ / "other");
  EXPECT_EQ(shell::gtk::folder_problem_now(folder.string(), *identity), "it was removed");
}

TEST_F(DataFolderTest, AReadOnlyFolderIsCopiedPrivatelyAndTheCopyGoesWithItsOwner) {
  const fs::path folder = root_ / "data";
  fs::create_directories(folder / "localstorage");
  write_file(folder / "localstorage" / kStorageFile, "stored zones");
  // The database is only readable by its owner, so the copy must give back owner write for the
  // engine.
  fs::permissions(folder / "localstorage" / kStorageFile, fs::perms::owner_read);
  write_file(root_ / "secret", "not ours to copy");
  // A link in the stored data that points outside the folder; the copy must not hold it.
  fs::create_symlink(root_ / "secret", folder / "localstorage" / "link");
  std::string why;
  // The read-only bind needs root and a mount namespace; without them the whole test is skipped.
  if (!read_only_bind(folder, why)) GTEST_SKIP() << why;

  std::string copy_path;
  {
    // The block scope ends the copy's owner before the checks below, which expect the copy to be
    // gone.
    auto made = shell::gtk::StorageCopy::make(folder.string(), "org.quillfern.test");
    ASSERT_TRUE(made) << made.error();
    const auto& copy = *made;
    copy_path = copy->path();
    // Copies go into a folder named for the identifier inside the user's runtime folder.
    EXPECT_EQ(fs::path(copy_path).parent_path(), root_ / "runtime" / "org.quillfern.test");
    EXPECT_EQ(fs::status(copy_path).permissions() & fs::perms::all, fs::perms::owner_all);
    const fs::path copied = fs::path(copy_path) / "localstorage" / kStorageFile;
    EXPECT_EQ(read_file(copied), "stored zones");
    EXPECT_NE(fs::status(copied).permissions() & fs::perms::owner_write, fs::perms::none) << "the engine writes it";
    // symlink_status, so a copied link would be found even if it dangled.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(copy_path) / "localstorage" / "link")));
  }
  EXPECT_FALSE(fs::exists(copy_path)) << "the copy outlived its owner";
  // Removing the copy must leave the original read-only data untouched.
  EXPECT_EQ(read_file(folder / "localstorage" / kStorageFile), "stored zones");

  write_file(root_ / "file", "x");
  // A plain file in place of the folder yields no copy at all.
  EXPECT_FALSE(shell::gtk::StorageCopy::make((root_ / "file").string(), "org.quillfern.test"))
      << "a file where the folder belongs holds no zones to copy";
}

namespace {

constexpr const char* kIdentifier = "org.quillfern.test";

// A private copy made by the real code in a process of its own, which either
// ends at once, removing nothing (as a killed program), or lives, holding
// its copy, until this goes.
class CopyOwner {
 public:
  // Forks a child that makes the copy and writes its path, ending in a newline, back through the
  // pipe; if the pipe cannot be made, no child is forked and the path stays empty.
  CopyOwner(const fs::path& data_folder, bool lives) {
    int from_child[2];
    if (::pipe(from_child) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(from_child[0]);
      auto made = shell::gtk::StorageCopy::make(data_folder.string(), kIdentifier);
      // An empty line stands for a failed copy, so path() is then empty.
      const std::string line = (made ? (*made)->path() : std::string()) + "\n";
      (void)!::write(from_child[1], line.data(), line.size());
      while (lives) ::pause();
      ::_exit(0);  // the copy's destructor never runs
    }
    ::close(from_child[1]);
    std::string line;
    char c = 0;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(from_child[0]);
    // Read byte by byte until the newline or until the child closes its end.
    path_ = line;
    // A copy that does not live is ended at once by SIGKILL, so it stays on disk as if its program
    // had been killed.
    if (!lives) finish();
  }
  ~CopyOwner() { finish(); }
  CopyOwner(const CopyOwner&) = delete;
  CopyOwner& operator=(const CopyOwner&) = delete;
  const fs::path& path() const { return path_; }

 private:
  // SIGKILL, then waitpid to reap the child; setting pid_ to -1 makes later calls, such as the
  // destructor's, do nothing.
  void finish() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  fs::path path_;
};

// Root reads every file; without these capabilities it reads them as their
// owner would, so that a file can be unreadable.
class AsFileOwner {
 public:
  // capget fills saved_ with the current sets; only the effective bits of DAC override and DAC
  // read-search are cleared, in the first word, where both capabilities fall; the destructor puts
  // saved_ back.
  AsFileOwner() {
    ::syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ::syscall(SYS_capset, &header_, lowered);
  }
  ~AsFileOwner() { ::syscall(SYS_capset, &header_, saved_); }
  AsFileOwner(const AsFileOwner&) = delete;
  AsFileOwner& operator=(const AsFileOwner&) = delete;

 private:
  // Version 3 carries the capability sets in two 32-bit data structs, hence the arrays of two.
  __user_cap_header_struct header_{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
  __user_cap_data_struct saved_[2] = {};
};

fs::path make_stored_zones(const fs::path& folder) {
  fs::create_directories(folder / "localstorage");
  write_file(folder / "localstorage" / kStorageFile, "stored zones");
  return folder;
}

// Keeps only names starting with "storage-copy-", so the parts of a copy can be counted apart from
// other files in a place.
std::vector<std::string> copies_in(const fs::path& place) {
  std::vector<std::string> copies = listing(place);
  std::erase_if(copies, [](const std::string& name) { return !name.starts_with("storage-copy-"); });
  std::erase(copies, "storage-copy.lock");
  return copies;
}

std::string data_directory_of(WebKitWebsiteDataManager* manager) {
  gchar* path = nullptr;
  // g_object_get hands back its own copy of the string, freed here with g_free; a null property
  // gives an empty text.
  g_object_get(manager, "base-data-directory", &path, nullptr);
  std::string text = path ? path : "";
  g_free(path);
  return text;
}

}  // namespace

TEST_F(DataFolderTest, AtStartOnlyCopiesThisUserLeftBehindInTheApplicationsFoldersAreRemoved) {
  const fs::path data = make_stored_zones(root_ / "data");
  // The two places where copies are made: the runtime folder, and the application's "-instance"
  // folder in the cache folder.
  const fs::path place = root_ / "runtime" / kIdentifier;
  const fs::path cache_place = root_ / "cache" / (std::string(kIdentifier) + "-instance");
  const fs::path stored = fs::path("localstorage") / kStorageFile;
  std::vector<std::unique_ptr<CopyOwner>> living;
  // Each call leaves a fresh copy on disk with no process holding it; the temporary CopyOwner has
  // already reaped its child.
  auto left_behind = [&] { return CopyOwner(data, false).path(); };
  // Renames a copy into a new place or name, creating the parent first; the new path is returned
  // for the row to check.
  auto moved = [](const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::rename(from, to);
    return to;
  };

  struct Row {
    const char* name;
    // What must go, or stay; nothing, with the reason, when it cannot be made here.
    std::function<std::vector<fs::path>(std::string& why)> make;
    bool removed;
  };
  // Declared before the rows so this program's own copy lives through the start below.
  std::unique_ptr<shell::gtk::StorageCopy> own;
  const std::vector<Row> rows = {
      {"a copy left behind", [&](std::string&) { return std::vector{left_behind()}; }, true},
      {"a copy left behind, named for a process that runs",
       [&](std::string&) {
         // Named for this test's own running pid, yet still removed, so a matching running pid
         // alone does not keep a copy.
         return std::vector{moved(left_behind(), place / ("storage-copy-" + std::to_string(getpid()) + "-Ab12Cd"))};
       },
       true},
      {"a copy left behind in the application's folder in the cache folder",
       [&](std::string&) {
         fs::create_directories(cache_place);
         fs::permissions(cache_place, fs::perms::owner_all);
         return std::vector{moved(left_behind(), cache_place / "storage-copy-12-Ca12Ch")};
       },
       true},
      {"what the engine wrote into a copy after its owner removed it",
       [&](std::string&) {
         // A bare copy with only a late journal in it, as the engine might leave after its owner
         // had removed the rest.
         fs::create_directories(place / "storage-copy-13-En61Ne" / "localstorage");
         write_file(place / "storage-copy-13-En61Ne" / "localstorage" / "journal", "late");
         return std::vector{place / "storage-copy-13-En61Ne"};
       },
       true},
      {"a copy in use",
       [&](std::string&) {
         // Living owners are kept in the vector until the test ends, so their copies are in use
         // during the start.
         living.push_back(std::make_unique<CopyOwner>(data, true));
         return std::vector{living.back()->path() / stored};
       },
       false},
      {"a copy in use, named for a process that does not run here",
       [&](std::string&) {
         living.push_back(std::make_unique<CopyOwner>(data, true));
         // Beyond the largest pid Linux gives: as one from another pid namespace.
         return std::vector{moved(living.back()->path(), place / "storage-copy-4194305-Ns14Pd") / stored};
       },
       false},
      {"this program's own copy",
       [&](std::string&) {
         auto made = shell::gtk::StorageCopy::make(data.string(), kIdentifier);
         if (!made) return std::vector<fs::path>{};
         own = std::move(*made);
         return std::vector{own->path() / stored};
       },
       false},
      {"a file named as a copy",
       [&](std::string&) {
         // A plain file with a copy's name must be left as it is.
         write_file(place / "storage-copy-14-Fi13Le", "a file");
         return std::vector{place / "storage-copy-14-Fi13Le"};
       },
       false},
      {"a symbolic link named as a copy, to a copy left behind",
       [&](std::string&) {
         const fs::path target = moved(left_behind(), root_ / "elsewhere" / "storage-copy-15-Ta12Rg");
         fs::create_directory_symlink(target, place / "storage-copy-15-Li12Nk");
         // Both the link and the copy it points to outside the place must stay: the clean-up may
         // not follow links.
         return std::vector{place / "storage-copy-15-Li12Nk", target / stored};
       },
       false},
      {"another user's copy left behind",
       [&](std::string& why) {
         // Only root can give files to another user; as anyone else the row is skipped with this
         // reason.
         if (geteuid() != 0) {
           why = "needs root to give a folder to another user";
           return std::vector<fs::path>{};
         }
         const fs::path copy = left_behind();
         // lchown changes links themselves rather than what they point to; the copy's own folder
         // is handed over after its contents.
         for (const auto& entry : fs::recursive_directory_iterator(copy))
           EXPECT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
         EXPECT_EQ(chown(copy.c_str(), 65534, 65534), 0);
         return std::vector{copy / stored};
       },
       false},
      {"names of another shape",
       [&](std::string&) {
         std::vector<fs::path> kept;
         // The removed names above are digits, a dash and six letters or digits; each of these
         // departs from that in one way and must stay.
         for (const char* name : {"storage-copy-16-Ab12Cde", "storage-copy-16-Ab12C", "storage-copy-x16-Ab12Cd",
                                  "storage-copy--Ab12Cd", "storage-copy-16", "a-storage-copy-16-Ab12Cd",
                                  "storage-copy-16-Ab.2Cd"})
           kept.push_back(moved(left_behind(), place / name) / stored);
         return kept;
       },
       false},
      {"a copy left behind in the shared temporary folder",
       [&](std::string&) {
         // Copies are not looked for in the shared temporary folder, so this one stays.
         return std::vector{moved(left_behind(), root_ / "tmp" / "storage-copy-17-Tm12Pp") / stored};
       },
       false},
  };
  std::vector<std::pair<const Row*, std::vector<fs::path>>> made;
  for (const auto& row : rows) {
    std::string why;
    auto paths = row.make(why);
    // A row that returns nothing is skipped; nothing without a reason means the row failed to make
    // its case, which is a test failure.
    if (paths.empty()) {
      std::cout << "[ SKIPPED  ] " << row.name << ": " << (why.empty() ? "could not be made" : why) << "\n";
      if (why.empty()) ADD_FAILURE() << row.name << " could not be made";
      continue;
    }
    // symlink_status, so links count as present without being followed.
    for (const auto& path : paths) ASSERT_TRUE(fs::exists(fs::symlink_status(path))) << row.name << ": " << path;
    made.emplace_back(&row, std::move(paths));
  }

  // A start whose folder needs no copy still removes what was left behind.
  std::vector<shell::StorageProblem> problems;
  // A usable folder needs no copy, yet making the data manager must still clear what was left
  // behind in both places.
  shell::gtk::PageStorage storage(check_data_folder((root_ / "usable").string()), kIdentifier,
                                  [&](const shell::StorageProblem& problem) { problems.push_back(problem); });
  auto manager = storage.make_data_manager();
  EXPECT_TRUE(problems.empty());

  // Every path of a row must be gone when the row says removed, and still present otherwise.
  for (const auto& [row, paths] : made) {
    for (const auto& path : paths)
      EXPECT_EQ(fs::exists(fs::symlink_status(path)), !row->removed)
          << row->name << ": " << path << (row->removed ? " was kept" : " was removed");
  }
}

TEST_F(DataFolderTest, StoredZonesThatCannotBeCopiedInFullAreSaidUnreadAndNoPartOfACopyIsUsed) {
  struct Row {
    const char* name;
    // Makes the situation in `base`, whose runtime and cache folders the
    // program uses; false, with the reason, when it cannot be made here.
    std::function<bool(const fs::path& base, std::string& why)> make;
    // Set for rows whose file only an unprivileged user cannot read.
    bool as_file_owner;  // root would read what the user cannot
    shell::StorageProblem::Kind kind;
    const char* not_read_because;  // for StoredNotRead
  };
  auto full = [&](const fs::path& folder, std::string& why) {
    // A 256 KiB owner-only tmpfs, filled with 16 KiB blocks until a write or flush fails.
    if (!mount_or_explain("tmpfs", folder, "tmpfs", 0, "size=256k,mode=0700", why)) return false;
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(16 * 1024, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
    return true;
  };
  using Kind = shell::StorageProblem::Kind;
  const std::vector<Row> rows = {
      {"an unreadable database",
       [&](const fs::path& base, std::string&) {
         // Permissions none stop the user from reading the database, so it cannot be copied; root
         // would still read it without AsFileOwner.
         fs::permissions(base / "data" / "localstorage" / kStorageFile, fs::perms::none);
         return true;
       },
       true, Kind::StoredNotRead,
       "localstorage/quillfern_localhost_0.localstorage could not be copied: Permission denied"},
      {"a full runtime folder: the copy is made in the cache folder",
       [&](const fs::path& base, std::string& why) { return full(base / "runtime", why); }, false,
       Kind::ChangesNotKept, ""},
      {"full runtime and cache folders",
       [&](const fs::path& base, std::string& why) {
         fs::create_directories(base / "cache");
         return full(base / "runtime", why) && full(base / "cache", why);
       },
       false, Kind::StoredNotRead, "No space left on device"},
  };
  int index = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own base folder, so no row's copies or full mounts reach another.
    const fs::path base = root_ / ("case-" + std::to_string(index++));
    make_stored_zones(base / "data");
    fs::create_directories(base / "runtime");
    fs::permissions(base / "runtime", fs::perms::owner_all);
    // Per-row runtime and cache folders; TearDown puts the original values back from saved_env_.
    setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
    std::string why;
    if (!row.make(base, why)) {
      std::cout << "[ SKIPPED  ] " << row.name << ": " << why << "\n";
      continue;
    }
    const auto before = read_file(base / "data" / "localstorage" / kStorageFile);
    std::vector<shell::StorageProblem> problems;
    // The folder is given as unusable with this problem, which forces a copy; the same reason must
    // come back in the problem report.
    shell::gtk::PageStorage storage({.path = (base / "data").string(), .problem = "it is not writable"}, kIdentifier,
                                    [&](const shell::StorageProblem& problem) { problems.push_back(problem); });
    GObjectPtr<WebKitWebsiteDataManager> manager;
    {
      std::optional<AsFileOwner> as_owner;
      // Capabilities are dropped only as root and only in this scope, around the call that copies,
      // and come back when it ends.
      if (row.as_file_owner && geteuid() == 0) as_owner.emplace();
      if (row.as_file_owner) {
        // Confirms the database really is unreadable here before the program is asked to copy it.
        ASSERT_LT(::open((base / "data" / "localstorage" / kStorageFile).c_str(), O_RDONLY | O_CLOEXEC), 0)
            << "the database is still readable here";
      }
      manager = storage.make_data_manager();
    }
    // Exactly one problem is reported for each row, whether the copy fell back to the cache folder
    // or could not be made.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, row.kind);
    EXPECT_EQ(problems[0].reason, "it is not writable");
    const fs::path runtime_place = base / "runtime" / kIdentifier;
    const fs::path cache_place = base / "cache" / (std::string(kIdentifier) + "-instance");
    if (row.kind == Kind::StoredNotRead) {
      EXPECT_NE(problems[0].not_read_because.find(row.not_read_because), std::string::npos)
          << problems[0].not_read_because;
      // An ephemeral data manager means no copy was used at all, not even a partial one.
      EXPECT_TRUE(webkit_website_data_manager_is_ephemeral(manager.get())) << "a copy lacking files was used";
      EXPECT_EQ(copies_in(runtime_place), std::vector<std::string>{}) << "a part of a copy was left";
      EXPECT_EQ(copies_in(cache_place), std::vector<std::string>{}) << "a part of a copy was left";
    } else {
      // Otherwise the manager's base data folder is the copy, which must sit in the owner-only
      // cache place and hold the stored data.
      const fs::path copy = data_directory_of(manager.get());
      EXPECT_EQ(copy.parent_path(), cache_place);
      EXPECT_EQ(fs::status(cache_place).permissions() & fs::perms::all, fs::perms::owner_all);
      EXPECT_EQ(read_file(copy / "localstorage" / kStorageFile), "stored zones");
      EXPECT_EQ(copies_in(runtime_place), std::vector<std::string>{}) << "a part of a copy was left";
    }
    // However the copy went, the original database is unchanged.
    EXPECT_EQ(read_file(base / "data" / "localstorage" / kStorageFile), before);
  }
}

namespace {

// How often GLib's own worker thread, where GIO's file monitors poll for
// missing paths, has woken so far.
long gio_worker_wakeups() {
  // Looks for the thread named "gmain" and reads its voluntary context switches, a count of the
  // times it slept and woke; -1 when no such thread exists.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (read_file(task.path() / "comm") != "gmain\n") continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

}  // namespace

TEST_F(DataFolderTest, AFolderWhoseContentsGoWhileRunningIsSaidOnceAndNothingPollsForThemAfter) {
  const fs::path folder = make_stored_zones(root_ / "data");
  std::vector<std::string> problems;
  shell::gtk::StorageWatch watch(folder.string(), [&](const std::string& problem) { problems.push_back(problem); });
  // A first check while the folder still holds the engine's files must report nothing.
  watch.check();
  ASSERT_EQ(problems, std::vector<std::string>{}) << "the folder serves";

  // `rm -rf <folder>/*`: the folder stays, the engine's files go.
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  // Runs the main loop until the watch reports, or until pump_until's own limit.
  ASSERT_TRUE(bridge_support::pump_until([&] { return !problems.empty(); })) << "the removal went unsaid";
  EXPECT_EQ(problems, std::vector<std::string>{"its contents were removed"});

  // GIO looks for a watched folder that is missing every 4 s (on whole
  // seconds), and looks once more after the watch on it has ended: from then
  // on nothing may wake for it.
  const auto wait = [](std::chrono::milliseconds span) { bridge_support::pump_until([] { return false; }, span); };
  // 5.5 s lets a poll and the last look after the watch ended pass before counting starts.
  wait(std::chrono::milliseconds(5500));
  const long before = gio_worker_wakeups();
  ASSERT_GE(before, 0) << "no GLib worker thread";
  // 4.5 s is longer than one poll period, so any polling still going on would add a wakeup.
  wait(std::chrono::milliseconds(4500));
  EXPECT_EQ(gio_worker_wakeups(), before) << "something still polls for the removed folder";
  // Still one report: the removal is said once and not repeated.
  EXPECT_EQ(problems.size(), 1u);
}
