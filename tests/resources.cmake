# resources_test reads the compiled .res back; without windres it skips.
if(TARGET resources_test AND TARGET quillfern_resources)
  target_compile_definitions(resources_test PRIVATE QUILLFERN_RES="${CMAKE_BINARY_DIR}/resources/quillfern.res")
  add_dependencies(resources_test quillfern_resources)
endif()
