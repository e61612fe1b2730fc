// Tests never use the user's folders: code that keeps files takes a root
// folder, and tests hand it a test_support::TempFolder.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
