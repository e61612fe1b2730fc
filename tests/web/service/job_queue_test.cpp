/*
 * Exercises JobQueue with a minimal job type, from the marks that make an ident live to the queue
 * thread's end and the periodic saver. A job passes from markQueued and put to the take callback
 * given to start, and drop ends its live state. That callback runs on the queue's own thread, so
 * the tests share atomics or a mutex-guarded vector with it and wait for its progress before they
 * assert.
 */
#include "web/service/job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/gate.h"
#include "support/log_capture.h"
#include "support/thread_name_capture.h"
#include "util/logging.h"

namespace wren::quarry::web::service {
namespace {

using test_support::eventually;

// put gets no separate ident, so the key under which a taken job is found has to come from the job
// itself.
struct Job {
  explicit Job(std::string ident) : ident(std::move(ident)) {}
  const std::string& getIdent() const { return ident; }
  std::string ident;
};

// The queues' logger and the filter on captured messages share this name; if they differed, the
// failure test would find no message.
constexpr const char* kLog = "wren.quarry.web.service.JobQueueTest";

class JobQueueTest : public ::testing::Test {
 protected:
  std::shared_ptr<spdlog::logger> log_ = util::getLogger(kLog);
};

TEST_F(JobQueueTest, AJobIsLiveFromItsMarkUntilItIsDroppedAndARepeatedIdentCountsEachMark) {
  JobQueue<Job> jobs("test queue", log_);
  test_support::Gate gate;
  std::atomic<int> taken{0};
  jobs.markQueued("a");
  jobs.markQueued("a");    // a second submission under the same ident
  jobs.unmarkQueued("a");  // ... whose store failed: the first one stays live
  EXPECT_TRUE(jobs.isLive("a"));
  EXPECT_EQ(jobs.liveJob("a"), nullptr);  // queued, not yet taken
  jobs.unmarkQueued("a");
  EXPECT_FALSE(jobs.isLive("a"));

  jobs.markQueued("b");
  jobs.put(std::make_shared<Job>("b"));
  EXPECT_TRUE(jobs.isLive("b"));
  jobs.start([&](const std::shared_ptr<Job>& job) {
    EXPECT_EQ(jobs.liveJob(job->getIdent()), job);  // in the live map before its take
    ++taken;
    // Keeps the take unfinished, so that the checks below see a job in the middle of being taken.
    gate.wait();
  });
  ASSERT_TRUE(eventually([&] { return taken == 1; }));
  EXPECT_TRUE(jobs.isLive("b"));
  ASSERT_EQ(jobs.liveJobs().size(), 1u);
  EXPECT_EQ(jobs.liveJobs()[0].first, "b");
  // The take is still blocked on the gate here: drop ends the live state at once, whatever the
  // callback is doing.
  jobs.drop("b");
  EXPECT_FALSE(jobs.isLive("b"));
  gate.open();
}

TEST_F(JobQueueTest, TheQueueThreadStartsOnceTakesInOrderAndEndsAtStop) {
  test_support::ThreadNameCapture threads;
  JobQueue<Job> jobs("test queue", log_);
  std::vector<std::string> order;
  std::mutex orderMutex;
  const auto take = [&](const std::shared_ptr<Job>& job) {
    // This line is what ties a take to its thread: threadsOf looks up the names of the threads
    // that logged "took ".
    log_->info("took " + job->getIdent());
    std::lock_guard<std::mutex> lock(orderMutex);
    order.push_back(job->getIdent());
  };
  jobs.start(take);
  jobs.start(take);  // does nothing
  for (const char* ident : {"x", "y", "z"}) jobs.put(std::make_shared<Job>(ident));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(orderMutex);
    return order.size() == 3;
  }));
  // Read without the lock: all three pushes were seen under it, and no fourth job exists to cause
  // another write.
  EXPECT_EQ(order, (std::vector<std::string>{"x", "y", "z"}));
  // The thread takes the queue's name with the blank turned into a hyphen.
  EXPECT_EQ(threads.threadsOf("took "), (std::vector<std::string>{"test-queue", "test-queue", "test-queue"}));
  // A zero wait only polls. An empty queue doesn't end the thread, while after stop() the same
  // poll must succeed at once, so stop() itself has to wait for the end.
  EXPECT_FALSE(jobs.awaitThreadEnd(util::Duration(0)));
  jobs.stop();
  EXPECT_TRUE(jobs.awaitThreadEnd(util::Duration(0)));
  jobs.stop();  // twice is fine
}

TEST_F(JobQueueTest, AFailureThatEscapesATakeEndsTheThreadThroughTheLogger) {
  test_support::LogCapture logs;
  JobQueue<Job> jobs("online queue", log_);
  jobs.put(std::make_shared<Job>("bad"));
  // Already waiting when "bad" throws, so a count of 1 shows that the thread ended instead of
  // going on to the next job.
  jobs.put(std::make_shared<Job>("never"));
  std::atomic<int> taken{0};
  jobs.start([&](const std::shared_ptr<Job>& job) {
    ++taken;
    throw std::runtime_error("cannot take " + job->getIdent());
  });
  ASSERT_TRUE(jobs.awaitThreadEnd(std::chrono::seconds(10)));
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(logs.messages(kLog, spdlog::level::err), std::vector<std::string>{"The online queue thread ends"});
  const std::vector<test_support::LogLine> lines = logs.lines();
  bool traced = false;
  // The exception's text is looked for in the trace, since the message itself names only the
  // queue.
  for (const auto& line : lines) traced |= line.trace.find("cannot take bad") != std::string::npos;
  EXPECT_TRUE(traced);
}

TEST_F(JobQueueTest, TheSaverRunsAtOnceAndNotAfterItsShutdown) {
  JobQueue<Job> jobs("test queue", log_);
  std::atomic<int> passes{0};
  // With a period of an hour, a pass seen within the test can only be the immediate one.
  jobs.startSaver("test-saver", std::chrono::hours(1), [&] { ++passes; });
  ASSERT_TRUE(eventually([&] { return passes == 1; }));
  jobs.shutdownSaver();
  // Still 1: the shutdown adds no last pass of its own.
  EXPECT_EQ(passes, 1);
}

}  // namespace
}  // namespace wren::quarry::web::service
