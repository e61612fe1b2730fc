/*
 * Checks a record store that keeps one JSON file per ident under "online/", by driving it against
 * a real temporary folder. Tests put records in either through save, which applies the
 * collection's checks, or by writing raw text straight into the folder, which skips them and so
 * can plant files save would refuse. They then compare what the paged listing shows, what a lookup
 * by ident returns and what the file holds. Liveness comes from a set of idents in the fixture
 * that a callback consults, so changing the set stands for runs starting or a restart.
 */
#include "web/db/online_collection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "util/errors.h"
#include "web/json/json.h"

namespace wren::quarry::web::db {
namespace {

namespace fs = std::filesystem;
using test_support::LogCapture;
using test_support::TempFolder;

// Fills in the values a request needs to be written out. The failure tests start from this good
// request and take a single field away, initBalance or makerFee, so a failure can only come from
// that field.
dto::OnlineRequest request() {
  dto::OnlineRequest r;
  r.setBotName("rsi");
  r.setCoin("BTCUSDT");
  r.setExchange("binance_future");
  r.setPreFetchBar(10);
  r.setInitBalance(1000);
  r.setMakerFee(0.0002);
  r.setTakerFee(0.0004);
  return r;
}

// The one time given serves as both start and update time. A status left out is stored as null,
// which is different from RUNNING although both are listed as FINISHED once the ident is not live.
Online record(const std::string& ident, int64_t startTime = 1, std::optional<OnlineStatus> status = std::nullopt) {
  Online r;
  r.setIdent(ident);
  r.setOnlineRequest(request());
  r.setStartTime(startTime);
  r.setUpdatedTime(startTime);
  r.setStatus(status);
  return r;
}

// Reduces a listing to its start times, so one comparison checks both which records came back and
// their order. This works because the tests give each record in such a listing its own time.
std::vector<int64_t> startTimes(const std::vector<Online>& records) {
  std::vector<int64_t> out;
  for (const auto& r : records) out.push_back(r.getStartTime());
  return out;
}

// The message of what `action` throws when that is a failure of the server:
// no kind of bad request, clash or absence. "" when it throws nothing.
template <typename F>
std::string serverFailureOf(F action) {
  // Handlers are tried in order, so the two specific types must stay above std::exception, which
  // would otherwise take any error derived from it. After a recorded failure control falls through
  // to the empty return, so a caller searching for a path in the message fails as well.
  try {
    action();
  } catch (const util::InvalidRequestError& e) {
    ADD_FAILURE() << "a bad request: " << e.what();
  } catch (const util::NotFoundError& e) {
    ADD_FAILURE() << "not found: " << e.what();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class OnlineCollectionTest : public testing::Test {
 protected:
  // Reads the stored text without parsing it, so tests can show that a file did not change at all.
  std::string fileOf(const std::string& ident) { return folder_.store().read("online/" + ident + ".ol"); }
  void writeFile(const std::string& relative, const std::string& text) {
    folder_.store().writeAtomically(relative, text);
  }
  // Lists names directly in the folder, temporary leftovers included. Directory iteration has no
  // fixed order, so callers compare only with an empty list or a single name. The existence check
  // is needed because directory_iterator throws on a missing folder.
  std::vector<std::string> onlineFiles() {
    std::vector<std::string> names;
    if (!fs::exists(folder_.path() / "online")) return names;
    for (const auto& entry : fs::directory_iterator(folder_.path() / "online")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Members are built in declaration order, and collection_ takes the store from folder_, so
  // folder_ must stay above it. The lambda holds this and reads live_ at call time, so a test can
  // change the set after construction and see the next listing follow.
  TempFolder folder_;
  std::set<std::string> live_;
  OnlineCollection collection_{folder_.store(), [this](const std::string& ident) { return live_.contains(ident); }};
};

// Pins the exact text of a default record, key order included: the point list is an empty array
// and the times are 0, while the remaining unset fields are written as null instead of being
// dropped.
TEST(OnlineTest, ANewRecordWritesEmptyIdentEmptyListZerosAndNulls) {
  EXPECT_EQ(json::writeRecord(Online()),
            "{\"ident\":\"\",\"onlineId\":null,\"onlineRequest\":null,\"tradePointDtos\":[],\"status\":null,"
            "\"startTime\":0,\"updatedTime\":0,\"endTime\":0,\"note\":null}");
}

TEST_F(OnlineCollectionTest, BeforeAnySubmissionTheListIsEmptyAndNoRecordIsFound) {
  // Removes the root folder too, so the listing has to cope with nothing on disk. It recreates the
  // root but not "online", which appears with the first save.
  fs::remove_all(folder_.path());
  EXPECT_TRUE(collection_.getOnlineList(1, 30).empty());
  EXPECT_TRUE(fs::is_directory(folder_.path()));  // the app folder, made by the listing
  EXPECT_FALSE(fs::exists(folder_.path() / "online"));
  EXPECT_TRUE(collection_.getOnlineList(0, 30).empty());  // whatever the page
  EXPECT_FALSE(collection_.getOnlineById("rsi-BTCUSDT-binance_future-1").has_value());
  // An absent ident means no record, unlike an empty string, which is refused as a bad request.
  EXPECT_FALSE(collection_.getOnlineById(std::nullopt).has_value());

  collection_.save(record("rsi-BTCUSDT-binance_future-1"));
  // Expecting exactly one name also shows that the write left no temporary file behind.
  EXPECT_EQ(onlineFiles(), std::vector<std::string>{"rsi-BTCUSDT-binance_future-1.ol"});
}

TEST_F(OnlineCollectionTest, SavedRecordReadsBackWhole) {
  Online r = record("rsi-BTCUSDT-binance_future-7", 7);
  r.setOnlineId("online-1");
  r.setEndTime(9);
  r.setNote("Error:boom");
  r.setStatus(OnlineStatus::ERROR);
  dto::TradePointDto point(5, "27123.46", "entry", "buy", 1.5, 0.2, 3, "symbol=BTCUSDT");
  // Clears one optional field so that the round trip covers a null inside a nested point as well
  // as filled values.
  point.setStoplossOrderPayload(std::nullopt);
  r.setTradePointDtos(std::vector<dto::TradePointDto>{point});
  collection_.save(r);

  const std::optional<Online> read = collection_.getOnlineById("rsi-BTCUSDT-binance_future-7");
  ASSERT_TRUE(read.has_value());
  // Compares the records through their JSON text, which covers each written field at once. The
  // next check holds the file to that same text, so nothing is added or reformatted on the way to
  // disk.
  EXPECT_EQ(json::writeRecord(*read), json::writeRecord(r));
  EXPECT_EQ(fileOf("rsi-BTCUSDT-binance_future-7"), json::writeRecord(r));
  ASSERT_EQ(read->tradePointCount(), 1u);
  EXPECT_EQ(read->getTradePointDtos()->front().getPrice(), "27123.46");
  EXPECT_EQ(read->getTradePointDtos()->front().getStoplossOrderPayload(), std::nullopt);
}

TEST_F(OnlineCollectionTest, ALiveRecordListsAsStoredAndAfterARestartAsFinished) {
  collection_.save(record("a-1"));
  const std::string stored = fileOf("a-1");
  live_ = {"a-1"};
  std::vector<Online> listed = collection_.getOnlineList(1, 30);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].getStatus(), std::nullopt);

  live_.clear();  // a restart: nothing is live
  listed = collection_.getOnlineList(1, 30);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].getStatus(), OnlineStatus::FINISHED);
  // FINISHED exists only in the listed copy. Lookup by ident still gives the stored null and the
  // file is unchanged, so listing must not write the derived status back.
  EXPECT_EQ(collection_.getOnlineById("a-1")->getStatus(), std::nullopt);
  EXPECT_EQ(fileOf("a-1"), stored);
}

TEST_F(OnlineCollectionTest, ShownStatusFollowsStoredStatusAndLiveness) {
  struct Case {
    std::optional<OnlineStatus> stored;
    bool live;
    std::optional<OnlineStatus> shown;
  };
  // Of these cases only RUNNING without a live run is shown differently from what is stored. ERROR
  // and FINISHED stay as they are even when the ident is live, so liveness never revives an ended
  // record.
  const std::vector<Case> cases = {
      {OnlineStatus::ERROR, false, OnlineStatus::ERROR},
      {OnlineStatus::ERROR, true, OnlineStatus::ERROR},
      {OnlineStatus::RUNNING, false, OnlineStatus::FINISHED},
      {OnlineStatus::RUNNING, true, OnlineStatus::RUNNING},
      {std::nullopt, true, std::nullopt},
      {OnlineStatus::FINISHED, true, OnlineStatus::FINISHED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? std::string(toString(*c.stored)) : "null");
    // Reuses one ident, so each save replaces the previous record and the listing keeps a size of
    // 1.
    collection_.save(record("x-1", 1, c.stored));
    live_.clear();
    if (c.live) live_.insert("x-1");
    const std::vector<Online> listed = collection_.getOnlineList(1, 30);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].getStatus(), c.shown);
    EXPECT_EQ(collection_.getOnlineById("x-1")->getStatus(), c.stored);
  }
}

