/*
 * Tests the logging configuration in two layers. The first tests parse XML text directly and check
 * the settings, or the message of the ParseError. The fixture's tests run the whole set-up in a
 * fresh temporary folder, with string streams in place of the console and a manual clock that
 * decides the log file's date, then log through getLogger and read the day's file back. The
 * routing of loggers outlives a single test, so the fixture has to restore it afterwards.
 */
#include "util/log_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/manual_clock.h"
#include "util/errors.h"
#include "util/thread_name.h"

namespace wren::quarry::util {
namespace {
namespace fs = std::filesystem;

TEST(LogConfig, TheDefaultCarriesEverySettingOfTheBuiltInConfiguration) {
  const LogConfig config = parseLogConfig(defaultLogConfigText());
  ASSERT_EQ(config.sinks.size(), 2u);
  const LogSinkSettings& file = config.sinks[1];
  EXPECT_EQ(file.kind, LogSinkSettings::Kind::kRollingFile);
  EXPECT_EQ(file.fileNamePattern, "logs/quill-harbor-app.%d{yyyy-MM-dd}.%i.log");
  EXPECT_EQ(file.maxFileSize, 1024u * 1024u);
  EXPECT_EQ(file.maxHistoryDays, 30);
  EXPECT_EQ(file.totalSizeCap, 1024ull * 1024 * 1024);
  // The two line patterns are looked up in the raw text, not in the parsed sinks, so even a
  // changed blank in the default fails here.
  EXPECT_NE(defaultLogConfigText().find(
                R"(pattern="%cyan(%d{ISO8601}) %highlight(%-5level) [%blue(%t)] %yellow(%c{20}): %msg%n%throwable")"),
            std::string::npos);
  EXPECT_NE(defaultLogConfigText().find(R"(pattern="%d{ISO8601} %-5level [%t] %C{20}: %msg%n%throwable")"),
            std::string::npos);
  EXPECT_EQ(config.rootLevel, spdlog::level::info);
  EXPECT_EQ(config.rootSinkRefs, (std::vector<std::string>{"console", "file"}));
  ASSERT_EQ(config.loggers.size(), 1u);
  EXPECT_EQ(config.loggers[0].name, "wren.quarry");
  EXPECT_EQ(config.loggers[0].level, spdlog::level::info);
  // Not additive: a line of this logger goes to its own two sinks and not on to the root's, which
  // are the same two and would write it twice.
  EXPECT_FALSE(config.loggers[0].additive);
  EXPECT_EQ(config.loggers[0].sinkRefs, (std::vector<std::string>{"console", "file"}));
}

TEST(LogConfig, RefusesFilesItCannotUseSayingWhy) {
  // Each case names a fragment that the message must contain, so a refusal for some other reason
  // fails the test as well.
  struct Case {
    const char* xml;
    const char* says;
  } cases[] = {
      {"<configuration><root level='info'>", "not well-formed"},
      {"<logging/>", "<configuration>"},
      {"<configuration/>", "<root> is missing"},
      {"<configuration><root level='loud'/></configuration>", "unknown level \"loud\""},
      {"<configuration><root level='info'><sink ref='nowhere'/></root></configuration>", "\"nowhere\""},
      {"<configuration><console name='c' pattern='%nope'/><root level='info'/></configuration>", "%nope"},
      {"<configuration><console name='c' pattern='%m' colour='x'/><root level='info'/></configuration>",
       "unknown attribute \"colour\""},
      {"<configuration><rollingFile name='f' pattern='%m' fileNamePattern='a.%d{yyyy}.%i' maxFileSize='1 TB' "
       "maxHistoryDays='3' totalSizeCap='1GB'/><root level='info'/></configuration>",
       "maxFileSize \"1 TB\""},
      {"<configuration><appender/><root level='info'/></configuration>", "unknown element <appender>"},
  };
  for (const Case& c : cases) {
    try {
      parseLogConfig(c.xml);
      ADD_FAILURE() << "accepted " << c.xml;
    } catch (const ParseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Reads a fixture byte for byte from the source tree. A file that cannot be opened gives an empty
// string and no error, so the caller has to check that it got the text it expects.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QUARRY_SOURCE_DIR) + "/tests/util/fixtures/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogConfig, RefusesSizesBeyondSixtyFourBits) {
  const std::string xml = fixture("log-config-size-cap-beyond-64-bits.xml");
  // 17179869184 is 2^34 and a GB is 2^30 bytes, so this cap is 2^64, one more than an unsigned
  // 64-bit number can hold. Unchecked arithmetic would wrap it to 0.
  ASSERT_NE(xml.find("17179869184GB"), std::string::npos);
  try {
    parseLogConfig(xml);
    ADD_FAILURE() << "accepted a cap of 2^64 bytes";
  } catch (const ParseError& e) {
    EXPECT_NE(std::string(e.what()).find("totalSizeCap \"17179869184GB\" is too large"), std::string::npos) << e.what();
  }
  // The largest sizes that fit still read.
  std::string fits = xml;
  const std::string cap = "totalSizeCap=\"17179869184GB\"";
  fits.replace(fits.find(cap), cap.size(), "totalSizeCap=\"17179869183GB\"");
  // One GB less is 2^64 - 2^30 bytes, which fits.
  EXPECT_EQ(parseLogConfig(fits).sinks[0].totalSizeCap, 17179869183ull << 30);
}

// Runs start-up's logging set-up in a temporary working folder; afterwards
// the loggers write to standard error again, as before the set-up.
class ConfigureLoggingTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable string and not a constant.
    std::string tmpl = (fs::temp_directory_path() / "quarry-logcfg-XXXXXX").string();
    folder_ = mkdtemp(tmpl.data());
  }
  void TearDown() override {
    // The loggers are put back before the folder goes and before out_ and err_, which were handed
    // to the set-up, are destroyed with this object.
    routeLogging(standardErrorRouting());
    fs::remove_all(folder_);
  }
  void configure() {
    // Emptied first, so that a second call within one test shows only its own output.
    out_.str("");
    err_.str("");
    configureLogging(folder_, out_, err_, clock_);
  }
  std::string read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void writeConfig(const std::string& text) const {
    std::ofstream(folder_ / "log-config.xml", std::ios::binary) << text;
  }
  std::string todaysLog() const {
    // The name follows the manual clock's day, not the real one. Index 0 is enough, as the tests
    // write far less than the 1 MB at which a file rolls.
    const DatePattern day("yyyy-MM-dd");
    return read(folder_ / "logs" /
                ("quill-harbor-app." + day.format(std::chrono::system_clock::time_point(clock_.now())) + ".0.log"));
  }

  fs::path folder_;
  test_support::ManualClock clock_;
  std::ostringstream out_, err_;
};

TEST_F(ConfigureLoggingTest, WritesTheDefaultOnlyWhenTheFileIsMissing) {
  configure();
  EXPECT_EQ(out_.str(), "Creating log-config.xml\n");
  EXPECT_EQ(read(folder_ / "log-config.xml"), defaultLogConfigText());
  EXPECT_EQ(err_.str(), "");

  // The added XML comment changes the bytes but no setting, so the second run can show that an
  // existing file is kept as it is and that nothing is announced.
  const std::string edited = defaultLogConfigText() + "<!-- mine -->\n";
  writeConfig(edited);
  configure();
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(read(folder_ / "log-config.xml"), edited);
}

TEST_F(ConfigureLoggingTest, WritesFileLinesByTheDefaultPatternOnceEach) {
  configure();
  setCurrentThreadName("main");
  getLogger("wren.quarry.web.service.backtest.BackTestWorker")->info("Pick backTest : {}", "x");
  const std::string log = todaysLog();
  // A single newline shows that the line was written once, although the root and the wren.quarry
  // logger both name the file sink.
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(" INFO  [main] w.q.w.s.b.BackTestWorker: Pick backTest : x\n"), std::string::npos) << log;
}

TEST_F(ConfigureLoggingTest, HonoursAnEditedLevel) {
  std::string text = defaultLogConfigText();
  // The search is case-sensitive: it passes over the root's level="info" and finds the upper-case
  // level of the wren.quarry logger. 12 is the length of the replaced text, quotes included.
  text.replace(text.find(R"(level="INFO")"), 12, R"(level="warn")");
  writeConfig(text);
  configure();
  auto logger = getLogger("wren.quarry.test.Edited");
  logger->info("not written");
  logger->warn("written");
  const std::string log = todaysLog();
  EXPECT_EQ(log.find("not written"), std::string::npos);
  EXPECT_NE(log.find("WARN  ["), std::string::npos);
  EXPECT_NE(log.find("written\n"), std::string::npos);
}

TEST_F(ConfigureLoggingTest, LoggersOutsideTheSystemFollowTheRoot) {
  std::string text = defaultLogConfigText();
  text.replace(text.find(R"(<root level="info">)"), 19, R"(<root level="error">)");
  writeConfig(text);
  configure();
  getLogger("grpc.Channel")->info("quiet");
  getLogger("grpc.Channel")->error("loud");
  // The root's new level does not reach this logger, which takes info from wren.quarry;
  // grpc.Channel has no such parent and follows the root. The name is exactly 20 characters long,
  // the width in %C{20}, so it is written uncut.
  getLogger("wren.quarry.test.Own")->info("own");
  const std::string log = todaysLog();
  EXPECT_EQ(log.find("quiet"), std::string::npos);
  EXPECT_NE(log.find("grpc.Channel: loud"), std::string::npos);
  EXPECT_NE(log.find("wren.quarry.test.Own: own"), std::string::npos);
}

TEST_F(ConfigureLoggingTest, FallsBackToTheDefaultWhenTheFileDoesNotParse) {
  writeConfig("<configuration><root level='info'>");
  configure();
  EXPECT_NE(err_.str().find("log-config.xml is not well-formed XML"), std::string::npos) << err_.str();
  // The broken file stays as the user left it; the default is used for this run without being
  // written over it.
  EXPECT_EQ(read(folder_ / "log-config.xml"), "<configuration><root level='info'>");
  getLogger("wren.quarry.test.Fallback")->info("still logged");
  EXPECT_NE(todaysLog().find("still logged"), std::string::npos);
}

TEST_F(ConfigureLoggingTest, FallsBackToTheDefaultOnDeeplyNestedColourGroups) {
  std::string text = defaultLogConfigText();
  std::string deep;
  for (int i = 0; i < 20'000; ++i) deep += "%red(";
  for (int i = 0; i < 20'000; ++i) deep += ")";
  // Every group opened is closed again, so the pattern is balanced and its depth is the only thing
  // left to refuse.
  text.replace(text.find("%cyan("), 6, deep + "%cyan(");
  writeConfig(text);
  configure();
  EXPECT_NE(err_.str().find("colour groups are nested deeper than"), std::string::npos) << err_.str().substr(0, 500);
  // The added groups alone are 120,000 characters long, so this bound fails if the message quotes
  // the pattern in full.
  EXPECT_LT(err_.str().size(), 1000u);
  getLogger("wren.quarry.test.Fallback")->info("still logged");
  EXPECT_NE(todaysLog().find("still logged"), std::string::npos);
}

}  // namespace
}  // namespace wren::quarry::util
