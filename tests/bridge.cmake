# The page bridge test reads input shapes (XShape, in libXext) and runs a
# second time under another window manager: stacking and focus are the window
# manager's decisions, and managers differ in them.
if(TARGET page_bridge_test)
  pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
  target_link_libraries(page_bridge_test PRIVATE PkgConfig::XEXT)
  add_test(NAME shell.page_bridge_test.metacity
           COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-session" --wm metacity -- $<TARGET_FILE:page_bridge_test>)
  set_tests_properties(shell.page_bridge_test.metacity PROPERTIES LABELS shell)
endif()