TEST_F(OnlineCollectionTest, TheLiveTestAsksTheIdentInTheFileNotTheFileName) {
  Online r = record("inside-1");
  // Planted directly because save names the file after the ident and could not produce this
  // mismatch.
  writeFile("online/other-name.ol", json::writeRecord(r));
  live_ = {"other-name"};
  EXPECT_EQ(collection_.getOnlineList(1, 30)[0].getStatus(), OnlineStatus::FINISHED);
  live_ = {"inside-1"};
  EXPECT_EQ(collection_.getOnlineList(1, 30)[0].getStatus(), std::nullopt);
}

TEST_F(OnlineCollectionTest, ListsNewestFirstOnePageAtATime) {
  // Saved as 1, 3, 2 so that neither insertion order nor its reverse matches the expected 3, 2, 1.
  for (int64_t t : {1, 3, 2}) collection_.save(record("r-" + std::to_string(t), t));
  EXPECT_EQ(startTimes(collection_.getOnlineList(1, 30)), (std::vector<int64_t>{3, 2, 1}));
  // Pages count from 1 and start at (page - 1) * size: page 2 of size 2 skips two records and
  // returns the one left.
  EXPECT_EQ(startTimes(collection_.getOnlineList(2, 2)), (std::vector<int64_t>{1}));
  EXPECT_TRUE(collection_.getOnlineList(1, 0).empty());
  // With size 0 the start is (5 - 1) * 0 = 0, so even a high page number is not past the end.
  EXPECT_TRUE(collection_.getOnlineList(5, 0).empty());
  EXPECT_THROW(collection_.getOnlineList(3, 2), util::InvalidRequestError);  // starts after the end
  EXPECT_THROW(collection_.getOnlineList(0, 2), util::InvalidRequestError);
  EXPECT_THROW(collection_.getOnlineList(1, -1), util::InvalidRequestError);
  // The start is 2147483647, far past three records, and the page's end would be 4294967294,
  // beyond a signed 32-bit integer. The arithmetic must not wrap into a valid range.
  EXPECT_THROW(collection_.getOnlineList(2, 2147483647), util::InvalidRequestError);

  collection_.save(record("r-4", 4));
  EXPECT_TRUE(collection_.getOnlineList(3, 2).empty());  // starts exactly at the end
  EXPECT_EQ(startTimes(collection_.getOnlineList(1, 2147483647)), (std::vector<int64_t>{4, 3, 2, 1}));
}

