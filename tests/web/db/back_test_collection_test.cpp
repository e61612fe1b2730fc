/*
 * Exercises the file store of back-tests in a temporary folder. A back-test has a record (.bt),
 * one JSON line per run (.btr), and compressed result pieces appended to one file (.bts), with
 * candles (.cndl) and plots (.plot) kept beside them. Tests write through the collection, then
 * read back through it or straight from the folder, sometimes damaging a file in between. Listing
 * is not a pure read: an unfinished record that the liveness callback does not claim is settled as
 * finished or cancelled, and that outcome is stored.
 */
#include "web/db/back_test_collection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/run_statistics_numbers.h"
#include "support/temp_folder.h"
#include "util/bzip2.h"
#include "util/errors.h"
#include "util/failure_text.h"
#include "web/db/ident_check.h"
#include "web/json/json.h"

namespace wren::quarry::web::db {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

// Makes n combinations that differ in "len". The record stores their number, not the combinations
// themselves.
std::vector<json::TextMap> configs(int n) {
  std::vector<json::TextMap> out;
  for (int i = 0; i < n; ++i) out.push_back(json::TextMap{{"len", std::to_string(i)}});
  return out;
}

// A new record with nothing done yet. The request's time is fixed so the written text does not
// change between test runs, and the priority decides the place in a listing, highest first.
BackTest backTest(const std::string& ident, int combinations = 3, int64_t priority = 1) {
  return BackTest(ident, dto::BackTestRequest(util::fromEpochMillis(0)), "bot", configs(combinations), 1, priority);
}

// The index goes into the config, from which a missing id is derived, and into numWin. Runs with
// different indexes can therefore be told apart even when their profit is equal.
BackTestRun run(const std::string& ident, double profit, int index = 0) {
  BackTestRun r;
  r.setIdent(ident);
  r.setConfig(json::TextMap{{"b", std::to_string(index)}, {"a", "x"}});
  r.setDone(true);
  r.setProfit(profit);
  r.setNumWin(index);
  return r;
}

std::vector<double> profits(const std::vector<BackTestRun>& runs) {
  std::vector<double> out;
  for (const auto& r : runs) out.push_back(r.getProfit());
  return out;
}

std::vector<int64_t> priorities(const std::vector<BackTest>& records) {
  std::vector<int64_t> out;
  for (const auto& r : records) out.push_back(r.getPriority());
  return out;
}

// The liveness answer right after a restart: nothing is being run, so a listing may settle
// whatever is unfinished.
bool noneLive(const std::string&) { return false; }

class BackTestCollectionTest : public testing::Test {
 protected:
  // Reads the stored bytes past the collection, so a test sees what is on disk and not what a
  // listing derives from it.
  std::string recordText(const std::string& ident) { return folder_.store().read("backtest/" + ident + ".bt"); }
  void writeRecordFile(const std::string& ident, const std::string& text) {
    folder_.store().writeAtomically("backtest/" + ident + ".bt", text);
  }

