# A second process for the single-instance tests: real processes racing for
# the lock, handing over, and being killed.
add_executable(instance_probe "${CMAKE_CURRENT_SOURCE_DIR}/instance_probe/instance_probe.cpp")
target_include_directories(instance_probe PRIVATE "${PROJECT_SOURCE_DIR}/src/shell/gtk")
target_link_libraries(instance_probe PRIVATE shell_gtk PkgConfig::GIO)
if(TARGET single_instance_test)
  add_dependencies(single_instance_test instance_probe)
  target_compile_definitions(single_instance_test PRIVATE INSTANCE_PROBE="$<TARGET_FILE:instance_probe>")
endif()
