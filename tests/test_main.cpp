// Every test process runs in a fresh temporary home folder, so that no test
// ever reads or writes the user's real one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quarry-home-XXXXXX").string();
  const char* home = mkdtemp(tmpl.data());
  if (home == nullptr) return 2;
  setenv("HOME", home, 1);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return result;
}
