// The fake strategy service as tests of the real program use it: the rule's
// answers, through the in-process fake and through the program on its port.
#include <signal.h>

#include <thread>

#include <gtest/gtest.h>

#include "grpc/service/back_test_messages.h"
#include "grpc/service/strategy_stubs.h"
#include "strategy_server/back_test_desk.h"
#include "support/child_process.h"
#include "support/fake_strategy_service.h"
#include "support/rule_strategy.h"
#include "support/temp_folder.h"

namespace wren::quarry::test_support {
namespace {

namespace svc = ::wren::quarry::grpc::service;
using namespace std::chrono_literals;

// Builds a request whose bar i starts at 1000 * i ms and closes at 100 + i, so a price expected in
// a test can be worked out from the bar's index: bar 4 closes at 104. The other candle fields stay
// at their defaults.
pb::CreateBackTestRequest backTestOfCloses(int count) {
  pb::CreateBackTestRequest request;
  for (int i = 0; i < count; ++i) {
    pb::Candle* candle = request.mutable_candles()->add_candles();
    candle->set_starttime(1000L * i);
    candle->set_close(100 + i);
  }
  return request;
}

// One bar on which the answer opens a position. When buy is false the entry is a sell.
struct Entry {
  int bar;
  bool buy;
};

// Reduces an answer to the bars with an entry, in bar order. A bar flagged both ways would count
// as one buy entry, since the side is taken from isbuy alone.
std::vector<Entry> entriesOf(const pb::GetTimeTravelResponse& answer) {
  std::vector<Entry> entries;
  for (int i = 0; i < answer.signal_size(); ++i) {
    if (answer.signal(i).isbuy() || answer.signal(i).issell()) entries.push_back({i, answer.signal(i).isbuy()});
  }
  return entries;
}

// Takes the digits after the last colon, so colons earlier in the address do no harm. The address
// must end in a port, otherwise stoi throws.
int portOf(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

// With every = 4, ten bars give entries on bars 0, 4 and 8, alternating buy, sell, buy. The
// parameter named "unrelated" must leave the rule as it was built.
TEST(RuleStrategyTest, EntriesAlternateEveryKBarsWithOffsetsOnTheirSide) {
  const RuleStrategy rule(Rule{.every = 4, .stopLoss = 1.5, .takeProfit = 3, .amount = 2});
  const auto answer = rule.answer(backTestOfCloses(10), {{"unrelated", "x"}});
  ASSERT_EQ(answer.signal_size(), 10);
  ASSERT_EQ(answer.trademetadata_size(), 10);
  const auto entries = entriesOf(answer);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].bar, 0);
  EXPECT_TRUE(entries[0].buy);
  EXPECT_EQ(entries[1].bar, 4);
  EXPECT_FALSE(entries[1].buy);
  EXPECT_EQ(entries[2].bar, 8);
  // Bar 3 is the last one before the next entry and closes both sides. Entry bar 4 itself does not
  // close a buy.
  EXPECT_TRUE(answer.signal(3).isclosebuy() && answer.signal(3).isclosesell());
  EXPECT_FALSE(answer.signal(4).isclosebuy());

  const auto& buy = answer.trademetadata(0);  // close 100
  // A buy puts the stop below the close and the target above it: 100 - 1.5 = 98.5 and 100 + 3 =
  // 103. The sell further down mirrors this around 104, giving 105.5 and 101.
  EXPECT_EQ(buy.takestoplossprice(), 98.5);
  EXPECT_EQ(buy.takeprofitprice(), 103);
  EXPECT_EQ(buy.amount(), 2);
  const auto& sell = answer.trademetadata(4);  // close 104
  EXPECT_EQ(sell.takestoplossprice(), 105.5);
  EXPECT_EQ(sell.takeprofitprice(), 101);
  EXPECT_EQ(sell.price(), 104);
  ASSERT_EQ(answer.chartlist().charts_size(), 1);
  EXPECT_EQ(answer.chartlist().charts(0).plotlist(0).valuelist_size(), 10);
}

TEST(RuleStrategyTest, CombinationParametersReplaceTheRule) {
  const RuleStrategy rule(Rule{});
  // The three parameters override the default rule for this one answer. Every third bar of seven
  // gives bars 0, 3 and 6, and the offsets around close 100 give 99.5 and 104.
  const auto answer = rule.answer(backTestOfCloses(7), {{"every", "3"}, {"sl", "0.5"}, {"tp", "4"}});
  const auto entries = entriesOf(answer);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].bar, 6);
  EXPECT_EQ(answer.trademetadata(0).takestoplossprice(), 99.5);
  EXPECT_EQ(answer.trademetadata(0).takeprofitprice(), 104);

  // A step of zero, a step that is not a whole number and an empty offset are all refused with an
  // exception; none of them falls back to the rule's own value.
  for (const Config& bad : std::vector<Config>{{{"every", "0"}}, {{"every", "x"}}, {{"every", "2.5"}}, {{"sl", ""}}}) {
    EXPECT_THROW(rule.answer(backTestOfCloses(3), bad), std::invalid_argument) << bad.begin()->first;
  }
  try {
    rule.answer(backTestOfCloses(3), {{"tp", "far"}});
  } catch (const std::invalid_argument& e) {
    // The message names the parameter and quotes its text, so a mistyped combination can be found
    // from the error alone.
    EXPECT_STREQ(e.what(), "Strategy parameter tp=\"far\" is not a number");
  }
}

