#include "strategy_server/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace wren::quarry::strategy_server {
namespace {

// SIGINT ignored from the start means a shell started the program in the
// background, where Ctrl-C is not meant for it: then only SIGTERM counts
// (Linux would still hand a blocked SIGINT to sigwait).
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  struct sigaction interrupt {};
  if (sigaction(SIGINT, nullptr, &interrupt) != 0 || interrupt.sa_handler != SIG_IGN) sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void blockStopSignals() {
  const sigset_t set = stopSignals();
  if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
    throw std::runtime_error(std::string("Cannot block SIGINT and SIGTERM: ") + std::strerror(error));
  }
}

int awaitStopSignal() {
  const sigset_t set = stopSignals();
  int signal = 0;
  while (true) {
    const int error = sigwait(&set, &signal);
    if (error == 0) return signal;
    if (error != EINTR)
      throw std::runtime_error(std::string("Waiting for a stop signal failed: ") + std::strerror(error));
  }
}

}  // namespace wren::quarry::strategy_server