  // Must stay declared before collection_, whose initialiser takes its store.
  TempFolder folder_;
  BackTestCollection collection_{folder_.store(), noneLive};
};

TEST(BackTestTest, StatusIsDerivedFromTheCounterAndTheStoredStatus) {
  struct Case {
    int combinations, done;
    BackTestStatus stored, derived;
  };
  // A stored ERROR or CANCEL wins over the counter. Otherwise the counter decides: 0 of 3 is
  // waiting, 1 or 2 of 3 is running, 3 of 3 is finished. With no combinations, 0 of 0 is already
  // complete, so such a record is finished from the start.
  const std::vector<Case> cases = {
      {3, 0, BackTestStatus::WAITING, BackTestStatus::WAITING},
      {3, 1, BackTestStatus::WAITING, BackTestStatus::RUNNING},
      {3, 2, BackTestStatus::WAITING, BackTestStatus::RUNNING},
      {3, 3, BackTestStatus::WAITING, BackTestStatus::FINISHED},
      {3, 3, BackTestStatus::ERROR, BackTestStatus::ERROR},
      {3, 1, BackTestStatus::CANCEL, BackTestStatus::CANCEL},
      {0, 0, BackTestStatus::WAITING, BackTestStatus::FINISHED},
  };
  for (const Case& c : cases) {
    BackTest record = backTest("id", c.combinations);
    record.setStatus(c.stored);
    for (int i = 0; i < c.done; ++i) record.incrementTotalBackTestRunDone();
    EXPECT_EQ(record.getStatus(), c.derived) << c.combinations << " combinations, " << c.done << " done";
    // Read back (no combinations in memory) it derives the same.
    const BackTest back = json::readRecord<BackTest>(json::writeRecord(record));
    EXPECT_EQ(back.getStatus(), c.derived);
    // The combinations are not read back, so the total has to survive as a number of its own; the
    // derived status depends on it.
    EXPECT_EQ(back.getTotalBackTestRun(), c.combinations);
    EXPECT_FALSE(back.getConfigs());
    // Only what still runs or waits is cancelled; the rest stands.
    const bool cancellable = c.derived == BackTestStatus::RUNNING || c.derived == BackTestStatus::WAITING;
    // The return value tells whether the call changed anything, so a caller can see that a
    // back-test had already ended.
    EXPECT_EQ(record.cancelUnlessEnded(), cancellable);
    EXPECT_EQ(record.getStatus(), cancellable ? BackTestStatus::CANCEL : c.derived);
  }
}

TEST(BackTestTest, WritesIdAsTheIdentAndIgnoresItOnReading) {
  const std::string text = json::writeRecord(backTest("x_1", 2, 77));
  EXPECT_TRUE(text.starts_with(R"({"id":"x_1","ident":"x_1","backTestRequest":{"botName":null,)")) << text;
  EXPECT_NE(text.find(R"("botPath":"bot","status":"WAITING","priority":77,"numberParallelism":1,"note":null,)"
                      R"("totalBackTestRun":2,"totalBackTestRunDone":0})"),
            std::string::npos)
      << text;
  // The "id" in the text says "other", yet getId() gives the ident: the key is written for readers
  // of the file and has no say on the way back.
  const BackTest back = json::readRecord<BackTest>(R"({"id":"other","ident":"mine","status":"ERROR"})");
  EXPECT_EQ(back.getId(), "mine");
  EXPECT_EQ(back.getStatus(), BackTestStatus::ERROR);
  // An unknown status is an error and does not fall back to a default.
  EXPECT_THROW(json::readRecord<BackTest>(R"({"ident":"a","status":"DONE"})"), util::ParseError);
}

TEST(BackTestRunTest, IdIsDerivedWhenMissingAndConfigKeepsItsOrder) {
  // The keys come as z, then a. The derived id repeats that order, so sorting the config anywhere
  // would change the ids of runs.
  const BackTestRun r = json::readRecord<BackTestRun>(R"({"ident":"bt","config":{"z":"1","a":"2"},"done":true})");
  EXPECT_EQ(r.getId(), "bt_z=1_a=2");
  EXPECT_TRUE(r.isDone());
  EXPECT_EQ(r.getPath(), "");
  const std::string text = json::writeRecord(r);
  EXPECT_TRUE(text.starts_with(R"({"id":"bt_z=1_a=2","ident":"bt","config":{"z":"1","a":"2"},"done":true,"path":"",)"))
      << text;
  // Numbers that were absent from the text are written as 0.0.
  EXPECT_NE(text.find(R"("drawDownVal":0.0,"drawDownPer":0.0)"), std::string::npos);
  // Unlike a back-test's record, a run keeps an id given in the text, even where the ident alone
  // would yield another.
  EXPECT_EQ(json::readRecord<BackTestRun>(R"({"id":"given","ident":"bt"})").getId(), "given");
}

// The numbers of a run summary, in the order it writes them: key, accessors.
using RunNumber = test_support::StatisticsNumber<BackTestRun>;

// Puts together the expected key order: position and len, the trade numbers, six numbers that the
// shared table lacks, and then the rest of that table. Tests walk this list, so a number added to
// the run summary has to be added here at its written place.
std::vector<RunNumber> runNumbers() {
// Makes a setter and getter pair from one member name. All values pass through double, so integer
// and floating-point members fit the same table.
#define QUARRY_NUMBER(key, Name)                                     \
  RunNumber {                                                        \
    key, [](BackTestRun& r, double v) { r.set##Name(v); },           \
        [](const BackTestRun& r) -> double { return r.get##Name(); } \
  }
  const std::vector<RunNumber> shared = test_support::statisticsNumbers<BackTestRun>();
  // The point where the shared table is split, because the run's own numbers go in between. Inside
  // this function the name hides the profits() helper above.
  const auto profits = shared.begin() + test_support::kTradeNumbers;
  std::vector<RunNumber> out = {QUARRY_NUMBER("position", Position), QUARRY_NUMBER("len", Len)};
  out.insert(out.end(), shared.begin(), profits);
  out.insert(out.end(), {
                            QUARRY_NUMBER("winStreak", WinStreak),
                            QUARRY_NUMBER("lossStreak", LossStreak),
                            QUARRY_NUMBER("drawDownVal", DrawDownVal),
                            QUARRY_NUMBER("drawDownPer", DrawDownPer),
                            QUARRY_NUMBER("runUpVal", RunUpVal),
                            QUARRY_NUMBER("runUpPer", RunUpPer),
                        });
  out.insert(out.end(), profits, shared.end());
  return out;
#undef QUARRY_NUMBER
}

TEST(BackTestRunTest, EveryKeyIsWrittenFromAndReadIntoItsOwnMember) {
  const std::vector<RunNumber> numbers = runNumbers();
  BackTestRun r;
  r.setId("the-id");
  r.setIdent("the-ident");
  r.setConfig(json::TextMap{{"k", "v"}});
  r.setDone(true);
  // Each member gets a value of its own, 1, 2, 3 and so on. If two keys or accessors were swapped,
  // both would show a wrong number.
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i].set(r, static_cast<double>(i + 1));
  const std::string text = json::writeRecord(r);
  const json::Json j = json::Json::parse(text);
  // The five others are id, ident, config, done and path.
  EXPECT_EQ(j.size(), numbers.size() + 5);
  // The stored line keeps its keys in this order (the table's).
  std::vector<std::string> keys, expected = {"id", "ident", "config", "done", "path"};
  for (const auto& item : j.items()) keys.push_back(item.key());
  for (const RunNumber& n : numbers) expected.push_back(n.key);
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(j.at("id"), "the-id");
  EXPECT_EQ(j.at("ident"), "the-ident");
  EXPECT_EQ(j.at("config").at("k"), "v");
  EXPECT_EQ(j.at("done"), true);
  EXPECT_EQ(j.at("path"), "");
  for (size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_EQ(j.at(numbers[i].key).get<double>(), static_cast<double>(i + 1)) << numbers[i].key;
  }
  const BackTestRun back = json::readRecord<BackTestRun>(text);
  EXPECT_EQ(back.getId(), "the-id");
  EXPECT_EQ(back.getIdent(), "the-ident");
  EXPECT_TRUE(back.isDone());
  for (size_t i = 0; i < numbers.size(); ++i) {
    // Read through the getters, so a mistake made alike in writing and reading cannot cancel out:
    // the JSON values were compared on their own above.
    EXPECT_EQ(numbers[i].get(back), static_cast<double>(i + 1)) << numbers[i].key;
  }
}

// Sorting by a member reads that member: of two runs that differ only in it,
// the smaller comes first ascending, whatever the file order.
TEST(BackTestRunTest, EachMemberSortsByItsOwnValue) {
  // Sorting goes by the member's name, which for the numbers equals the JSON key. The flag is the
  // exception: it sorts as "isDone" but is stored as "done".
  std::vector<std::pair<std::string, std::string>> members;  // member name, key
  for (const RunNumber& n : runNumbers()) members.emplace_back(n.key, n.key);
  members.emplace_back("isDone", "done");
  for (const auto& [member, key] : members) {
    SCOPED_TRACE(member);
    const std::string larger = key == "done" ? "true" : "1";
    const std::string smaller = key == "done" ? "false" : "0";
    // The larger run stands first, so the ascending sort has to swap the two, and the descending
    // sort has to swap them back. The raw string ends with the quote that opens the key.
    std::vector<BackTestRun> runs = {
        json::readRecord<BackTestRun>(R"({"id":"larger","ident":"bt",")" + key + "\":" + larger + "}"),
        json::readRecord<BackTestRun>(R"({"id":"smaller","ident":"bt",")" + key + "\":" + smaller + "}"),
    };
    BackTestCollection::sortBackTestRuns(runs, member, true);
    EXPECT_EQ(runs[0].getId(), "smaller");
    BackTestCollection::sortBackTestRuns(runs, member, false);
    EXPECT_EQ(runs[0].getId(), "larger");
  }
  // The two texts rank the runs in opposite ways: "a" is the smaller id, but it belongs to the
  // larger ident "y". Each sort must therefore change the order.
  std::vector<BackTestRun> byText = {json::readRecord<BackTestRun>(R"({"id":"b","ident":"x"})"),
                                     json::readRecord<BackTestRun>(R"({"id":"a","ident":"y"})")};
  BackTestCollection::sortBackTestRuns(byText, "id", true);
  EXPECT_EQ(byText[0].getId(), "a");
  BackTestCollection::sortBackTestRuns(byText, "ident", true);
  EXPECT_EQ(byText[0].getIdent(), "x");
}

TEST_F(BackTestCollectionTest, ListingWithoutFolderMakesTheAppFolderAndAnswersEmpty) {
  // The fixture made this folder; removing it gives the state before the program's first start.
  fs::remove_all(folder_.path());
  EXPECT_TRUE(collection_.getBackTests(1, 10).empty());
  EXPECT_TRUE(fs::is_directory(folder_.path()));
}

TEST_F(BackTestCollectionTest, RestartCancelsRunningAndWaitingAndLeavesTheRestUntouched) {
  // The priorities 4, 3, 2 and 1 fix the order of the listing, so the checks below can go by
  // index.
  BackTest running = backTest("running", 3, 4);
  running.incrementTotalBackTestRunDone();
  collection_.save(running);
  collection_.save(backTest("waiting", 3, 3));
  // Hand-written files: a rewrite would change their bytes.
  const std::string finished = R"({"ident":"finished","status":"FINISHED","priority":2, "extra":1})";
  const std::string error = R"({"ident":"error","status":"ERROR","priority":1,"totalBackTestRun":3,)"
                            R"("totalBackTestRunDone":3, "extra":1})";
  writeRecordFile("finished", finished);
  writeRecordFile("error", error);

  const std::vector<BackTest> listed = collection_.getBackTests(1, 10);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].getStatus(), BackTestStatus::CANCEL);
  EXPECT_EQ(listed[1].getStatus(), BackTestStatus::CANCEL);
  EXPECT_EQ(listed[2].getStatus(), BackTestStatus::FINISHED);
  EXPECT_EQ(listed[3].getStatus(), BackTestStatus::ERROR);
  // The new status must be on disk as well, not only in the returned list.
  EXPECT_NE(recordText("running").find(R"("status":"CANCEL")"), std::string::npos);
  EXPECT_NE(recordText("waiting").find(R"("status":"CANCEL")"), std::string::npos);
  EXPECT_EQ(recordText("finished"), finished);
  EXPECT_EQ(recordText("error"), error);
}

