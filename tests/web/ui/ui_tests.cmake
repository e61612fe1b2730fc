# The web UI's tests, on Node's test runner: the pure modules' unit tests,
# the pages in chromium against a stubbed API, and the pages end to end
# through the real program.
find_program(QUARRY_NODE node)
if(NOT QUARRY_NODE)
  message(WARNING "node is not installed: the web UI's tests are not registered (scripts/setup installs it)")
  return()
endif()

set(QUARRY_UI_TESTS ${CMAKE_CURRENT_LIST_DIR})
set(QUARRY_UI_SHOTS ${CMAKE_BINARY_DIR}/ui-screenshots)

add_test(NAME ui_unit COMMAND ${QUARRY_NODE} --test ${QUARRY_UI_TESTS}/unit/
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(ui_unit PROPERTIES LABELS ui TIMEOUT 60)