// The delay is one hour, so the call can only end in reasonable time if destroying the fake breaks
// off the wait.
TEST(FakeDeskTest, DelayedAnswerEndsWhenTheFakeShutsDown) {
  auto fake = std::make_unique<FakeStrategyService>();
  fake->answerBackTestsWith(std::make_shared<strategy_server::BackTestDesk>(std::make_shared<RuleStrategy>(Rule{})),
                            std::chrono::hours(1));
  const auto stub = svc::newBlockingStub(svc::openStrategyChannel(fake->address(), svc::ChannelProfile::BACK_TEST));
  // Written by the caller thread and read after join, which is what makes the unlocked access
  // valid. It stays empty if the call neither returned nor threw a StrategyCallError.
  std::optional<::grpc::StatusCode> code;
  std::thread caller([&] {
    try {
      stub.createBackTest(backTestOfCloses(1));
      code = ::grpc::StatusCode::OK;
    } catch (const svc::StrategyCallError& e) {
      code = e.code();
    }
  });
  // Waits until the fake has received the call. Without this the fake could be gone before the
  // request arrived, and the test would no longer cover an answer that is being delayed.
  ASSERT_TRUE(fake->awaitRequests(StrategyCall::CreateBackTest, 1));
  fake.reset();
  caller.join();
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, ::grpc::StatusCode::OK);
}

// Starts the fake strategy program as a real child process. The processes are locals of the test
// bodies, so they are destroyed before the fixture's folder that holds their output.
class FakeStrategyProgramTest : public ::testing::Test {
 protected:
  std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments) {
    // The program path goes in front, because the command's first element is what gets run and the
    // tests pass only the arguments.
    arguments.insert(arguments.begin(), QUARRY_FAKE_STRATEGY_PROGRAM);
    ChildProcess::Options options;
    options.command = arguments;
    // The counter gives each process of a test its own file, output-1.txt, then output-2.txt, so
    // their messages do not mix.
    options.outputFile = folder_.path() / ("output-" + std::to_string(++started_) + ".txt");
    return std::make_unique<ChildProcess>(options);
  }

  TempFolder folder_{"quarry-fake-program"};
  int started_ = 0;
};

TEST_F(FakeStrategyProgramTest, AnswersByItsCommandLineRuleAndStopsOnSigterm) {
  const std::string address = unusedLoopbackAddress();
  auto program = start({"--port", std::to_string(portOf(address)), "--every", "2", "--stop-loss", "1", "--take-profit",
                        "5", "--delay-ms", "1"});
  // The listening line is the sign that the port is open, so the stub is created only after it.
  // The output is added to a failure to show why a start went wrong.
  ASSERT_TRUE(program->awaitOutput("Fake strategy service listening on " + address, 20s)) << program->output();

  const auto stub = svc::newBlockingStub(svc::openStrategyChannel(address, svc::ChannelProfile::BACK_TEST));
  const std::string id = stub.createBackTest(backTestOfCloses(5)).backtestid();
  // The parameter "fast" is not one the rule reads, so the command line's step of 2 still applies
  // and five bars give entries on 0, 2 and 4.
  const auto answer = stub.getTimeTravel(svc::toGetTimeTravelRequest(id, {{"fast", "3"}}));
  const auto entries = entriesOf(answer);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].bar, 2);
  // Bar 1 has no entry but still has prices: its close of 101 plus the offset of 5 is 106.
  EXPECT_EQ(answer.trademetadata(1).takeprofitprice(), 106);
  try {
    stub.getTimeTravel(svc::toGetTimeTravelRequest(id, {{"every", "none"}}));
    FAIL() << "a bad parameter was answered";
  } catch (const svc::StrategyCallError& e) {
    // Over the network the rule's exception arrives as a status code, and the program goes on
    // running, as the clean stop below needs.
    EXPECT_EQ(e.code(), ::grpc::StatusCode::INVALID_ARGUMENT);
  }

  program->signalGroup(SIGTERM);
  // Exit code 0 shows that the program handled the signal and ended by itself. The output is
  // searched after the exit, once the closing line has been written.
  EXPECT_EQ(program->waitForExit(20s), 0);
  EXPECT_NE(program->output().find("Fake strategy service stopped"), std::string::npos) << program->output();
}

TEST_F(FakeStrategyProgramTest, TakenPortOrBadArgumentEndsItWithAMessage) {
  // This fake lives in the test process and keeps its port occupied until the test ends, so the
  // child cannot bind it.
  FakeStrategyService holder;
  auto taken = start({"--port", std::to_string(portOf(holder.address()))});
  EXPECT_EQ(taken->waitForExit(20s), 1);
  EXPECT_NE(taken->output().find(holder.address()), std::string::npos) << taken->output();

  // Port 0 is refused as an argument, with exit code 2 and the usage text. A port that is valid
  // but taken ends with 1 instead, so a script can tell the two apart.
  auto bad = start({"--port", "0"});
  EXPECT_EQ(bad->waitForExit(20s), 2);
  EXPECT_NE(bad->output().find("usage: quarry_fake_strategy"), std::string::npos) << bad->output();
}

}  // namespace
}  // namespace wren::quarry::test_support
