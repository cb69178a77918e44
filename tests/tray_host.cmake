# A stand-in desktop tray (StatusNotifierWatcher + host) driven over stdin,
# for the tray tests and the end-to-end tests.
file(GLOB tray_host_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tray_host/*.cpp")
add_executable(tray_host ${tray_host_sources})
target_include_directories(tray_host PRIVATE "${PROJECT_SOURCE_DIR}/src/shell/gtk")
target_link_libraries(tray_host PRIVATE PkgConfig::GIO)

if(TARGET sni_tray_test)
  target_compile_definitions(sni_tray_test PRIVATE QUILLFERN_TRAY_HOST="$<TARGET_FILE:tray_host>")
  target_include_directories(sni_tray_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tray_host")
  add_dependencies(sni_tray_test tray_host)
endif()
