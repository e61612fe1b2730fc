/*
 * Checks that one named entry can be taken out of a zip file, and that a wrong name, an exceeded
 * limit or damaged input fails with a telling message. The fixture gives each test a work folder
 * under the system's temporary folder, where writeZip places the archive and extraction leaves its
 * output.
 */
#include "util/zip_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fake_exchange.h"

namespace wren::quarry::util {
namespace {

namespace fs = std::filesystem;

class ZipReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  std::string writeZip(const std::string& bytes) {
    const std::string path = (dir / "day.zip").string();
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string readOut() const {
    std::ifstream in(out, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void expectFailure(const std::string& zip, const std::string& entry, uint64_t maxBytes, const std::string& part) {
    try {
      extractZipEntry(zip, entry, out, maxBytes);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }

  // Must stay declared ahead of out, whose initial value is built from it.
  fs::path dir = fs::temp_directory_path() / ("zip-reader-" + std::to_string(::getpid()));
  std::string out = (dir / "out.csv").string();
  std::string content = "1,2,3\n4,5,6\n" + std::string(5000, '7');
};

TEST_F(ZipReaderTest, ExtractsTheNamedEntryDeflatedOrStored) {
  for (const bool deflate : {true, false}) {
    extractZipEntry(writeZip(test_support::makeZip("a.csv", content, deflate)), "a.csv", out, 1 << 20);
    EXPECT_EQ(readOut(), content);
  }
}

TEST_F(ZipReaderTest, RefusesWhatIsNotTheNamedSoundEntryWithinTheLimit) {
  const std::string zip = writeZip(test_support::makeZip("a.csv", content));
  expectFailure(zip, "b.csv", 1 << 20, "no such entry");
  expectFailure(zip, "A.CSV", 1 << 20, "no such entry");
  // The content is 12 + 5000 = 5012 bytes, so a limit of 5011 is one too few.
  expectFailure(zip, "a.csv", content.size() - 1, "over the limit");
  // writeZip reuses one path, so this overwrites the first archive; checks that need it must come
  // earlier.
  expectFailure(writeZip(test_support::corruptStoredZip(test_support::makeZip("a.csv", content, false))), "a.csv",
                1 << 20, "CRC");
  expectFailure(writeZip("not a zip at all"), "a.csv", 1 << 20, "Cannot read entry a.csv of");
}

}  // namespace
}  // namespace wren::quarry::util
