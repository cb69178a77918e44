# The hot-key test types its keys through the XTest extension.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
if(TARGET x11_hotkeys_test)
  target_link_libraries(x11_hotkeys_test PRIVATE PkgConfig::XTST)
endif()
