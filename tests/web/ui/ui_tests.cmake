# The web UI's tests, on Node's test runner: the pure modules' unit tests,
# the pages in chromium against a stubbed API, and the pages end to end
# through the real program.
find_program(QUARRY_NODE node)
if(NOT QUARRY_NODE)
  message(FATAL_ERROR "node is not installed: the web UI's tests cannot run (scripts/setup installs it)")
endif()

set(QUARRY_UI_TESTS ${CMAKE_CURRENT_LIST_DIR})
set(QUARRY_UI_SHOTS ${CMAKE_BINARY_DIR}/ui-screenshots)

add_test(NAME ui_unit COMMAND ${QUARRY_NODE} --test ${QUARRY_UI_TESTS}/unit/
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(ui_unit PROPERTIES LABELS ui TIMEOUT 60)

add_test(NAME ui_browser_stubbed COMMAND ${QUARRY_NODE} --test ${QUARRY_UI_TESTS}/browser/stubbed.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(ui_browser_stubbed PROPERTIES
  LABELS "ui;browser;slow" TIMEOUT 300
  ENVIRONMENT "QUARRY_UI_SCREENSHOTS=${QUARRY_UI_SHOTS}/stubbed")

# End to end: the program and the fake strategy program of this build. A
# test that does not reach them, or a route of theirs, fails.
set(QUARRY_UI_E2E_ENV
  "QUARRY_UI_SCREENSHOTS=${QUARRY_UI_SHOTS}/end-to-end"
  "QUARRY_PROGRAM=$<TARGET_FILE:quillharbor>"
  "QUARRY_FAKE_STRATEGY=$<TARGET_FILE:quarry_fake_strategy>")
add_test(NAME ui_browser_end_to_end COMMAND ${QUARRY_NODE} --test ${QUARRY_UI_TESTS}/browser/end-to-end.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(ui_browser_end_to_end PROPERTIES
  LABELS "ui;browser;slow" TIMEOUT 300 RESOURCE_LOCK port8080
  ENVIRONMENT "${QUARRY_UI_E2E_ENV}")

# The README's steps after scripts/run, through the form: scripts/start-sample
# starts the sample strategy service of this build and the program.
set(QUARRY_UI_SAMPLE_ENV
  "QUARRY_UI_SCREENSHOTS=${QUARRY_UI_SHOTS}/sample-run"
  "QUARRY_BUILD_DIR=${CMAKE_BINARY_DIR}"
  "QUARRY_PROGRAM=$<TARGET_FILE:quillharbor>")
add_test(NAME ui_browser_sample_run COMMAND ${QUARRY_NODE} --test ${QUARRY_UI_TESTS}/browser/sample-run.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(ui_browser_sample_run PROPERTIES
  LABELS "ui;browser;slow" TIMEOUT 300 RESOURCE_LOCK port8080
  ENVIRONMENT "${QUARRY_UI_SAMPLE_ENV}")

# A page of another origin posting to the program.
add_test(NAME ui_browser_foreign_page COMMAND ${QUARRY_NODE} --test ${QUARRY_UI_TESTS}/browser/foreign-page.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(ui_browser_foreign_page PROPERTIES
  LABELS "ui;browser" TIMEOUT 180 RESOURCE_LOCK port8080
  ENVIRONMENT "QUARRY_PROGRAM=$<TARGET_FILE:quillharbor>")