TEST_F(BackTestCollectionTest, LiveRecordsKeepTheirStatus) {
  BackTestCollection collection(folder_.store(), [](const std::string& ident) { return ident == "live"; });
  collection.save(backTest("live"));
  // The record has nothing done, and would be cancelled if its ident were not reported as live.
  EXPECT_EQ(collection.getBackTests(1, 10).at(0).getStatus(), BackTestStatus::WAITING);
  EXPECT_NE(recordText("live").find(R"("status":"WAITING")"), std::string::npos);
}

TEST_F(BackTestCollectionTest, ASaveBetweenTheReadAndTheLiveTestIsNotOverwritten) {
  // The saver stores the last state (FINISHED) and drops the back-test from
  // the live map just after the listing read the old file.
  BackTest record = backTest("race", 2);
  // One of two runs done, so the file reads as RUNNING when the listing first sees it.
  record.incrementTotalBackTestRunDone();
  collection_.save(record);
  std::atomic<int> asked{0};
  // The liveness test is the one point where the listing hands control to the test between its
  // read and its write. The first call stores the finished record there, then says the back-test
  // is not live. The counter keeps a second call from saving again.
  BackTestCollection listing(folder_.store(), [&](const std::string&) {
    if (asked++ == 0) {
      BackTest last = record;
      last.incrementTotalBackTestRunDone();
      collection_.save(last);
    }
    return false;
  });
  const std::vector<BackTest> listed = listing.getBackTests(1, 10);
  ASSERT_EQ(listed.size(), 1u);
  // A listing that decided from its first read would put CANCEL over the FINISHED record here. It
  // has to look at the file again once it knows that nobody runs the back-test.
  EXPECT_EQ(listed[0].getStatus(), BackTestStatus::FINISHED);
  EXPECT_NE(recordText("race").find(R"("status":"FINISHED")"), std::string::npos);
}

TEST_F(BackTestCollectionTest, UnparsableRecordsAreLoggedAndLeftOut) {
  test_support::LogCapture log;
  collection_.save(backTest("good"));
  writeRecordFile("bad", "{not json");
  writeRecordFile("badstatus", R"({"ident":"badstatus","status":"DONE"})");
  // Another extension is not a record: the file is neither listed nor logged, which is why two
  // errors are expected below and not three.
  folder_.store().writeAtomically("backtest/notes.txt", "ignored");
  const std::vector<BackTest> listed = collection_.getBackTests(1, 10);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].getIdent(), "good");
  const auto errors = log.messages("wren.quarry.web.db.BackTestCollection", spdlog::level::err);
  ASSERT_EQ(errors.size(), 2u);
  // The message names the full path of the file, so whoever reads the log can find it.
  EXPECT_TRUE(errors[0].starts_with("Error when read backtest : " + folder_.file("backtest/bad.bt"))) << errors[0];
  // A file that cannot be read is left as it is, for someone to repair by hand.
  EXPECT_EQ(recordText("bad"), "{not json");
}

TEST_F(BackTestCollectionTest, ListingIsNewestFirstAndPaged) {
  // With no combinations these records count as finished, so the listing has nothing to settle and
  // only order and paging are tested.
  for (int64_t p : {1, 3, 2}) collection_.save(backTest("p" + std::to_string(p), 0, p));
  EXPECT_EQ(priorities(collection_.getBackTests(1, 10)), (std::vector<int64_t>{3, 2, 1}));
  EXPECT_EQ(priorities(collection_.getBackTests(2, 2)), (std::vector<int64_t>{1}));
  // Page 3 of size 2 starts at offset 4. With three records that lies past the end and is refused;
  // with the fourth record added below, it is exactly the end and gives an empty page.
  EXPECT_THROW(collection_.getBackTests(3, 2), util::InvalidRequestError);
  collection_.save(backTest("p0", 0, 0));
  EXPECT_TRUE(collection_.getBackTests(3, 2).empty());
  // With a size of 0 the offset is 0 whatever the page, so no page number is too high.
  EXPECT_TRUE(collection_.getBackTests(5, 0).empty());
  // Pages count from 1, so page 0 is refused, as is the negative size below.
  EXPECT_THROW(collection_.getBackTests(0, 2), util::InvalidRequestError);
  EXPECT_THROW(collection_.getBackTests(1, -1), util::InvalidRequestError);
}

TEST_F(BackTestCollectionTest, SaveIfAbsentWritesOnlyANewIdent) {
  EXPECT_TRUE(collection_.saveIfAbsent(backTest("once", 3, 1)));
  EXPECT_FALSE(collection_.saveIfAbsent(backTest("once", 3, 2)));
  // The file still holds priority 1 of the first save, so the refused second one did not touch it.
  EXPECT_NE(recordText("once").find(R"("priority":1)"), std::string::npos);
}

TEST_F(BackTestCollectionTest, RunsAreSortedByTheNamedMember) {
  // No runs file means an empty answer, and the empty sortBy does not matter because there is
  // nothing to sort.
  EXPECT_EQ(collection_.getBackTestRun("none", "", 1, 30).getTotalBackTestRun(), 0);
  // The two runs with profit 5 tie, and numWin becomes 20, 50, 10 and 50.
  for (double p : {2.0, 5.0, 1.0, 5.0}) collection_.saveBackTestRun(run("bt", p, static_cast<int>(p * 10)));
  struct Case {
    std::string sortBy;
    std::vector<double> profits;
  };
  // The last character of sortBy is the direction and is always cut off: "-" sorts descending,
  // anything else ascending. So "profitX" sorts by profit, ascending.
  for (const Case& c : {Case{"profit-", {5, 5, 2, 1}}, Case{"profit+", {1, 2, 5, 5}}, Case{"profitX", {1, 2, 5, 5}}}) {
    const dto::BackTestRunResponse answer = collection_.getBackTestRun("bt", c.sortBy, 1, 30);
    EXPECT_EQ(profits(*answer.getBackTestRuns()), c.profits) << c.sortBy;
    EXPECT_EQ(answer.getTotalBackTestRun(), 4);
  }
  // Ties keep the file order in both directions.
  const auto byDone = collection_.getBackTestRun("bt", "isDone-", 1, 30);
  // All four runs are done, so they all tie. The descending sort keeps the saved order 2, 5, 1, 5,
  // which sorting ascending and then reversing would not.
  EXPECT_EQ(profits(*byDone.getBackTestRuns()), (std::vector<double>{2, 5, 1, 5}));

  struct Failure {
    std::string sortBy, message;
  };
  // "profit" without a direction loses its last letter and is looked up as "profi". "done" is the
  // JSON key, not the member name isDone. A config is a known member but has no order, and an
  // empty sortBy is refused once there are runs to sort.
  for (const Failure& f :
       {Failure{"profit", "Error accessing field: profi"}, Failure{"done-", "Error accessing field: done"},
        Failure{"config-", "Field is not comparable: config"}, Failure{"", "sortBy"}}) {
    try {
      collection_.getBackTestRun("bt", f.sortBy, 1, 30);
      ADD_FAILURE() << f.sortBy;
    } catch (const util::InvalidRequestError& e) {
      EXPECT_NE(std::string(e.what()).find(f.message), std::string::npos) << e.what();
    }
  }
  // The name is only looked up to compare two runs.
  collection_.saveBackTestRun(run("single", 1));
  EXPECT_EQ(collection_.getBackTestRun("single", "nothing-", 1, 30).getBackTestRuns()->size(), 1u);
}

