/*
 * Each read asks the collection and encodes its answer with the codec of the record type; no
 * result is kept here between calls.
 */
#include "web/stored_back_tests.h"

#include "web/json/json.h"

namespace wren::quarry::web {

json::Json StoredBackTests::getBackTests(int32_t page, int32_t pageSize) {
  return json::list(collection_.getBackTests(page, pageSize), json::codecOf<db::BackTest>());
}

json::Json StoredBackTests::getBackTestRun(const std::string& ident, const std::string& sortBy, int32_t page,
                                           int32_t pageSize) {
  return json::codecOf<dto::BackTestRunResponse>().write(collection_.getBackTestRun(ident, sortBy, page, pageSize));
}

// Each run becomes a JSON value of its own, in the collection's order, rather than an element of
// one list; no runs give an empty vector.
std::vector<json::Json> StoredBackTests::exportBackTestRun(const std::string& ident) {
  std::vector<json::Json> runs;
  for (const db::BackTestRun& run : collection_.exportBackTestRun(ident)) {
    runs.push_back(json::codecOf<db::BackTestRun>().write(run));
  }
  return runs;
}

std::vector<std::string> StoredBackTests::getBackTestResult(const std::string& ident, int64_t position, int64_t len) {
  // The records are freed before the text is sent.
  return json::writeRecordPieces(collection_.getBackTestResult(ident, position, len));
}

}  // namespace wren::quarry::web
