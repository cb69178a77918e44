# The built program driven as a user drives it, once per window manager, each
# run in its own X server, D-Bus bus and compositing manager.
pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
add_executable(x_probe "${CMAKE_CURRENT_SOURCE_DIR}/e2e/x_probe.cpp")
target_link_libraries(x_probe PRIVATE PkgConfig::X11 PkgConfig::XEXT)

foreach(wm IN ITEMS openbox metacity)
  add_test(NAME e2e.${wm}
           COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-session" --wm ${wm} --
                   python3 "${CMAKE_CURRENT_SOURCE_DIR}/e2e/run.py")
  set_tests_properties(e2e.${wm} PROPERTIES
    LABELS e2e
    RUN_SERIAL TRUE
    TIMEOUT 600
    ENVIRONMENT "QUILLFERN_BINARY=$<TARGET_FILE:quillfern>;QUILLFERN_TRAY_HOST=$<TARGET_FILE:tray_host>;QUILLFERN_X_PROBE=$<TARGET_FILE:x_probe>")
endforeach()