TEST_F(BackTestCollectionTest, NumbersSortInATotalOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<BackTestRun> runs;
  // A plain less-than is no valid order for sorting when NaN is present, since NaN is neither
  // smaller nor larger than anything. The order tested here ranks -1, -0.0, 0.0, 1 and then NaN.
  for (double p : {nan, 1.0, 0.0, -0.0, -1.0}) runs.push_back(run("bt", p));
  BackTestCollection::sortBackTestRuns(runs, "profit", true);
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].getProfit(), -1);
  // Compared by sign bit because -0.0 == 0.0 holds, and an equality check would accept either of
  // the two.
  EXPECT_TRUE(std::signbit(runs[1].getProfit()));
  EXPECT_FALSE(std::signbit(runs[2].getProfit()));
  EXPECT_EQ(runs[3].getProfit(), 1);
  EXPECT_TRUE(std::isnan(runs[4].getProfit()));
  BackTestCollection::sortBackTestRuns(runs, "profit", false);
  EXPECT_TRUE(std::isnan(runs[0].getProfit()));
  EXPECT_EQ(runs[4].getProfit(), -1);
}

TEST_F(BackTestCollectionTest, RunPagesCountAllRuns) {
  for (int i = 0; i < 70; ++i) collection_.saveBackTestRun(run("seventy", i, i));
  for (int i = 0; i < 60; ++i) collection_.saveBackTestRun(run("sixty", i, i));
  // 70 runs at 30 a page fill two pages and leave 10 for the third.
  for (const auto& [page, size] : std::vector<std::pair<int, size_t>>{{1, 30}, {2, 30}, {3, 10}}) {
    const auto answer = collection_.getBackTestRun("seventy", "profit+", page, 30);
    EXPECT_EQ(answer.getBackTestRuns()->size(), size) << page;
    EXPECT_EQ(answer.getTotalBackTestRun(), 70);
  }
  // Page 3 starts at offset 60, and the profits equal their rank in ascending order, so its first
  // run has profit 60.
  EXPECT_EQ(collection_.getBackTestRun("seventy", "profit+", 3, 30).getBackTestRuns()->front().getProfit(), 60);
  // Page 4 would start at offset 90, past the 70 runs, and is refused. With 60 runs, page 3 starts
  // exactly at the end and is merely empty.
  EXPECT_THROW(collection_.getBackTestRun("seventy", "profit+", 4, 30), util::InvalidRequestError);
  EXPECT_TRUE(collection_.getBackTestRun("sixty", "profit+", 3, 30).getBackTestRuns()->empty());
  EXPECT_EQ(collection_.exportBackTestRun("seventy").size(), 70u);
}

TEST_F(BackTestCollectionTest, ADamagedRunLineFailsTheRunListAndTheExportOnly) {
  collection_.save(backTest("damaged"));
  // The newline makes this a whole line, so it counts as damaged JSON and not as the unfinished
  // end of an interrupted write.
  folder_.store().append("backtestrun/damaged.btr", "{\"profit\":\n");
  EXPECT_THROW(collection_.getBackTestRun("damaged", "profit-", 1, 30), std::runtime_error);
  EXPECT_THROW(collection_.exportBackTestRun("damaged"), std::runtime_error);
  EXPECT_EQ(collection_.getBackTests(1, 10).size(), 1u);
  // A back-test without a runs file exports nothing and is no error.
  EXPECT_TRUE(collection_.exportBackTestRun("nothing").empty());
}

// The run list reads only the sort's keys of most lines: its pages are those
// of the whole file read, sorted and cut, whatever the lines hold.
TEST_F(BackTestCollectionTest, RunPagesAreThoseOfTheWholeListSorted) {
  // The profits repeat among the 11 values from -5 to 5 and the index among 6, so 40 runs hold
  // many ties. Pages match the full sort only if ties keep the file order in both.
  for (int i = 0; i < 40; ++i) collection_.saveBackTestRun(run("mixed", (i * 7) % 11 - 5.0, i % 6));
  // Lines as another writer or an older program may have left them.
  for (const std::string line : {
           R"({"numWin":3,"profit":2.5,"ident":"mixed","config":{"z":"1"}})",
           R"({"profit":1,"profit":-9,"ident":"mixed","id":"explicit"})",
           R"({"ident":"other","numWin":null,"done":true,"unknown":{"profit":99}})",
           R"({"profit":"NaN","fee":"-Infinity","ident":"mixed","path":"p"})",
           R"(  {"profit":-0.0,"ident":"mixed","numLoss":7}  )",
       }) {
    // The five lines bring another key order, a key given twice, a null and a nested object that
    // repeats the sort key, non-finite numbers as text, and blanks around the object. Reading only
    // the sort's keys must find the same value in each as reading the whole record.
    folder_.store().append("backtestrun/mixed.btr", line + "\n");
  }
  const std::vector<BackTestRun> all = collection_.exportBackTestRun("mixed");
  // 40 saved runs and the five lines appended by hand.
  ASSERT_EQ(all.size(), 45u);
  for (const std::string sortBy :
       {"profit-", "profit+", "numWin-", "numLoss+", "fee-", "id+", "id-", "ident+", "isDone-", "Path+", "position+"}) {
    std::vector<BackTestRun> sorted = all;
    // Repeats the rule of getBackTestRun for the last character, so both sides sort the same way.
    BackTestCollection::sortBackTestRuns(sorted, sortBy.substr(0, sortBy.size() - 1), sortBy.back() != '-');
    for (int page = 1; page <= 7; ++page) {
      const dto::BackTestRunResponse answer = collection_.getBackTestRun("mixed", sortBy, page, 7);
      EXPECT_EQ(answer.getTotalBackTestRun(), 45);
      std::vector<std::string> got, expected;
      for (const BackTestRun& r : *answer.getBackTestRuns()) got.push_back(json::writeRecord(r));
      // 45 runs at 7 a page make six full pages and a seventh with 3, where the upper bound is
      // capped at the number of runs.
      for (size_t i = (page - 1) * 7; i < std::min<size_t>(page * 7, sorted.size()); ++i) {
        expected.push_back(json::writeRecord(sorted[i]));
      }
      EXPECT_EQ(got, expected) << sortBy << " page " << page;
    }
  }
}