TEST_F(OnlineCollectionTest, OnlyDotOlFilesDirectlyInTheFolderAreListed) {
  collection_.save(record("kept-1"));
  // This decoy and the next two hold valid records, so only their name or place can keep them out:
  // extension in capitals, a subfolder, and a suffix after ".ol".
  writeFile("online/upper-1.OL", json::writeRecord(record("upper-1")));
  writeFile("online/sub/deep-1.ol", json::writeRecord(record("deep-1")));
  writeFile("online/other-1.ol.bak", json::writeRecord(record("other-1")));
  writeFile("online/notes.txt", "not a record");
  const std::vector<Online> listed = collection_.getOnlineList(1, 30);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].getIdent(), "kept-1");
}

TEST_F(OnlineCollectionTest, ReadsExtraKeysAndMissingKeysKeepTheDefaults) {
  // Unknown keys are skipped, even with nested values, and a missing request reads as null. That
  // differs from a request that is present but lacks a required field, which fails to read.
  writeFile("online/old-1.ol", "{\"ident\":\"old-1\",\"startTime\":5,\"colour\":\"red\",\"nested\":{\"a\":[1]}}");
  const std::optional<Online> read = collection_.getOnlineById("old-1");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->getStartTime(), 5);
  EXPECT_EQ(read->tradePointCount(), 0u);
  EXPECT_EQ(read->getStatus(), std::nullopt);
  EXPECT_EQ(read->getOnlineRequest(), std::nullopt);
  EXPECT_EQ(collection_.getOnlineList(1, 30).size(), 1u);
}

