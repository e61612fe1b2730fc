# The web UI's chart library: lightweight-charts' self-contained build,
# installed by `npm ci` (scripts/setup) under node_modules, is copied to
# public/vendor/ so that it is served and embedded with the other public
# files. The copy happens when CMake configures, and again whenever the
# installed file changes (configure_file tracks its input), so the file is
# in place before anything lists the public folder. It keeps the licence
# notice that heads it; the licence itself goes beside it, and the pages'
# footer carries the attribution with a link to both.
set(QUARRY_UI_CHARTS_NAME lightweight-charts.standalone.production.js)
set(QUARRY_UI_CHARTS_SOURCE
  ${CMAKE_SOURCE_DIR}/node_modules/lightweight-charts/dist/${QUARRY_UI_CHARTS_NAME})
set(QUARRY_UI_CHARTS_FILE ${CMAKE_SOURCE_DIR}/public/vendor/${QUARRY_UI_CHARTS_NAME})
set(QUARRY_UI_CHARTS_LICENCE ${CMAKE_SOURCE_DIR}/node_modules/lightweight-charts/LICENSE)

if(EXISTS ${QUARRY_UI_CHARTS_SOURCE})
  configure_file(${QUARRY_UI_CHARTS_SOURCE} ${QUARRY_UI_CHARTS_FILE} COPYONLY)
  configure_file(${QUARRY_UI_CHARTS_LICENCE}
    ${CMAKE_SOURCE_DIR}/public/vendor/lightweight-charts.LICENSE.txt COPYONLY)
else()
  message(WARNING
    "node_modules/lightweight-charts is missing: run `npm ci` (scripts/setup does); "
    "until then the back-test detail page has no charts")
endif()
