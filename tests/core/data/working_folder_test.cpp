// The process-wide folders of the running system. They are made once per
// process from $HOME, so each check runs in a fresh child with its own HOME:
// the only tests that set HOME. Everything else takes a util::FileStore.
#include "core/data/working_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "util/errors.h"
#include "util/json.h"

namespace wren::quarry::core::data {
namespace {

namespace fs = std::filesystem;

struct Sample {
  int64_t openTime = 0;
  std::string note;
};

void to_json(nlohmann::json& j, const Sample& s) { j = {{"openTime", s.openTime}, {"note", s.note}}; }
void from_json(const nlohmann::json& j, Sample& s) {
  util::requireKnownMembers(j, {"openTime", "note"}, "Sample");
  j.at("openTime").get_to(s.openTime);
  j.at("note").get_to(s.note);
}

// Collects what went wrong in the child; the child's exit code carries it.
class Checks {
 public:
  void expect(bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ok_ = false;
    }
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = true;
};

// True when `action` throws E; any other exception, or none, is false.
template <typename E, typename F>
bool throws(F action) {
  try {
    action();
  } catch (const E&) {
    return true;
  } catch (const std::exception&) {
    return false;
  }
  return false;
}

bool startLinesHold(bool foldersExist) {
  test_support::TempFolder home("quarry-wf");
  if (foldersExist) {
    fs::create_directories(home.path() / ".quillharbor/app");
    fs::create_directories(home.path() / ".quillharbor/data");
  }
  setenv("HOME", home.path().c_str(), 1);
  test_support::LogCapture capture;
  Checks checks;
  const std::string app = WorkingFolder::APP_FOLDER();
  const std::string data = WorkingFolder::TMP_FOLDER();
  const std::vector<std::string> expected =
      foldersExist ? std::vector<std::string>{"APP Folder exists : " + app, "Temp Folder exists : " + data}
                   : std::vector<std::string>{"App folder created : true", "Temp folder created : true"};
  checks.expect(app == home.file(".quillharbor/app") && data == home.file(".quillharbor/data"), "folder paths");
  checks.expect(fs::is_directory(app) && fs::is_directory(data), "folders made");
  checks.expect(capture.messages("wren.quarry.core.data.WorkingFolder", spdlog::level::info) == expected,
                "start lines");
  checks.expect(WorkingFolder::appStore().root() == app && WorkingFolder::dataStore().root() == data, "stores");
  return checks.ok();
}

// The data-file operations work inside the data folder, through its store.
bool dataFilesLiveInTheDataFolder() {
  test_support::TempFolder home("quarry-wf");
  setenv("HOME", home.path().c_str(), 1);
  Checks checks;
  const std::string name = "/binance-future/sub/BTCUSDT-1m-2023-01-01";
  checks.expect(!WorkingFolder::exist(name), "absent at first");
  WorkingFolder::save(name, std::vector<Sample>{{1, "a"}, {2, "b"}});
  checks.expect(WorkingFolder::exist(name) && WorkingFolder::exist("/binance-future/sub"), "file and folder exist");
  checks.expect(
      WorkingFolder::dataFilePath(name) == home.file(".quillharbor/data/binance-future/sub/BTCUSDT-1m-2023-01-01"),
      "data file path");
  checks.expect(
      WorkingFolder::dataStore().list("/binance-future/sub") == std::vector<std::string>{"BTCUSDT-1m-2023-01-01"},
      "no temporary file beside it");
  const auto loaded = WorkingFolder::load<std::vector<Sample>>(name);
  checks.expect(loaded.size() == 2 && loaded[1].note == "b", "loaded back");
  checks.expect(WorkingFolder::loadText(name) == R"([{"note":"a","openTime":1},{"note":"b","openTime":2}])",
                "compact JSON");
  WorkingFolder::saveJson("extra", nlohmann::json::array({{{"openTime", 1}, {"note", "x"}, {"more", 2}}}));
  // A file that is not what it must be is bad input; an absent one is not found.
  checks.expect(throws<util::ParseError>([] { WorkingFolder::load<std::vector<Sample>>("extra"); }),
                "unknown member refused");
  checks.expect(throws<util::NotFoundError>([] { WorkingFolder::loadJson("missing"); }), "missing file");
  WorkingFolder::saveText("broken", "[{");
  checks.expect(throws<util::ParseError>([] { WorkingFolder::loadJson("broken"); }), "bad JSON");
  checks.expect(throws<std::runtime_error>([] { WorkingFolder::loadText("/binance-future/sub"); }), "a folder");
  // A save that cannot replace what stands in its way keeps it.
  WorkingFolder::dataStore().makeFolders("blocked");
  checks.expect(throws<std::runtime_error>([] { WorkingFolder::saveJson("blocked", nlohmann::json::array()); }),
                "save over a folder fails");
  checks.expect(fs::is_directory(WorkingFolder::dataFilePath("blocked")), "the folder stays");
  return checks.ok();
}

TEST(WorkingFolderTest, FirstStartCreatesBothFolders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(startLinesHold(false) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(WorkingFolderTest, LaterStartsFindBothFolders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(startLinesHold(true) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(WorkingFolderTest, DataFilesLiveInTheDataFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(dataFilesLiveInTheDataFolder() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace wren::quarry::core::data
