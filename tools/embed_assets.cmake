# The compiled-in pages: a host tool turns every file of ui/ into constant
# data (brotli streams in a perfect-hash table, plus the overlay script's
# hash), and quillfern_assets holds the result.
if(NOT TARGET PkgConfig::GLIB)
  pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
endif()

# Shared by the generator and its unit tests.
add_library(asset_generation STATIC
  "${CMAKE_CURRENT_LIST_DIR}/script_hash.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/perfect_hash_layout.cpp")
# Only the header-only layout arithmetic of the shell's asset API is needed,
# so the tool does not wait for (or rebuild with) the shell library.
target_include_directories(asset_generation PUBLIC
  "${CMAKE_CURRENT_LIST_DIR}"
  "${PROJECT_SOURCE_DIR}/src/shell/include")
target_link_libraries(asset_generation PUBLIC PkgConfig::GLIB)

add_executable(embed_assets "${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp")
target_link_libraries(embed_assets PRIVATE asset_generation PkgConfig::BROTLI)

file(GLOB_RECURSE quillfern_ui_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/ui/*")
set(quillfern_assets_source "${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp")
add_custom_command(
  OUTPUT "${quillfern_assets_source}"
  COMMAND embed_assets "${PROJECT_SOURCE_DIR}/ui" "${quillfern_assets_source}" --script-hash overlay.js
  DEPENDS embed_assets ${quillfern_ui_files}
  COMMENT "Embedding the pages of ui/"
  VERBATIM)

add_library(quillfern_assets STATIC "${quillfern_assets_source}")
target_include_directories(quillfern_assets PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(quillfern_assets PUBLIC shell_api)
