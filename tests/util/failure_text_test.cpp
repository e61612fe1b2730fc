/*
 * Checks the texts made from exceptions, for a single failure and for a chain of nested ones, and
 * the per-thread names. Descriptions start with the type's name without its namespace, except for
 * a failed strategy call, which shows its gRPC status instead.
 */
#include "util/failure_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "grpc/service/strategy_call_error.h"
#include "util/errors.h"
#include "util/thread_name.h"

namespace wren::quarry::util {
namespace {

TEST(FailureTextTest, KindAndMessage) {
  EXPECT_EQ(shortDescription(InvalidRequestError("bad ident")), "InvalidRequestError: bad ident");
  EXPECT_EQ(shortDescription(std::invalid_argument("x")), "invalid_argument: x");
  EXPECT_EQ(shortDescription(std::make_exception_ptr(std::runtime_error(""))), "runtime_error: ");
  EXPECT_EQ(shortDescription(std::exception_ptr()), "");
  grpc::service::StrategyCallError call("GetSignal", "localhost:1",
                                        ::grpc::Status(::grpc::StatusCode::UNAVAILABLE, "down"));
  EXPECT_EQ(shortDescription(call), "UNAVAILABLE: down");
}

TEST(FailureTextTest, TraceListsNestedCauses) {
  std::exception_ptr failure;
  try {
    try {
      throw ParseError("not a number: \"x\"");
    } catch (...) {
      // Must run inside the handler, since throw_with_nested attaches the exception being handled;
      // that one becomes the "Caused by" line.
      std::throw_with_nested(std::runtime_error("reading run.csv"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  EXPECT_EQ(printableTrace(failure), "runtime_error: reading run.csv\nCaused by: ParseError: not a number: \"x\"");
}

TEST(ThreadNameTest, SetNamesStayPerThread) {
  setCurrentThreadName("main-test");
  std::string other;
  // The thread is joined before `other` is read, so the two threads do not race on it.
  std::thread([&] {
    other = currentThreadName();
    setCurrentThreadName("worker");
  }).join();
  EXPECT_EQ(currentThreadName(), "main-test");
  // A thread that was given no name answers with a default one starting with "thread-".
  EXPECT_EQ(other.rfind("thread-", 0), 0u) << other;
}

}  // namespace
}  // namespace wren::quarry::util
