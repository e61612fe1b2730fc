// How a strategy-service program waits for its end: SIGINT and SIGTERM are
// blocked in every thread and taken with sigwait, so the program shuts its
// server down in order instead of dying inside a call.
#pragma once

namespace wren::quarry::strategy_server {

// Call first in main, before any thread starts (threads inherit the mask).
void blockStopSignals();
// Waits for SIGINT or SIGTERM and returns which one came.
int awaitStopSignal();

}  // namespace wren::quarry::strategy_server