// A line that is not JSON, or whose sort key does not read, fails the list
// as the whole read (the export) does, with the same message, whether it is
// on the page asked or not.
TEST_F(BackTestCollectionTest, ADamagedLineAnywhereFailsTheListAsTheWholeReadDoes) {
  // Some lines break the sort key itself, others a key the sort by profit does not need, such as
  // fee or ident. The latter show that reading only part of a line must still notice damage in the
  // rest of it.
  const std::string damaged[] = {
      "",
      "   ",
      R"({"profit":)",
      R"({"profit":1}x)",
      R"({"profit":1}{"profit":2})",
      R"({"fee":tru})",
      R"({"fee":1.2.3})",
      R"({"profit":"much"})",
      R"({"profit":[1]})",
      R"([{"profit":1}])",
      "{\"ident\":\"\xff\"}",
      R"({"ident":"a\qb"})",
  };
  int n = 0;
  for (const std::string& line : damaged) {
    for (const bool first : {true, false}) {
      // A fresh ident for each case gives each its own file, so one damaged line cannot cause the
      // failure expected of another.
      const std::string ident = "damaged" + std::to_string(++n);
      if (first) folder_.store().append("backtestrun/" + ident + ".btr", line + "\n");
      for (int i = 0; i < 5; ++i) collection_.saveBackTestRun(run(ident, i, i));
      if (!first) folder_.store().append("backtestrun/" + ident + ".btr", line + "\n");
      // The expected text is not written down here but taken from the export, which reads every
      // line in full.
      std::string expected;
      try {
        collection_.exportBackTestRun(ident);
      } catch (const std::exception&) {
        expected = util::printableTrace(std::current_exception());
      }
      if (expected.empty()) continue;  // not a failure of a whole read either
      std::string got;
      try {
        // Asks for the best two of five good runs. The damaged line must fail the request although
        // the page could be filled without it.
        collection_.getBackTestRun(ident, "profit-", 1, 2);
      } catch (const std::exception&) {
        got = util::printableTrace(std::current_exception());
      }
      EXPECT_EQ(got, expected) << line << (first ? " first" : " last");
    }
  }
}

// Builds a report with the same plot several times over, to test that equal plots share one file.
// The NaN checks that a gap in a plot survives storing, and the candle of nines is a decoy: a
// result that is read back must show the candles of saveCandles instead.
dto::BackTestResult resultWithPlots(double profit, int repeatedPlots) {
  dto::BackTestResult result;
  result.setProfit(profit);
  dto::PlotDto plot;
  plot.setName("ema");
  plot.setValues(std::vector<double>{1, std::nan("")});
  dto::ChartDto chart;
  chart.setName("main");
  chart.setPlotList(std::vector<dto::PlotDto>(repeatedPlots, plot));
  result.setChartDtos({chart});
  result.setCandleDtos(std::vector<dto::CandleDto>{dto::CandleDto(9, 9, 9, 9, 9, 9)});
  return result;
}

// Returns bare file names in the folder's own order, which is not sorted; compare more than one
// name only after sorting.
std::vector<std::string> plotFiles(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".plot") out.push_back(entry.path().filename().string());
  }
  return out;
}

TEST_F(BackTestCollectionTest, ResultPiecesDecodeAloneWithCandlesAndPlotsAttached) {
  collection_.saveCandles("bt", {dto::CandleDto(1, 2, 3, 4, 5, 6), dto::CandleDto(7, 8, 9, 10, 11, 12)});
  // Not const, because saving takes the report by reference and strips it, as the checks further
  // down show.
  dto::BackTestResult first = resultWithPlots(10, 2);
  dto::BackTestResult second = resultWithPlots(20, 1);
  const auto a = collection_.saveBackTestResult("bt", first);
  const auto b = collection_.saveBackTestResult("bt", second);
  EXPECT_EQ(a.position, 0);
  // The pieces lie back to back: the first starts at 0, the second where the first ends, and
  // together they make up the whole file.
  EXPECT_EQ(b.position, a.length);
  EXPECT_EQ(static_cast<uint64_t>(b.position + b.length), *folder_.store().size("backtestresult/bt.bts"));

  // The caller's report now holds digests and no plots or candles.
  ASSERT_EQ(first.getChartDtos()[0].getPlotListHash().size(), 2u);
  EXPECT_EQ(first.getChartDtos()[0].getPlotListHash()[0], first.getChartDtos()[0].getPlotListHash()[1]);
  EXPECT_TRUE(first.getChartDtos()[0].getPlotList().empty());
  EXPECT_TRUE(first.getCandleDtos()->empty());
  // Three plots were saved by the two reports, all with the same content, and they ended up in one
  // file named after the ident and the digest.
  EXPECT_EQ(plotFiles(folder_.path() / "backtestresult"),
            std::vector<std::string>{"bt_" + first.getChartDtos()[0].getPlotListHash()[0] + ".plot"});

  const dto::BackTestResult readFirst = collection_.getBackTestResult("bt", a.position, a.length);
  const dto::BackTestResult readSecond = collection_.getBackTestResult("bt", b.position, b.length);
  EXPECT_EQ(readFirst.getProfit(), 10);
  EXPECT_EQ(readSecond.getProfit(), 20);
  // Both plots are back, although the stored piece holds only their digests and both digests lead
  // to the same file.
  ASSERT_EQ(readFirst.getChartDtos()[0].getPlotList().size(), 2u);
  EXPECT_EQ(readFirst.getChartDtos()[0].getPlotList()[0].getName(), "ema");
  EXPECT_TRUE(std::isnan(readFirst.getChartDtos()[0].getPlotList()[1].getValues()->at(1)));
  // Two candles, as given to saveCandles, and not the single one that was in the report.
  ASSERT_EQ(readSecond.getCandleDtos()->size(), 2u);
  EXPECT_EQ(readSecond.getCandleDtos()->at(1).getLow(), 12);

  // The stored piece itself holds no candles and no plots.
  const std::string piece = util::bzip2DecompressOne(folder_.store().readRange(
      "backtestresult/bt.bts", static_cast<uint64_t>(a.position), static_cast<uint64_t>(a.length)));
  EXPECT_NE(piece.find(R"("candleDtos":[])"), std::string::npos);
  EXPECT_NE(piece.find(R"("plotList":[])"), std::string::npos);
  // A decoded piece is one JSON record with its closing newline.
  EXPECT_TRUE(piece.ends_with("}\n"));

  struct Bad {
    int64_t position, length;
  };
  // One byte short, one byte long, a start inside the piece, and an end past the file. The caller
  // has to pass exactly the position and length that saving returned.
  for (const Bad bad : {Bad{a.position, a.length - 1}, Bad{a.position, a.length + 1}, Bad{1, a.length},
                        Bad{b.position, b.length + 1}}) {
    EXPECT_ANY_THROW(collection_.getBackTestResult("bt", bad.position, bad.length))
        << bad.position << "+" << bad.length;
  }
  std::string bytes = folder_.store().read("backtestresult/bt.bts");
  // Flips one bit in the middle of the first piece. That piece no longer decodes, while the second
  // is unaffected, since each is compressed on its own.
  bytes[static_cast<size_t>(a.length / 2)] ^= 0x20;
  folder_.store().writeAtomically("backtestresult/bt.bts", bytes);
  EXPECT_THROW(collection_.getBackTestResult("bt", a.position, a.length), std::runtime_error);
  EXPECT_EQ(collection_.getBackTestResult("bt", b.position, b.length).getProfit(), 20);
}