TEST_F(OnlineCollectionTest, IdentsThatLeaveTheFolderAreRefusedBeforeAnyFile) {
  // A record one folder up, where "online/../x.ol" would reach.
  writeFile("x.ol", json::writeRecord(record("x")));
  // Backslashes are refused along with slashes, whatever the platform's separator. Without the
  // check, "../x" would read the planted record or overwrite it.
  for (const std::string ident : {"../x", "..\\x", "a/b", "a\\b", ""}) {
    SCOPED_TRACE(ident);
    EXPECT_THROW(collection_.getOnlineById(ident), util::InvalidRequestError);
    EXPECT_THROW(collection_.save(record(ident)), util::InvalidRequestError);
  }
  EXPECT_TRUE(onlineFiles().empty());
  EXPECT_TRUE(fs::exists(folder_.path() / "x.ol"));
}

TEST_F(OnlineCollectionTest, IdentsTooLongForTheirFileNameAreRefusedBeforeAnyFile) {
  // A 200-character bot name: "<ident>.ol" and its temporary name would not fit 255 bytes.
  const std::string ident = std::string(200, 'b') + "-BTCUSDT-binance_future-1709647620000";
  try {
    collection_.save(record(ident));
    ADD_FAILURE() << "saved a record whose file cannot be written";
  } catch (const util::InvalidRequestError& e) {
    // The fixed tail after the bot name is 37 bytes, so 200 + 37 = 237. The limit of 195 leaves 60
    // of the 255 bytes for the extension and the temporary name.
    EXPECT_NE(std::string(e.what()).find("is 237 bytes long, and its file names need it to be at most 195"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(onlineFiles().empty());
  // Exactly 195 is accepted, so the limit is inclusive. It applies to saving only: the 210-byte
  // ident below can still be looked up and listed.
  const std::string longest(195, 'r');
  collection_.save(record(longest));
  EXPECT_EQ(collection_.getOnlineById(longest)->getIdent(), longest);
  // A longer record stored earlier is still read.
  const std::string older(210, 'o');
  writeFile("online/" + older + ".ol", json::writeRecord(record(older)));
  EXPECT_EQ(collection_.getOnlineById(older)->getIdent(), older);
  EXPECT_EQ(collection_.getOnlineList(1, 30).size(), 2u);
}

TEST_F(OnlineCollectionTest, ARecordThatCannotBeWrittenLeavesNoFileAndTheOldOneStanding) {
  Online bad = record("bad-1");
  dto::OnlineRequest noBalance = request();
  noBalance.setInitBalance(std::nullopt);
  bad.setOnlineRequest(noBalance);
  try {
    collection_.save(bad);
    FAIL() << "saved a record without initBalance";
  } catch (const util::InvalidRequestError&) {
    FAIL() << "a record that cannot be written is a storage failure, not bad input";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("bad-1"), std::string::npos);
  }
  EXPECT_TRUE(onlineFiles().empty());
  EXPECT_TRUE(collection_.getOnlineList(1, 30).empty());

  collection_.save(record("bad-1"));
  const std::string stored = fileOf("bad-1");
  // The same failure over an existing record must leave the old text intact, so the target cannot
  // be truncated before the new record has been turned into JSON.
  EXPECT_THROW(collection_.save(bad), std::runtime_error);
  EXPECT_EQ(fileOf("bad-1"), stored);
  EXPECT_EQ(onlineFiles(), std::vector<std::string>{"bad-1.ol"});
}

TEST_F(OnlineCollectionTest, AFileThatCannotBeParsedIsLoggedAndLeftOut) {
  LogCapture logs;
  collection_.save(record("good-1", 1));
  collection_.save(record("good-2", 2));
  const std::string whole = json::writeRecord(record("half-3", 3));
  // Half of a valid record is broken JSON, while the next file is well-formed but has a status
  // outside the known values. Both count as parse failures.
  writeFile("online/half-3.ol", whole.substr(0, whole.size() / 2));
  writeFile("online/status-4.ol", "{\"ident\":\"status-4\",\"status\":\"PAUSED\"}");

  EXPECT_EQ(startTimes(collection_.getOnlineList(1, 30)), (std::vector<int64_t>{2, 1}));
  std::vector<std::string> errors;
  for (const auto& line : logs.lines()) {
    if (line.logger != "wren.quarry.web.db.OnlineCollection") continue;
    EXPECT_EQ(line.level, spdlog::level::err);
    EXPECT_TRUE(line.trace.starts_with("ParseError") || line.trace.starts_with("FieldParseError")) << line.trace;
    errors.push_back(line.message);
  }
  // Comparing whole vectors requires one error per bad file and fixes their order, half-3 before
  // status-4. The lines were collected before the lookup below, so they come from the single
  // listing.
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Error when read online : " + (folder_.path() / "online" / "half-3.ol").string(),
                        "Error when read online : " + (folder_.path() / "online" / "status-4.ol").string()}));
  EXPECT_NE(serverFailureOf([&] {
              collection_.getOnlineById("half-3");
            }).find((folder_.path() / "online" / "half-3.ol").string()),
            std::string::npos);
}

