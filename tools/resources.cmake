# The Windows program file's resources (icon group, version block, manifest),
# compiled to a .res that a Windows link step would take. On Linux nothing
# links it; building it keeps the resource script honest, and a test reads
# the result back.
find_program(QUILLFERN_WINDRES x86_64-w64-mingw32-windres)
find_program(QUILLFERN_CPP cpp)
if(QUILLFERN_WINDRES AND QUILLFERN_CPP)
  set(quillfern_res "${CMAKE_BINARY_DIR}/resources/quillfern.res")
  add_custom_command(
    OUTPUT "${quillfern_res}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/resources"
    # windres only finds a preprocessor by itself when the MinGW gcc is there.
    COMMAND "${QUILLFERN_WINDRES}" "--preprocessor=${QUILLFERN_CPP}"
            "--include-dir=${PROJECT_SOURCE_DIR}"
            -i "${PROJECT_SOURCE_DIR}/resources/quillfern.rc" -O res -o "${quillfern_res}"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    DEPENDS "${PROJECT_SOURCE_DIR}/resources/quillfern.rc"
            "${PROJECT_SOURCE_DIR}/resources/quillfern.manifest"
            "${PROJECT_SOURCE_DIR}/icons/icon.ico"
    COMMENT "Compiling the program file's resources"
    VERBATIM)
  add_custom_target(quillfern_resources ALL DEPENDS "${quillfern_res}")
else()
  message(STATUS "x86_64-w64-mingw32-windres or cpp not found: the Windows resources are not built")
endif()