TEST_F(BackTestCollectionTest, ConcurrentSavesOfOneIdentGiveWholePiecesAndLines) {
  // An empty candle file is enough, but there must be one, or none of the results could be read
  // below.
  collection_.saveCandles("bt", {});
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::vector<std::pair<BackTestCollection::ResultPiece, double>> pieces;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Another instance: the locks are shared by all of them.
      const BackTestCollection collection(folder_.store(), noneLive);
      for (int i = 0; i < 10; ++i) {
        // The profit names the save: thread 2 in its round 3 stores 203. All threads save the same
        // plot, so they also compete for one plot file.
        dto::BackTestResult result = resultWithPlots(t * 100 + i, 1);
        const auto piece = collection.saveBackTestResult("bt", result);
        collection.saveBackTestRun(run("bt", t * 100 + i));
        // Guards only the test's own list. It is taken after both saves, so it does not make the
        // threads take turns in the store.
        std::lock_guard<std::mutex> guard(mutex);
        pieces.emplace_back(piece, t * 100 + i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& [piece, profit] : pieces) {
    // Each position and length must lead to the very result whose save returned them; pieces mixed
    // up or overlapping would show another profit or fail to decode.
    EXPECT_EQ(collection_.getBackTestResult("bt", piece.position, piece.length).getProfit(), profit);
  }
  // Four threads with ten runs each, and no line lost or merged with another.
  EXPECT_EQ(collection_.exportBackTestRun("bt").size(), 40u);
}

TEST_F(BackTestCollectionTest, TwoSavesOfOneIdentCompressAtTheSameTime) {
  // The first save's compression waits for a whole second save of the same
  // ident. Were the result lock held around compression, the second could
  // only append after the first: the wait would run out instead.
  std::future<BackTestCollection::ResultPiece> second;
  bool secondDoneMeanwhile = false;
  // The third argument is the compression step. Replacing it lets the test run a whole second save
  // at the moment when the first has its text but has not yet appended it.
  const BackTestCollection held(folder_.store(), noneLive, [&](std::string_view text) {
    // The async policy matters: a deferred task would start only at get(), and the wait below
    // would never report it as ready.
    second = std::async(std::launch::async, [&] {
      dto::BackTestResult result = resultWithPlots(2, 1);
      return collection_.saveBackTestResult("bt", result);
    });
    // Only a guard against hanging when the saves take turns.
    secondDoneMeanwhile = second.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    return util::bzip2Compress(text);
  });
  collection_.saveCandles("bt", {});
  dto::BackTestResult firstResult = resultWithPlots(1, 1);
  const auto first = held.saveBackTestResult("bt", firstResult);
  // get() also rethrows whatever the second save threw on its thread.
  const auto secondPiece = second.get();
  EXPECT_TRUE(secondDoneMeanwhile);
  // The later append lies behind the earlier one, each readable alone.
  EXPECT_EQ(secondPiece.position, 0);
  EXPECT_EQ(first.position, secondPiece.length);
  EXPECT_EQ(collection_.getBackTestResult("bt", first.position, first.length).getProfit(), 1);
  EXPECT_EQ(collection_.getBackTestResult("bt", secondPiece.position, secondPiece.length).getProfit(), 2);
}

TEST_F(BackTestCollectionTest, ImpossibleRangesFailBeforeAnyRead) {
  collection_.saveCandles("bt", {});
  dto::BackTestResult result;
  const auto piece = collection_.saveBackTestResult("bt", result);
  // The kind of error matters: InvalidRequestError says that the range was refused as such, and
  // not that an attempt to read it failed.
  EXPECT_THROW(collection_.getBackTestResult("bt", 0, std::numeric_limits<int32_t>::max()), util::InvalidRequestError);
  EXPECT_THROW(collection_.getBackTestResult("bt", 0, int64_t{1} << 40), util::InvalidRequestError);
  EXPECT_THROW(collection_.getBackTestResult("bt", -1, piece.length), util::InvalidRequestError);
  EXPECT_THROW(collection_.getBackTestResult("bt", 0, -1), util::InvalidRequestError);
  // The range is plausible here, but there is no result file for this ident, which is reported as
  // not found.
  EXPECT_THROW(collection_.getBackTestResult("none", 0, 1), util::NotFoundError);
}

TEST_F(BackTestCollectionTest, MissingCandlesOrBadPlotNamesFailTheRead) {
  dto::BackTestResult result = resultWithPlots(1, 1);
  const auto piece = collection_.saveBackTestResult("bt", result);
  // The piece is stored, but its candles are not, and the read fails instead of returning a result
  // without candles. Once a candle file exists, even an empty one, the same piece can be read.
  EXPECT_THROW(collection_.getBackTestResult("bt", piece.position, piece.length), std::runtime_error);
  collection_.saveCandles("bt", {});
  EXPECT_EQ(collection_.getBackTestResult("bt", piece.position, piece.length).getProfit(), 1);

  // A piece whose plot name would leave the folder.
  dto::BackTestResult sneaky;
  dto::ChartDto chart;
  chart.setPlotListHash({"../../backtest/x"});
  sneaky.setChartDtos({chart});
  // Written past saveBackTestResult, which works out the plot digests itself and would not store
  // this name.
  const std::string text = json::writeRecord(sneaky) + "\n";
  const uint64_t position = folder_.store().append("backtestresult/bt.bts", util::bzip2Compress(text));
  // Compressing the same text again gives the same bytes, so this is the length of the piece
  // appended above.
  EXPECT_THROW(collection_.getBackTestResult("bt", static_cast<int64_t>(position),
                                             static_cast<int64_t>(util::bzip2Compress(text).size())),
               std::runtime_error);
}

TEST_F(BackTestCollectionTest, ACandleFileDecodingBeyondItsBoundFailsTheReadAtOnce) {
  collection_.saveCandles("bt", {dto::CandleDto(1, 2, 3, 4, 5, 6)});
  dto::BackTestResult result = resultWithPlots(1, 1);
  const auto piece = collection_.saveBackTestResult("bt", result);
  // 785 bytes of bzip2 that decode to 1 GiB of zeros, in place of the candles.
  std::ifstream in(std::string(QUARRY_SOURCE_DIR) + "/tests/util/fixtures/gibibyte-of-zeros.bz2", std::ios::binary);
  // The extra parentheses keep the compiler from taking this for a function declaration.
  const std::string bomb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Makes sure the fixture was found and read in full. Otherwise an empty candle file would take
  // its place and the test would go wrong for another reason.
  ASSERT_EQ(bomb.size(), 785u);
  folder_.store().writeAtomically("backtestresult/bt.cndl", bomb);
  try {
    collection_.getBackTestResult("bt", piece.position, piece.length);
    ADD_FAILURE() << "read a result with 1 GiB of candles";
  } catch (const std::exception& e) {
    // 1048576 bytes is 1 MiB. The message shows that decoding stopped at that bound and did not
    // first unpack the whole GiB, which is 1024 times as much.
    EXPECT_NE(util::printableTrace(std::current_exception()).find("decodes to more than 1048576 bytes"),
              std::string::npos)
        << util::printableTrace(std::current_exception());
  }
}

TEST_F(BackTestCollectionTest, RefusedIdentsTouchNoFile) {
  // Starts from an empty folder, so is_empty at the end proves that no refused call left a file or
  // even a subfolder.
  fs::remove_all(folder_.path());
  fs::create_directories(folder_.path());
  // The explicit length 3 keeps the null byte in the ident; a plain literal would end at it and
  // yield the harmless "a".
  const std::vector<std::string> idents = {"a/b", "a\\b", "..", "a:b", "", std::string("a\0b", 3), "a\nb"};
  for (const std::string& ident : idents) {
    // Prints the ident in escaped form, so that the null byte and the newline can be seen in a
    // failure message.
    SCOPED_TRACE(testing::PrintToString(ident));
    EXPECT_THROW(collection_.save(backTest(ident)), util::InvalidRequestError);
    EXPECT_THROW(collection_.saveIfAbsent(backTest(ident)), util::InvalidRequestError);
    EXPECT_THROW(collection_.saveBackTestRun(run(ident, 1)), util::InvalidRequestError);
    EXPECT_THROW(collection_.saveCandles(ident, {}), util::InvalidRequestError);
    dto::BackTestResult result = resultWithPlots(1, 1);
    EXPECT_THROW(collection_.saveBackTestResult(ident, result), util::InvalidRequestError);
    EXPECT_THROW(collection_.getBackTestRun(ident, "profit-", 1, 1), util::InvalidRequestError);
    EXPECT_THROW(collection_.exportBackTestRun(ident), util::InvalidRequestError);
    EXPECT_THROW(collection_.getBackTestResult(ident, 0, 1), util::InvalidRequestError);
  }
  EXPECT_TRUE(fs::is_empty(folder_.path()));
  // The runs list and the result decode the ident once more.
  EXPECT_THROW(collection_.getBackTestRun("a%2Fb", "profit-", 1, 1), util::InvalidRequestError);
  EXPECT_THROW(collection_.getBackTestResult("%2E%2E", 0, 1), util::InvalidRequestError);
  EXPECT_TRUE(fs::is_empty(folder_.path()));
  collection_.saveBackTestRun(run("a b", 3));
  // The plus is decoded to a blank, so "a+b" finds the run that was saved under "a b".
  EXPECT_EQ(collection_.getBackTestRun("a+b", "profit-", 1, 1).getTotalBackTestRun(), 1);
}

// ---- Records that are not what their file name says ----

// A file manager's copy beside a finished record, and a record moved to a
// file of another name: neither is written, neither shows a back-test twice.
TEST_F(BackTestCollectionTest, ARecordFileNotNamedByItsIdentIsLoggedLeftOutAndNeverWritten) {
  test_support::LogCapture log;
  BackTest finished = backTest("x", 2, 2);
  finished.incrementTotalBackTestRunDone();
  BackTest stale = finished;  // the copy was taken while it ran
  finished.incrementTotalBackTestRunDone();
  collection_.save(finished);
  // The bytes of all three files are kept, so that any later write to one of them shows.
  const std::string record = recordText("x");
  writeRecordFile("x - Copy", json::writeRecord(stale));
  const std::string copy = recordText("x - Copy");
  // The file is called moved.bt, but the record inside has the ident "y".
  writeRecordFile("moved", json::writeRecord(backTest("y", 2, 1)));
  const std::string moved = recordText("moved");

  // Listed twice, because a first listing that settled the copy or the moved record would change
  // what the second one finds.
  for (int listing = 0; listing < 2; ++listing) {
    SCOPED_TRACE(listing);
    const std::vector<BackTest> listed = collection_.getBackTests(1, 10);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].getIdent(), "x");
    EXPECT_EQ(listed[0].getStatus(), BackTestStatus::FINISHED);
    // 2 is the count of the real record; the stale copy says 1.
    EXPECT_EQ(listed[0].getTotalBackTestRunDone(), 2);
  }
  EXPECT_EQ(recordText("x"), record);
  EXPECT_EQ(recordText("x - Copy"), copy);
  EXPECT_EQ(recordText("moved"), moved);
  // Settling the moved record would have written it under its own ident and so created this file.
  EXPECT_FALSE(fs::exists(folder_.path() / "backtest" / "y.bt"));
  const auto errors = log.messages("wren.quarry.web.db.BackTestCollection", spdlog::level::err);
  // Two files with the wrong name, each logged by both listings.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_TRUE(errors[0].starts_with("Error when read backtest : " + folder_.file("backtest/moved.bt"))) << errors[0];
  // The message also names the ident found inside, which tells the reader what the file should
  // have been called.
  EXPECT_NE(errors[0].find("\"y\""), std::string::npos) << errors[0];
  EXPECT_TRUE(errors[1].starts_with("Error when read backtest : " + folder_.file("backtest/x - Copy.bt"))) << errors[1];
}

