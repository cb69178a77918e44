/*
 * Counts stored zones by reading the engine's local-storage SQLite file, and watches that file's
 * folder with inotify so the driver learns of writes without polling the database.
 */
#include "local_storage.h"

#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>


namespace bench {

std::optional<int> stored_zone_count(const std::string& database) {
  sqlite3* db = nullptr;
  // Opened read-only through a URI, so this second reader never writes to the database the program
  // owns.
  const std::string uri = "file:" + database + "?mode=ro";
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    // The handle is closed even when opening failed, since sqlite3_open_v2 can allocate one
    // anyway.
    sqlite3_close(db);
    return std::nullopt;
  }
  std::optional<int> count;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT value FROM ItemTable WHERE key = 'zones'", -1, &statement, nullptr) ==
      SQLITE_OK) {
    if (sqlite3_step(statement) == SQLITE_ROW) {
      // The engine stores values as UTF-16LE; every zone is one '{'.
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 0));
      const int size = sqlite3_column_bytes(statement, 0);
      int zones = 0;
      // Steps two bytes at a time, so an odd last byte is skipped; a stored [{},{}] has two '{'
      // code units and counts 2.
      for (int i = 0; i + 1 < size; i += 2)
        if (bytes[i] == '{' && bytes[i + 1] == 0) ++zones;
      // A row with no braces counts 0; no row at all leaves nullopt.
      count = zones;
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return count;
}

FolderWatch::FolderWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_) inotify_add_watch(fd_.get(), folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO);
}

bool FolderWatch::drain() {
  if (!fd_) return false;
  alignas(inotify_event) char buffer[4096];
  bool any = false;
  while (::read(fd_.get(), buffer, sizeof buffer) > 0) any = true;
  return any;
}

}  // namespace bench
