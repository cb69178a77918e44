# Page tests: the ui/ pages in headless chromium with a scripted page bridge.
add_test(NAME pages COMMAND ${PROJECT_SOURCE_DIR}/tests/pages/run)
# Chromium is heavy: alone, it never starves the desktop tests of CPU.
set_tests_properties(pages PROPERTIES LABELS pages TIMEOUT 900 RUN_SERIAL TRUE)