// ---- What the listing derives for a record nobody runs any more ----

struct UnfinishedCase {
  // Becomes part of the generated test's name, so it may hold only letters and digits.
  const char* name;
  BackTestStatus stored;
  int storedDone;    // of 3 runs
  int linesOnDisk;   // whole run summaries
  const char* tail;  // bytes after the whole lines (an old torn line)
  // Expected both in the listing and in the record file afterwards.
  BackTestStatus listed;
  int listedDone;
};

// Joins the folder and collection of the fixture above with one case as its parameter.
class UnfinishedRecordTest : public BackTestCollectionTest, public testing::WithParamInterface<UnfinishedCase> {};

// The record lags the saver by up to one period: the run summaries on disk
// say how far the back-test came.
TEST_P(UnfinishedRecordTest, IsListedByTheWholeRunSummariesOnDiskAndStoredSo) {
  const UnfinishedCase& c = GetParam();
  BackTest record = backTest("lagging", 3);
  record.setStatus(c.stored);
  for (int i = 0; i < c.storedDone; ++i) record.incrementTotalBackTestRunDone();
  collection_.save(record);
  for (int i = 0; i < c.linesOnDisk; ++i) collection_.saveBackTestRun(run("lagging", i, i));
  // Appended without a newline, which is what tells a torn line from a whole one.
  if (*c.tail != '\0') folder_.store().append("backtestrun/lagging.btr", c.tail);

  const std::vector<BackTest> listed = collection_.getBackTests(1, 10);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].getStatus(), c.listed);
  EXPECT_EQ(listed[0].getTotalBackTestRunDone(), c.listedDone);
  // Read straight from the file: the listing must have stored the status and count it derived, not
  // just returned them.
  const BackTest stored = json::readRecord<BackTest>(recordText("lagging"));
  EXPECT_EQ(stored.getStatus(), c.listed);
  EXPECT_EQ(stored.getTotalBackTestRunDone(), c.listedDone);
  EXPECT_EQ(stored.getTotalBackTestRun(), 3);
}

// Three whole lines of three runs make the back-test finished, even if its record says one or
// none. Fewer lines make it cancelled, with the lines as its count: two whole lines and a torn one
// give 2.
INSTANTIATE_TEST_SUITE_P(Cases, UnfinishedRecordTest,
                         testing::Values(UnfinishedCase{"AllRunsOnDiskIsFinished", BackTestStatus::RUNNING, 1, 3, "",
                                                        BackTestStatus::FINISHED, 3},
                                         UnfinishedCase{"AllRunsOnDiskOfAWaitingRecord", BackTestStatus::WAITING, 0, 3,
                                                        "", BackTestStatus::FINISHED, 3},
                                         UnfinishedCase{"SomeRunsOnDiskIsCancelledWithTheirCount",
                                                        BackTestStatus::RUNNING, 0, 2, "", BackTestStatus::CANCEL, 2},
                                         UnfinishedCase{"NoRunsOnDisk", BackTestStatus::WAITING, 0, 0, "",
                                                        BackTestStatus::CANCEL, 0},
                                         UnfinishedCase{"ATornLastLineIsNotCounted", BackTestStatus::RUNNING, 1, 2,
                                                        "{\"ident\":\"lagging\",\"pro", BackTestStatus::CANCEL, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A full disk ----

// After a restart on a full disk the CANCEL cannot be stored: the back-test
// is still listed as what the listing found, and the failure is logged.
TEST_F(BackTestCollectionTest, ARecordWhoseRewriteFailsIsStillListedWithTheDerivedStatus) {
  test_support::LogCapture log;
  // Shared with the store, so the test can take away and give back disk space while the collection
  // is in use.
  auto disk = std::make_shared<util::WriteLimit>();
  const BackTestCollection full(folder_.store(disk), noneLive);
  BackTest record = backTest("stuck", 3);
  record.incrementTotalBackTestRunDone();
  full.save(record);
  // One summary on disk, so the derived count is 1 whatever happens to the record.
  full.saveBackTestRun(run("stuck", 1));
  const std::string before = recordText("stuck");
  // From here on no byte can be written; the record and the run line were stored while there was
  // room.
  disk->set(0);

  const std::vector<BackTest> listed = full.getBackTests(1, 10);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].getStatus(), BackTestStatus::CANCEL);
  EXPECT_EQ(listed[0].getTotalBackTestRunDone(), 1);
  // The failed rewrite must leave the old record whole, neither cut short nor emptied.
  EXPECT_EQ(recordText("stuck"), before);
  const auto errors = log.messages("wren.quarry.web.db.BackTestCollection", spdlog::level::err);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("Error when read backtest : " + folder_.file("backtest/stuck.bt"))) << errors[0];
  // The log has to give the cause as well as the file, so that a full disk can be recognised.
  EXPECT_NE(errors[0].find("No space left on device"), std::string::npos) << errors[0];

  disk->set(util::WriteLimit::kUnlimited);  // room again: the next listing stores it
  EXPECT_EQ(full.getBackTests(1, 10).at(0).getStatus(), BackTestStatus::CANCEL);
  EXPECT_NE(recordText("stuck").find(R"("status":"CANCEL")"), std::string::npos);
}

