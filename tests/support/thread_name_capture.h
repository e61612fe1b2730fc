// Records, while it lives, the readable name of the thread that wrote each
// log line of the system's loggers (util::currentThreadName), for tests of
// which thread did what. Thread-safe.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/logging.h"
#include "util/thread_name.h"

namespace wren::quarry::test_support {

class ThreadNameCapture {
 public:
  ThreadNameCapture() : sink_(std::make_shared<Sink>()) { util::logSinks().add_sink(sink_); }
  ~ThreadNameCapture() { util::logSinks().remove_sink(sink_); }
  ThreadNameCapture(const ThreadNameCapture&) = delete;
  ThreadNameCapture& operator=(const ThreadNameCapture&) = delete;

  // The threads of the lines whose message starts with `prefix`, in order.
  std::vector<std::string> threadsOf(const std::string& prefix) const { return sink_->threadsOf(prefix); }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> threadsOf(const std::string& prefix) {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<std::string> threads;
      for (const auto& [message, thread] : lines_) {
        if (message.rfind(prefix, 0) == 0) threads.push_back(thread);
      }
      return threads;
    }

   protected:
    // Sinks run on the logging thread, so the name is the writer's.
    void sink_it_(const spdlog::details::log_msg& msg) override {
      lines_.emplace_back(std::string(msg.payload.data(), msg.payload.size()), util::currentThreadName());
    }
    void flush_() override {}

   private:
    std::vector<std::pair<std::string, std::string>> lines_;
  };

  std::shared_ptr<Sink> sink_;
};

}  // namespace wren::quarry::test_support
