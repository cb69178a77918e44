#include "page_storage.h"

#include "storage_copy.h"
#include "storage_watch.h"

namespace shell::gtk {
namespace {

std::string display_name(const std::string& path) {
  GCharPtr name(g_filename_display_name(path.c_str()));
  return name.get();
}

GObjectPtr<WebKitWebsiteDataManager> data_manager_on(const std::string& data, const std::string& cache) {
  return GObjectPtr<WebKitWebsiteDataManager>(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
                   cache.c_str(), nullptr)));
}

}  // namespace

PageStorage::PageStorage(DataFolder folder, std::string identifier, Report report)
    : folder_(std::move(folder)), identifier_(std::move(identifier)), report_(std::move(report)) {}

PageStorage::~PageStorage() = default;

GObjectPtr<WebKitWebsiteDataManager> PageStorage::make_data_manager() {
  using Kind = shell::StorageProblem::Kind;
  // At every start, whether or not this one needs a copy: what an earlier
  // run left behind is not left for good.
  remove_abandoned_storage_copies(identifier_);
  if (!folder_.usable()) return data_manager_beside_folder();
  for (const auto& moved : set_aside_unreadable_storage(folder_.path)) {
    report_(shell::StorageProblem{.kind = Kind::SetAside,
                                  .folder = display_name(folder_.path),
                                  .reason = {},
                                  .set_aside_as = display_name(moved),
                                  .not_read_because = {}});
  }
  watch_ = std::make_unique<StorageWatch>(folder_.path,
                                          [this](const std::string& problem) { report(Kind::ChangesNotKept, problem); });
  // A cache path the engine cannot use would send its files elsewhere (a
  // folder in the working directory); the checked data folder can hold it.
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + identifier_;
  if (!g_utf8_validate(cache.data(), static_cast<gssize>(cache.size()), nullptr)) cache = folder_.path + "/cache";
  return data_manager_on(folder_.path, cache);
}

// Given a path it cannot use, the engine would put its files elsewhere;
// given none, it would never read what is stored in the folder. Nothing is
// written to the folder either way.
GObjectPtr<WebKitWebsiteDataManager> PageStorage::data_manager_beside_folder() {
  using Kind = shell::StorageProblem::Kind;
  auto in_memory = [] { return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral()); };
  if (!folder_identity(folder_.path)) {
    report(Kind::NothingKept, *folder_.problem);
    return in_memory();
  }
  auto copy = StorageCopy::make(folder_.path, identifier_);
  if (!copy) {
    report_(shell::StorageProblem{.kind = Kind::StoredNotRead,
                                  .folder = display_name(folder_.path),
                                  .reason = *folder_.problem,
                                  .set_aside_as = {},
                                  .not_read_because = copy.error()});
    return in_memory();
  }
  copy_ = std::move(*copy);
  report(Kind::ChangesNotKept, *folder_.problem);
  return data_manager_on(copy_->path(), copy_->path() + "/cache");
}

void PageStorage::check_before_change() {
  if (watch_) watch_->check_soon();
}

void PageStorage::report(shell::StorageProblem::Kind kind, const std::string& reason) {
  report_(shell::StorageProblem{.kind = kind,
                                .folder = display_name(folder_.path),
                                .reason = reason,
                                .set_aside_as = {},
                                .not_read_because = {}});
}

}  // namespace shell::gtk
