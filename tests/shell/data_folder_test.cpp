#include "data_folder.h"
#include "storage_copy.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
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
using shell::gtk::set_aside_unreadable_storage;

constexpr const char* kStorageFile = "quillfern_localhost_0.localstorage";

// Bind mounts and tmpfs need root and a mount namespace of our own, so that
// nothing outlives the test; both are found out once.
std::optional<std::string> why_no_mounts() {
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    if (geteuid() != 0) return "needs root for bind mounts and tmpfs";
    if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("cannot make mounts private: ") + std::strerror(errno);
    return std::nullopt;
  }();
  return reason;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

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
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    fs::remove_all(root_);
  }

  // Mounts or skips; returns false when the case cannot be made here.
  bool mount_or_explain(const char* source, const fs::path& target, const char* type, unsigned long flags,
                        const char* options, std::string& why) {
    if (auto reason = why_no_mounts()) {
      why = *reason;
      return false;
    }
    if (::mount(source, target.c_str(), type, flags, options) != 0) {
      why = std::string("mount failed: ") + std::strerror(errno);
      return false;
    }
    mounts_.push_back(target);
    return true;
  }

  bool read_only_bind(const fs::path& folder, std::string& why) {
    return mount_or_explain(folder.c_str(), folder, nullptr, MS_BIND, nullptr, why) &&
           mount_or_explain(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr, why);
  }

  fs::path root_;
  std::vector<fs::path> mounts_;
};

TEST_F(DataFolderTest, AUsableFolderIsMadePrivateWhenMissing) {
  const fs::path folder = root_ / "share" / "org.quillfern.desktop";
  auto checked = check_data_folder(folder.string());
  EXPECT_TRUE(checked.usable()) << *checked.problem;
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(folder)) << "the write test leaves nothing behind";
}

TEST_F(DataFolderTest, FoldersWhereZonesCannotBeKeptAreReportedWithTheReason) {
  struct Case {
    const char* name;
    // Makes the situation; returns the folder to check, or nothing with the
    // reason in `why` when it cannot be made here.
    std::function<std::optional<fs::path>(std::string& why)> make;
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
         if (geteuid() != 0) chmod((root_ / "home").c_str(), 0500);
         else if (!read_only_bind(root_ / "home", why)) return std::nullopt;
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
         if (!mount_or_explain("tmpfs", root_ / "full", "tmpfs", 0, "size=2m", why)) return std::nullopt;
         std::ofstream filler(root_ / "full" / "filler", std::ios::binary);
         const std::string block(64 * 1024, 'x');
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
      std::cout << "[ SKIPPED  ] " << c.name << ": " << why << "\n";
      continue;
    }
    const auto before = listing(*folder);
    const auto checked = check_data_folder(folder->string());
    ASSERT_FALSE(checked.usable());
    EXPECT_NE(checked.problem->find(c.reason), std::string::npos) << *checked.problem;
    EXPECT_EQ(listing(*folder), before) << "nothing is left in a folder that cannot be used";
  }
}

TEST_F(DataFolderTest, AnUnreadableDatabaseIsSetAsideWithItsJournalAndAReadableOneStays) {
  const fs::path storage = root_ / "localstorage";
  fs::create_directories(storage);
  const std::string garbage = "this was overwritten by something else entirely";
  write_file(storage / kStorageFile, garbage);
  write_file(storage / (std::string(kStorageFile) + "-wal"), "wal of the bad file");
  write_file(storage / "other.localstorage", std::string("SQLite format 3\0rest", 20));
  write_file(storage / "empty.localstorage", "");

  const auto moved = set_aside_unreadable_storage(root_.string());
  ASSERT_EQ(moved.size(), 1u);
  const fs::path kept = moved[0];
  EXPECT_EQ(kept.parent_path(), storage);
  EXPECT_TRUE(kept.filename().string().starts_with(std::string(kStorageFile) + ".unreadable-")) << kept;
  EXPECT_EQ(read_file(kept), garbage) << "the bad file is kept as it was";
  EXPECT_TRUE(fs::exists(kept.string() + "-wal")) << "its journal goes with it";
  EXPECT_FALSE(fs::exists(storage / kStorageFile));
  EXPECT_FALSE(fs::exists(storage / (std::string(kStorageFile) + "-wal")));
  EXPECT_TRUE(fs::exists(storage / "other.localstorage"));
  EXPECT_TRUE(fs::exists(storage / "empty.localstorage")) << "an empty file is a new database";

  EXPECT_TRUE(set_aside_unreadable_storage(root_.string()).empty()) << "nothing is left to set aside";
}

}  // namespace

TEST_F(DataFolderTest, AFolderThatFailsWhileRunningIsToldApartFromOneThatStillServes) {
  const fs::path folder = root_ / "data";
  ASSERT_TRUE(check_data_folder(folder.string()).usable());
  const auto identity = shell::gtk::folder_identity(folder.string());
  ASSERT_TRUE(identity);
  EXPECT_EQ(shell::gtk::folder_problem_now(folder.string(), *identity), std::nullopt);
  EXPECT_TRUE(fs::is_empty(folder)) << "the check leaves nothing behind";

  fs::remove(folder);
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
  fs::permissions(folder / "localstorage" / kStorageFile, fs::perms::owner_read);
  write_file(root_ / "secret", "not ours to copy");
  fs::create_symlink(root_ / "secret", folder / "localstorage" / "link");
  std::string why;
  if (!read_only_bind(folder, why)) GTEST_SKIP() << why;

  std::string copy_path;
  {
    auto copy = shell::gtk::StorageCopy::make(folder.string(), "org.quillfern.test");
    ASSERT_TRUE(copy);
    copy_path = copy->path();
    EXPECT_EQ(fs::status(copy_path).permissions() & fs::perms::all, fs::perms::owner_all);
    const fs::path copied = fs::path(copy_path) / "localstorage" / kStorageFile;
    EXPECT_EQ(read_file(copied), "stored zones");
    EXPECT_NE(fs::status(copied).permissions() & fs::perms::owner_write, fs::perms::none) << "the engine writes it";
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(copy_path) / "localstorage" / "link")));
  }
  EXPECT_FALSE(fs::exists(copy_path)) << "the copy outlived its owner";
  EXPECT_EQ(read_file(folder / "localstorage" / kStorageFile), "stored zones");

  write_file(root_ / "file", "x");
  EXPECT_EQ(shell::gtk::StorageCopy::make((root_ / "file").string(), "org.quillfern.test"), nullptr)
      << "a file where the folder belongs holds no zones to copy";
}
