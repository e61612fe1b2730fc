#include "strategy_server/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace wren::quarry::strategy_server {
namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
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
    if (error != EINTR) throw std::runtime_error(std::string("Waiting for a stop signal failed: ") + std::strerror(error));
  }
}

}  // namespace wren::quarry::strategy_server
