// scripts/start-sample with a stand-in for the program: the data set written
// under HOME, the sample service answering on its port, and the service
// stopped only after the program has ended, on Ctrl-C or on its own.
#include <signal.h>

#include <gtest/gtest.h>

#include "grpc/service/back_test_messages.h"
#include "grpc/service/strategy_stubs.h"
#include "samples/sample_data.h"
#include "support/child_process.h"
#include "support/fake_strategy_service.h"
#include "support/temp_folder.h"

namespace wren::quarry::test_support {
namespace {

namespace svc = ::wren::quarry::grpc::service;
using namespace std::chrono_literals;

// gtest makes a new fixture object for each test, so each has its own HOME folder and its own
// port.
class StartSampleScriptTest : public ::testing::Test {
 protected:
  // Runs start-sample with `program` (a bash text) as the command.
  std::unique_ptr<ChildProcess> start(const std::string& program) {
    ChildProcess::Options options;
    // The arguments after the build folder are the command that start-sample runs as the program;
    // bash -c lets each test script its behaviour.
    options.command = {QUARRY_SOURCE_DIR "/scripts/start-sample", QUARRY_BUILD_DIR, "bash", "-c", program};
    options.workingFolder = home_.path();
    options.environment = {{"HOME", home_.path().string()}, {"QUARRY_SAMPLE_PORT", port_}};
    // The counter gives each start its own output file, so a second run in one test would not mix
    // with the first.
    options.outputFile = home_.path() / ("run-" + std::to_string(++runs_) + ".txt");
    return std::make_unique<ChildProcess>(options);
  }

  TempFolder home_{"quarry-start-sample"};
  std::string address_ = unusedLoopbackAddress();
  // Taken from address_, which therefore has to be declared before it: members are initialised in
  // the order of their declaration.
  std::string port_ = address_.substr(address_.rfind(':') + 1);
  int runs_ = 0;
};

TEST_F(StartSampleScriptTest, CtrlCStopsTheProgramFirstAndThenTheService) {
  // On SIGTERM the stand-in takes a second to stop, and looks meanwhile
  // whether the service is still there for it.
  auto run = start("trap 'for i in $(seq 20); do (exec 3<>/dev/tcp/127.0.0.1/" + port_ +
                   ") 2>/dev/null || { echo service gone early; break; }; sleep 0.05; done;"
                   " echo program stopping; exit 0' TERM;"
                   " echo program up; while :; do sleep 0.05; done");
  ASSERT_TRUE(run->awaitOutput("program up", 30s)) << run->output();
  const std::string data = home_.file(".quillharbor/data/samples");
  EXPECT_TRUE(std::filesystem::exists(data + "/" + samples::kFiveMinuteFile));
  EXPECT_TRUE(std::filesystem::exists(data + "/" + samples::kHourFile));
  EXPECT_NE(run->output().find("Main candle interval      " + data + "/sample-5m.csv"), std::string::npos)
      << run->output();

  const auto stub = svc::newBlockingStub(svc::openStrategyChannel(address_, svc::ChannelProfile::BACK_TEST));
  pb::CreateBackTestRequest registration;
  // One candle is enough: one signal per candle is expected back, which shows that the service
  // really computes and does not just listen.
  registration.mutable_candles()->add_candles()->set_close(1);
  const std::string id = stub.createBackTest(registration).backtestid();
  EXPECT_EQ(stub.getTimeTravel(svc::toGetTimeTravelRequest(id, {{"fast", "5"}})).signal_size(), 1);

  run->signalGroup(SIGINT);
  EXPECT_EQ(run->waitForExit(30s), 0) << run->output();
  const std::string output = run->output();
  EXPECT_EQ(output.find("service gone early"), std::string::npos) << output;
  const size_t programStopped = output.find("program stopping");
  ASSERT_NE(programStopped, std::string::npos) << output;
  EXPECT_LT(programStopped, output.find("Sample strategy service stopped")) << output;
  // No waiting time: once the script has exited, the service must no longer hold the port.
  EXPECT_FALSE(awaitListening(std::stoi(port_), 0ms));
}

TEST_F(StartSampleScriptTest, ProgramEndingOnItsOwnStopsTheServiceWithItsExitCode) {
  auto run = start("echo program up; exit 7");
  // An exit code of 7 cannot be confused with success or with the 1 that a taken port gives.
  EXPECT_EQ(run->waitForExit(30s), 7) << run->output();
  EXPECT_NE(run->output().find("Sample strategy service stopped"), std::string::npos) << run->output();
  EXPECT_FALSE(awaitListening(std::stoi(port_), 0ms));
}

TEST_F(StartSampleScriptTest, TakenPortIsNamedAndNothingStarts) {
  FakeStrategyService::Options taken;
  taken.port = std::stoi(port_);
  // Has to be running before the script starts, and holds the port until the test ends.
  FakeStrategyService holder(taken);
  auto run = start("echo program up");
  EXPECT_EQ(run->waitForExit(30s), 1) << run->output();
  EXPECT_NE(run->output().find("port " + port_ + " on 127.0.0.1 is already taken"), std::string::npos) << run->output();
  EXPECT_EQ(run->output().find("program up"), std::string::npos) << run->output();
}

}  // namespace
}  // namespace wren::quarry::test_support
