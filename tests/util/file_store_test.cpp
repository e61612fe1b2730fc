/*
 * Runs the file store against a real temporary folder: whole-file writes, appends, ranged reads,
 * listings and the refusal of paths outside the root. Failures are provoked with a folder in the
 * file's place or with a write limit that acts as a full disk. After a failure the tests look at
 * both the message, which must name the path, and the files left behind, which must be as they
 * were.
 */
#include "util/file_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/temp_folder.h"
#include "util/errors.h"

namespace wren::quarry::util {
namespace {

namespace fs = std::filesystem;

class FileStoreTest : public ::testing::Test {
 protected:
  test_support::TempFolder folder;
  // Sits one level below the temporary folder, so a path that climbs out of the root would land
  // where a test can see it.
  FileStore store{folder.path() / "root"};  // the root itself is made on first write
};

// The message of what `action` throws as E, or "" when it does not.
template <typename E, typename F>
std::string failureOf(F action) {
  // An exception of another type is not caught here and fails the test.
  try {
    action();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

TEST_F(FileStoreTest, AtomicWriteReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  std::string bytes(100'000, 'x');
  // A zero byte in the middle shows that the content is written and read by length, not as a C
  // string.
  bytes[77'777] = '\0';
  // With or without the leading slash, the path means the same file under the root, so the second
  // write replaces the first.
  store.writeAtomically("/a/b/day", "old content that is longer than nothing");
  store.writeAtomically("a/b/day", bytes);
  EXPECT_EQ(store.read("a/b/day"), bytes);
  EXPECT_EQ(store.size("a/b/day"), bytes.size());
  EXPECT_EQ(store.list("a/b"), std::vector<std::string>{"day"});
  EXPECT_EQ(store.pathOf("/a/b/day"), folder.path() / "root/a/b/day");
  // A size of 0 is a hint only: such files are read to their end.
  EXPECT_NE(FileStore::readFile("/proc/self/status").find("Name:"), std::string::npos);
}

TEST_F(FileStoreTest, FailedWriteKeepsWhatStandsAndNamesThePath) {
  // A folder standing at the target path makes the write fail.
  store.makeFolders("blocked");
  const std::string message = failureOf<std::runtime_error>([&] { store.writeAtomically("blocked", "x"); });
  EXPECT_NE(message.find(store.pathOf("blocked").string()), std::string::npos) << message;
  EXPECT_TRUE(fs::is_directory(store.pathOf("blocked")));
  EXPECT_TRUE(store.list("").empty());  // no temporary file beside it
}

TEST_F(FileStoreTest, AppendReturnsTheLengthBeforeAndRangesReadBack) {
  // Each append answers the offset at which its text starts: 0, then 6 after "first\n", then 13
  // after the 7 bytes of "second\n". An empty append therefore just tells the length.
  EXPECT_EQ(store.append("runs/r.btr", "first\n"), 0u);
  EXPECT_EQ(store.append("runs/r.btr", "second\n"), 6u);
  EXPECT_EQ(store.append("runs/r.btr", ""), 13u);
  EXPECT_EQ(store.read("runs/r.btr"), "first\nsecond\n");
  EXPECT_EQ(store.readRange("runs/r.btr", 6, 7), "second\n");
  // An empty range right at the end of the file is allowed.
  EXPECT_EQ(store.readRange("runs/r.btr", 13, 0), "");
}

// A write that reaches the limit puts what fits and fails as a full disk.
TEST_F(FileStoreTest, AWriteLimitFailsWritesAtTheChosenByteAsAFullDisk) {
  auto limit = std::make_shared<WriteLimit>(12);
  // Shares the root with `store`, which has no limit, so either one sees what the other wrote.
  const FileStore limited(folder.path() / "root", limit);
  limited.writeAtomically("record", "0123456789");
  // The 10 bytes of the first write leave 2 of the 12, too few for the 6 bytes that follow.
  EXPECT_EQ(limit->left(), 2u);
  const std::string message = failureOf<std::runtime_error>([&] { limited.writeAtomically("record", "abcdef"); });
  EXPECT_NE(message.find(store.pathOf("record").string()), std::string::npos) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_EQ(limited.read("record"), "0123456789");  // the old file stands
  EXPECT_EQ(limited.list(""), std::vector<std::string>{"record"});
  // The failed write used up the last 2 bytes, though the file it was to replace is unchanged.
  EXPECT_EQ(limit->left(), 0u);
  limit->set(WriteLimit::kUnlimited);
  limited.writeAtomically("record", "abcdef");
  EXPECT_EQ(store.read("record"), "abcdef");
  // An unlimited allowance is not counted down by writing.
  EXPECT_EQ(limit->left(), WriteLimit::kUnlimited);
}

// A disk that fills up in the middle of a line, then frees again: the torn
// line is cut off, so the next append starts a line of its own.
TEST_F(FileStoreTest, AFailedAppendCutsTheFileBackToItsOldLength) {
  auto limit = std::make_shared<WriteLimit>();
  const FileStore limited(folder.path() / "root", limit);
  limited.append("runs/r.btr", "first\n");
  // "second\n" has 7 bytes, so these limits stop it before its first byte, after one byte, and
  // just before its line end.
  for (const uint64_t fits : {0u, 1u, 6u}) {
    SCOPED_TRACE(fits);
    limit->set(fits);
    const std::string message = failureOf<std::runtime_error>([&] { limited.append("runs/r.btr", "second\n"); });
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    EXPECT_EQ(limited.read("runs/r.btr"), "first\n");
  }
  limit->set(WriteLimit::kUnlimited);
  // The answer 6 shows that the file ends after "first\n", with nothing left of the three failed
  // appends.
  EXPECT_EQ(limited.append("runs/r.btr", "third\n"), 6u);
  EXPECT_EQ(limited.read("runs/r.btr"), "first\nthird\n");
}

TEST_F(FileStoreTest, RangesOutsideTheFileAreRefusedNamingPathAndRange) {
  store.writeAtomically("r", "0123456789");
  struct Case {
    uint64_t position, length;
  };
  // The file has 10 bytes. The first two ranges run one byte past its end, and the third starts
  // beyond it though it is empty. In the last two the sum wraps in 64 bits, 5 + UINT64_MAX to 4
  // and UINT64_MAX + 2 to 1, so a plain check of position + length against the size would let them
  // through.
  for (const Case c : {Case{0, 11}, Case{10, 1}, Case{11, 0}, Case{5, UINT64_MAX}, Case{UINT64_MAX, 2}}) {
    SCOPED_TRACE(std::to_string(c.position) + "+" + std::to_string(c.length));
    const std::string message = failureOf<InvalidRequestError>([&] { store.readRange("r", c.position, c.length); });
    EXPECT_NE(message.find(store.pathOf("r").string()), std::string::npos) << message;
    EXPECT_NE(message.find(std::to_string(c.position)), std::string::npos) << message;
  }
}

TEST_F(FileStoreTest, MissingFilesAndFoldersHaveTheirAnswers) {
  EXPECT_TRUE(store.list("nowhere").empty());
  EXPECT_FALSE(store.exists("none"));
  EXPECT_EQ(store.size("none"), std::nullopt);
  const std::string message = failureOf<NotFoundError>([&] { store.read("none"); });
  EXPECT_NE(message.find(store.pathOf("none").string()), std::string::npos) << message;
  // Even an empty range needs the file to exist.
  EXPECT_NE(failureOf<NotFoundError>([&] { store.readRange("none", 0, 0); }), "");
  store.makeFolders("dir/sub");
  EXPECT_TRUE(store.exists("dir"));
  // A folder exists but has no size, so nullopt from size() does not prove that the path is free.
  EXPECT_EQ(store.size("dir"), std::nullopt);
  EXPECT_NE(failureOf<std::runtime_error>([&] { store.read("dir"); }).find("dir"), std::string::npos);
}

TEST_F(FileStoreTest, ListGivesRegularFilesSorted) {
  for (const char* name : {"b.bt", "a.bt", "c.bt"}) store.writeAtomically(std::string("list/") + name, name);
  // A folder is left out of the listing even when its name ends like the files'.
  store.makeFolders("list/folder.bt");
  EXPECT_EQ(store.list("list"), (std::vector<std::string>{"a.bt", "b.bt", "c.bt"}));
}

TEST_F(FileStoreTest, PathsThatLeaveTheRootAreRefused) {
  // The last path does not climb above the root but comes back to the root itself, and it is
  // refused too.
  for (const char* bad : {"..", "../x", "a/../../x", "/../x", "a/.."}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(store.pathOf(bad), InvalidRequestError);
    EXPECT_THROW(store.writeAtomically(bad, "x"), InvalidRequestError);
  }
  // This is where "../x" would have landed, the root being a folder directly inside the temporary
  // one.
  EXPECT_FALSE(fs::exists(folder.path() / "x"));
  EXPECT_NO_THROW(store.pathOf("a..b/c.."));  // dots inside a name are a name
}

}  // namespace
}  // namespace wren::quarry::util
