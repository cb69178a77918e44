# The compiled-in pages are checked against the files they were made from,
# and the generator is run on folders of the test's own.
if(TARGET assets_test)
  target_compile_definitions(assets_test PRIVATE
    QUILLFERN_UI_DIR="${PROJECT_SOURCE_DIR}/ui"
    EMBED_ASSETS_TOOL="$<TARGET_FILE:embed_assets>")
  target_link_libraries(assets_test PRIVATE asset_generation PkgConfig::BROTLI)
  add_dependencies(assets_test embed_assets)
endif()