// The worker could not store the failure of a live back-test: the listing
// shows the worker's ERROR and note over the file's WAITING, and only those.
TEST_F(BackTestCollectionTest, ALiveBackTestTheWorkerHoldsAsErrorIsListedWithItsNote) {
  auto failed = std::make_shared<BackTest>(backTest("failed"));
  auto running = std::make_shared<BackTest>(backTest("running", 3, 2));
  collection_.save(*failed);
  collection_.save(*running);
  // Changes only the object in memory. The file, saved two lines above, still says WAITING.
  failed->setStatusAndNote(BackTestStatus::ERROR, "Error:runtime_error: disk full");
  // One of three runs done makes this one RUNNING in memory, which the listing is expected not to
  // show.
  running->incrementTotalBackTestRunDone();
  // Every back-test counts as live here, and the third argument looks up the worker's own object
  // by ident.
  const BackTestCollection listing(
      folder_.store(), [](const std::string&) { return true; },
      [&](const std::string& ident) -> std::shared_ptr<const BackTest> {
        return ident == "failed" ? failed : running;
      });
  const std::vector<BackTest> listed = listing.getBackTests(1, 10);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].getStatus(), BackTestStatus::WAITING);  // as last stored
  EXPECT_EQ(listed[1].getStatus(), BackTestStatus::ERROR);
  EXPECT_EQ(listed[1].getNote(), "Error:runtime_error: disk full");
  // The listing shows the error but does not write it: the record of a live back-test is left to
  // the worker.
  EXPECT_NE(recordText("failed").find(R"("status":"WAITING")"), std::string::npos);
}

// The disk fills up in the middle of a run summary and of a result piece,
// then frees again: every run stored before and after stays readable.
TEST_F(BackTestCollectionTest, AFailedAppendLeavesOnlyWholeRunSummariesAndResultPieces) {
  auto disk = std::make_shared<util::WriteLimit>();
  const BackTestCollection store(folder_.store(disk), noneLive);
  // Needed for reading the results back further down, since a result without a candle file fails.
  store.saveCandles("full", {dto::CandleDto(1, 2, 3, 4, 5, 6)});
  dto::BackTestResult first;
  first.setProfit(1);
  const auto a = store.saveBackTestResult("full", first);
  store.saveBackTestRun(run("full", 1, 0));

  disk->set(20);  // less than a line and less than a piece
  dto::BackTestResult torn;
  torn.setProfit(2);
  EXPECT_THROW(store.saveBackTestResult("full", torn), std::runtime_error);
  // Set anew, because the failed save before it may have used up some of the allowance.
  disk->set(20);
  EXPECT_THROW(store.saveBackTestRun(run("full", 2, 1)), std::runtime_error);

  disk->set(util::WriteLimit::kUnlimited);
  dto::BackTestResult third;
  third.setProfit(3);
  const auto c = store.saveBackTestResult("full", third);
  store.saveBackTestRun(run("full", 3, 2));
  // The third piece starts right where the first one ended, so the bytes of the failed piece are
  // no longer in the file.
  EXPECT_EQ(c.position, a.position + a.length);
  EXPECT_EQ(store.getBackTestResult("full", a.position, a.length).getProfit(), 1);
  EXPECT_EQ(store.getBackTestResult("full", c.position, c.length).getProfit(), 3);
  // The run with profit 2 is gone without trace, and the one with profit 3 was not glued to the
  // rest of a torn line.
  EXPECT_EQ(profits(store.exportBackTestRun("full")), (std::vector<double>{1, 3}));
  EXPECT_EQ(store.getBackTestRun("full", "profit-", 1, 30).getTotalBackTestRun(), 2);
}

TEST_F(BackTestCollectionTest, IdentsAreRefusedWhenTheirFileNamesWouldNotFit) {
  // A 200-character bot name: the plot files' names (and their temporary
  // names) would pass the file system's 255 bytes.
  const std::string ident = std::string(200, 'b') + "_binance_future_BTCUSDT_2024-01-01_2024-02-01_2024-03-05-14-07";
  try {
    collection_.saveIfAbsent(backTest(ident));
    ADD_FAILURE() << "saved a record whose files cannot be written";
  } catch (const util::InvalidRequestError& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid ident \"bbbb"), std::string::npos) << e.what();
    // 200 letters and the 62 characters of the rest make 262 bytes.
    EXPECT_NE(std::string(e.what()).find("is 262 bytes long, and its file names need it to be at most 160"),
              std::string::npos)
        << e.what();
  }
  // The refusal comes before anything is created, even the folder for records.
  EXPECT_FALSE(fs::exists(folder_.path() / "backtest"));

  // The longest ident accepted writes and reads every kind of file.
  const std::string longest(longestIdentBytes(38), 'c');
  // The limit is stated as a number, so that a change in how it is worked out shows up here.
  ASSERT_EQ(longest.size(), 160u);
  ASSERT_TRUE(collection_.saveIfAbsent(backTest(longest)));
  collection_.saveCandles(longest, {dto::CandleDto(1, 2, 3, 4, 5, 6)});
  // With plots, because their file names add a digest to the ident and so are the ones that grow
  // longest.
  dto::BackTestResult result = resultWithPlots(7, 2);
  const auto piece = collection_.saveBackTestResult(longest, result);
  collection_.saveBackTestRun(run(longest, 7));
  EXPECT_EQ(collection_.getBackTestResult(longest, piece.position, piece.length).getProfit(), 7);
  EXPECT_EQ(collection_.exportBackTestRun(longest).size(), 1u);
  EXPECT_EQ(collection_.getBackTests(1, 10).size(), 1u);

  // A longer record stored earlier still lists, and is rewritten CANCEL.
  const std::string older(200, 'o');
  // Written directly, since saveIfAbsent would refuse an ident of 200 bytes. The length limit is
  // for new records and must not make the listing drop old ones.
  writeRecordFile(older, json::writeRecord(backTest(older, 3, 2)));
  const auto listed = collection_.getBackTests(1, 10);
  ASSERT_EQ(listed.size(), 2u);
  // Its priority 2 puts it ahead of the record with the 160-byte ident, which has priority 1.
  EXPECT_EQ(listed[0].getIdent(), older);
  EXPECT_NE(recordText(older).find("\"CANCEL\""), std::string::npos);
}

}  // namespace
}  // namespace wren::quarry::web::db
