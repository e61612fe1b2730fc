/*
 * Runs a program as the leader of a new process group and watches it by polling. The constructor
 * prepares the data, forks and execs; the waits then look at the child's state or re-read its
 * output file until a deadline. An exit is observed without reaping, so the pid stays reserved
 * until the destructor kills the group and collects the leader. awaitListening stands apart: it
 * probes a port, whichever process serves it.
 */
#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace wren::quarry::test_support {
namespace {

constexpr auto kPollStep = std::chrono::milliseconds(20);

// Additions are written last, so they replace inherited values of the same name, and the map
// leaves one entry per name. Only the first "=" splits: "A=b=c" is A with the value "b=c".
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& additions) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string_view::npos) merged[std::string(text.substr(0, equals))] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : additions) merged[name] = value;
  std::vector<std::string> flat;
  for (const auto& [name, value] : merged) flat.push_back(name + "=" + value);
  return flat;
}

// The pointers lead into the strings' own buffers, so the texts must outlive the exec call and
// stay unchanged. The closing null marks the end of the list for exec.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(Options options) : options_(std::move(options)) {
  if (options_.command.empty()) throw std::runtime_error("A child process needs a command");
  // Everything the child needs is made before fork: after it, only calls
  // that are safe in a copy of a multi-threaded process.
  std::vector<std::string> arguments = options_.command;
  std::vector<std::string> environment = mergedEnvironment(options_.environment);
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(environment);
  const std::string folder = options_.workingFolder.string();
  // O_CLOEXEC closes this descriptor at exec, while the copies made by dup2 do not inherit the
  // flag and stay open as the child's output.
  const int output = ::open(options_.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (output < 0) {
    throw std::runtime_error("Cannot open " + options_.outputFile.string() + ": " + std::strerror(errno));
  }
  const bool searchPath = arguments[0].find('/') == std::string::npos;

  pid_ = ::fork();
  // The child never leaves this branch: exec replaces it, or _exit ends it without running the
  // exit handlers and destructors copied from the test.
  if (pid_ == 0) {
    ::setpgid(0, 0);
    // A signal mask survives both fork and exec, so signals blocked in the calling thread would
    // otherwise stay blocked in the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
    // Failures after fork cannot throw in the parent; they appear as exit codes from waitForExit,
    // 126 for the folder and 127 for the exec.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    // A program given with "/" but as a relative path is resolved after chdir, so from the working
    // folder.
    if (searchPath) {
      ::execvpe(argv[0], argv.data(), envp.data());
    } else {
      ::execve(argv[0], argv.data(), envp.data());
    }
    ::_exit(127);
  }
  // Saved at once because close may overwrite errno.
  const int forkError = errno;
  ::close(output);
  if (pid_ < 0) throw std::runtime_error(std::string("Cannot start ") + arguments[0] + ": " + std::strerror(forkError));
  // Also from the parent, so the group exists before the first signal.
  ::setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  // The leader is reaped only here, after the group is killed: until then
  // its number stays taken and the signal cannot reach a stranger's group.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void ChildProcess::signalGroup(int signal) const { ::kill(-pid_, signal); }

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exitCode_) {
    // Zeroed because waitid with WNOHANG also succeeds when the child still runs; si_pid then
    // stays 0.
    siginfo_t info{};
    // WNOWAIT: seen, not reaped (see the destructor).
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("waitid failed: ") + std::strerror(errno));
    }
    if (info.si_pid == pid_) {
      // For a normal exit si_status is the exit code, otherwise the signal number: SIGKILL, 9,
      // gives 137.
      exitCode_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollStep);
  }
  return exitCode_;
}

// A zero timeout still makes one check before the deadline is looked at.
bool ChildProcess::running() { return !waitForExit(std::chrono::milliseconds(0)).has_value(); }

std::string ChildProcess::output() const {
  std::ifstream in(options_.outputFile, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ChildProcess::awaitOutput(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (output().find(text) != std::string::npos) return true;
    // Reads once more, since the child may have written the text and ended between the first read
    // and this check.
    if (!running()) return output().find(text) != std::string::npos;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

bool awaitListening(int port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Each try takes a new socket, because one whose connect failed cannot be relied on for
    // another.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (connected) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

}  // namespace wren::quarry::test_support
