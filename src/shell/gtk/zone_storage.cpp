/*
 * Chooses where the web engine keeps the zones and reports each case where they cannot be kept.
 * make_data_manager picks one of three stores: the data folder itself when it is usable, a
 * StorageCopy of it when it is not, or an in-memory manager when no copy can be made. Each path
 * that loses changes writes to stderr and passes a headline and details to tell_. When the folder
 * is used directly, a StorageWatch later reports failures through report_changes_not_kept, and
 * zones_may_change asks it to check before pages store a change.
 */
#include "zone_storage.h"

#include <cstdio>

#include "storage_copy.h"
#include "storage_watch.h"

namespace shell::gtk {
namespace {

// Paths need not be UTF-8; GLib turns them into displayable text for the messages, and GCharPtr
// frees its buffer.
std::string display_name(const std::string& path) {
  GCharPtr name(g_filename_display_name(path.c_str()));
  return name.get();
}

// Builds a manager whose stored data and cache live under the two directories given.
GObjectPtr<WebKitWebsiteDataManager> data_manager_on(const std::string& data, const std::string& cache) {
  return GObjectPtr<WebKitWebsiteDataManager>(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
                   cache.c_str(), nullptr)));
}

}  // namespace

ZoneStorage::ZoneStorage(DataFolder folder, std::string identifier, Tell tell)
    : folder_(std::move(folder)), identifier_(std::move(identifier)), tell_(std::move(tell)) {}

ZoneStorage::~ZoneStorage() = default;

GObjectPtr<WebKitWebsiteDataManager> ZoneStorage::make_data_manager() {
  if (!folder_.usable()) {
    // Given a path it cannot use, the engine would put its files elsewhere;
    // given none, it would never read the zones stored in the folder.
    copy_ = StorageCopy::make(folder_.path, identifier_);
    // With no copy, zones drawn now last only in memory for this run.
    if (!copy_) {
      report_nothing_kept();
      return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
    }
    report_changes_not_kept(*folder_.problem);
    return data_manager_on(copy_->path(), copy_->path() + "/cache");
  }
  // Each unreadable database set aside is logged and shown before the engine opens the folder,
  // which then starts with no zones.
  for (const auto& moved : set_aside_unreadable_storage(folder_.path)) {
    const std::string where = display_name(moved);
    std::fprintf(stderr, "Quillfern could not read its stored zones and set the database aside as %s\n", where.c_str());
    tell_("Stored zones could not be read", "The database that held them was unreadable. It has been kept as " +
                                                where + " and Quillfern starts with no zones.");
  }
  std::fflush(stderr);
  // watch_ is the last member, so it is destroyed first, before the tell_ and folder_ that its
  // callback uses.
  watch_ = std::make_unique<StorageWatch>(folder_.path,
                                          [this](const std::string& problem) { report_changes_not_kept(problem); });
  // A cache path the engine cannot use would send its files elsewhere (a
  // folder in the working directory); the checked data folder can hold it.
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + identifier_;
  if (!g_utf8_validate(cache.data(), static_cast<gssize>(cache.size()), nullptr)) cache = folder_.path + "/cache";
  return data_manager_on(folder_.path, cache);
}

// Only the direct-folder path has a watch; with a copy or in memory there is nothing further to
// check.
void ZoneStorage::zones_may_change() {
  if (watch_) watch_->check();
}

// Called at start for a copy and later by the watch, with the same wording in both cases.
void ZoneStorage::report_changes_not_kept(const std::string& problem) {
  const std::string where = display_name(folder_.path);
  std::fprintf(stderr,
               "Quillfern cannot keep zones in the data folder %s: %s; the zones stored before are shown; changes "
               "made now will not be kept\n",
               where.c_str(), problem.c_str());
  std::fflush(stderr);
  tell_("Changes to the zones will not be kept", "Quillfern cannot keep zones in its data folder " + where + ": " +
                                                     problem +
                                                     "; the zones stored before are shown; changes made now will "
                                                     "not be kept.");
}

void ZoneStorage::report_nothing_kept() {
  const std::string where = display_name(folder_.path);
  std::fprintf(stderr, "Quillfern cannot keep zones in the data folder %s: %s; zones drawn now are lost when it ends\n",
               where.c_str(), folder_.problem->c_str());
  std::fflush(stderr);
  tell_("Zones drawn now will not be kept", "Quillfern cannot keep zones in its data folder " + where + ": " +
                                                *folder_.problem + ". Zones drawn now last until Quillfern ends.");
}

}  // namespace shell::gtk