// A hand-edited record whose request lost its fees, beside a good one: the
// list shows the good one, and reading the other by its ident is a failure
// of the server (not of the request) that names the file.
TEST_F(OnlineCollectionTest, ARecordThatCannotBeShownIsLoggedAndLeftOutAndFailsByIdentAsAServerFailure) {
  LogCapture logs;
  collection_.save(record("good-1", 1));
  std::string text = json::writeRecord(record("nofee-2", 2));
  const std::string fee = "\"makerFee\":0.0002,";
  // The text searched for depends on how the fee set in request() is printed. Stopping here if it
  // is missing matters, since erase would throw when given npos as its position.
  ASSERT_NE(text.find(fee), std::string::npos) << text;
  // Takes the trailing comma along with the key, so the text stays valid JSON and the failure
  // comes from the absent makerFee, not from syntax.
  text.erase(text.find(fee), fee.size());
  writeFile("online/nofee-2.ol", text);
  const std::string path = (folder_.path() / "online" / "nofee-2.ol").string();

  EXPECT_EQ(startTimes(collection_.getOnlineList(1, 30)), (std::vector<int64_t>{1}));
  EXPECT_EQ(logs.messages("wren.quarry.web.db.OnlineCollection", spdlog::level::err),
            (std::vector<std::string>{"Error when read online : " + path}));
  const std::string failure = serverFailureOf([&] { collection_.getOnlineById("nofee-2"); });
  EXPECT_NE(failure.find(path), std::string::npos) << failure;
  // One unreadable file does not affect lookups of its neighbours.
  EXPECT_EQ(collection_.getOnlineById("good-1")->getStartTime(), 1);
}

}  // namespace
}  // namespace wren::quarry::web::db
