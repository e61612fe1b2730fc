// A program started by a test: its own process group (so a script and all it
// starts can be signalled together), its own working folder and environment
// additions, standard output and error both written to one file. Destroying
// it kills the whole group if it still runs and reaps it. One thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wren::quarry::test_support {

class ChildProcess {
 public:
  struct Options {
    // The program and its arguments; the program is looked up on PATH when
    // it holds no "/".
    std::vector<std::string> command;
    // Empty: the test's own working folder.
    std::filesystem::path workingFolder;
    // Set in the child's environment on top of the test's own (HOME for a
    // program that keeps its files there; never set in the test itself).
    std::map<std::string, std::string> environment;
    // Standard output and error; they are appended to this file.
    std::filesystem::path outputFile;
  };

  // Throws std::runtime_error when the process cannot be started.
  explicit ChildProcess(Options options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Sends `signal` to the process group.
  void signalGroup(int signal) const;

  // The exit code, or 128 + the signal that ended it; nullopt when it still
  // runs after `timeout`.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  bool running();

  // Everything written so far.
  std::string output() const;
  // True once the output holds `text`; false when `timeout` passes or the
  // process ends without having written it.
  bool awaitOutput(std::string_view text, std::chrono::milliseconds timeout);

 private:
  Options options_;
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// True once something accepts connections on 127.0.0.1:`port`, false after `timeout`.
bool awaitListening(int port, std::chrono::milliseconds timeout);

}  // namespace wren::quarry::test_support
