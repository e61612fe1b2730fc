#include "core/data/working_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/log_capture.h"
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

// The folders are made once per process, so each check runs in a fresh child.
void expectStartLines(bool foldersExist) {
  const fs::path home = fs::temp_directory_path() / ("quarry-wf-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  if (foldersExist) {
    fs::create_directories(home / ".quillharbor/app");
    fs::create_directories(home / ".quillharbor/data");
  }
  setenv("HOME", home.c_str(), 1);
  test_support::LogCapture capture;
  const std::string app = WorkingFolder::APP_FOLDER();
  const std::string data = WorkingFolder::TMP_FOLDER();
  const std::vector<std::string> expected =
      foldersExist ? std::vector<std::string>{"APP Folder exists : " + app, "Temp Folder exists : " + data}
                   : std::vector<std::string>{"App folder created : true", "Temp folder created : true"};
  const bool ok = app == home.string() + "/.quillharbor/app" && data == home.string() + "/.quillharbor/data" &&
                  fs::is_directory(app) && fs::is_directory(data) &&
                  capture.messages("WorkingFolder", spdlog::level::info) == expected;
  fs::remove_all(home);
  std::exit(ok ? 0 : 1);
}

TEST(WorkingFolderTest, FirstStartCreatesBothFolders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(expectStartLines(false), ::testing::ExitedWithCode(0), "");
}

TEST(WorkingFolderTest, LaterStartsFindBothFolders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(expectStartLines(true), ::testing::ExitedWithCode(0), "");
}

TEST(WorkingFolderTest, SaveLoadAndExistWorkInsideTheDataFolder) {
  const std::string name = "/binance-future/sub/BTCUSDT-1m-2023-01-01";
  EXPECT_FALSE(WorkingFolder::exist(name));
  WorkingFolder::save(name, std::vector<Sample>{{1, "a"}, {2, "b"}});
  EXPECT_TRUE(WorkingFolder::exist(name));
  EXPECT_TRUE(WorkingFolder::exist("/binance-future/sub"));  // a folder counts
  const auto loaded = WorkingFolder::load<std::vector<Sample>>(name);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[1].note, "b");
  std::ifstream in(WorkingFolder::dataFilePath(name));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, R"([{"note":"a","openTime":1},{"note":"b","openTime":2}])");
  // No temporary file is left beside the data file.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(WorkingFolder::dataFilePath(name)).parent_path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(WorkingFolderTest, LoadFailsOnUnknownMembersMissingFilesAndBadJson) {
  WorkingFolder::saveJson("extra", nlohmann::json::array({{{"openTime", 1}, {"note", "x"}, {"more", 2}}}));
  EXPECT_THROW(WorkingFolder::load<std::vector<Sample>>("extra"), std::invalid_argument);
  EXPECT_THROW(WorkingFolder::loadJson("missing"), std::runtime_error);
  std::ofstream(WorkingFolder::dataFilePath("broken")) << "[{";
  EXPECT_THROW(WorkingFolder::loadJson("broken"), std::runtime_error);
}

TEST(WorkingFolderTest, SaveIntoAFolderInTheWayFailsAndKeepsWhatIsThere) {
  fs::create_directories(WorkingFolder::dataFilePath("blocked"));
  EXPECT_THROW(WorkingFolder::saveJson("blocked", nlohmann::json::array()), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(WorkingFolder::dataFilePath("blocked")));
}

TEST(WorkingFolderTest, TextFilesAreReplacedWholeAndReadBackByteForByte) {
  std::string text(100'000, 'x');
  text[77'777] = '\0';
  WorkingFolder::saveText("/text/day", "old content that is longer than nothing");
  WorkingFolder::saveText("/text/day", text);
  EXPECT_EQ(WorkingFolder::loadText("/text/day"), text);
  EXPECT_THROW(WorkingFolder::loadText("/text"), std::runtime_error);  // a folder
  EXPECT_THROW(WorkingFolder::loadText("/text/none"), std::runtime_error);
}

}  // namespace
}  // namespace wren::quarry::core::data
