#include "util/logging.h"

#include <gtest/gtest.h>

namespace wren::quarry::util {
namespace {

// Until the program configures its sinks, log lines go to standard error:
// standard output belongs to whatever the tool prints there.
TEST(LoggingTest, LinesGoToStandardErrorNotStandardOutput) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  getLogger("LoggingTest")->info("a line for {}", "stderr");
  logSinks().flush();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("LoggingTest: a line for stderr"), std::string::npos) << err;
}

}  // namespace
}  // namespace wren::quarry::util
