// How a strategy-service program waits for its end: SIGINT and SIGTERM are
// blocked in every thread and taken with sigwait, so the program shuts its
// server down in order instead of dying inside a call.
#pragma once

namespace wren::quarry::strategy_server {

// SIGINT counts only when it was not ignored when the program started (as it
// is for a program a script starts in the background).
//
// Call first in main, before any thread starts (threads inherit the mask).
void blockStopSignals();
// Waits for a stop signal and returns which one came.
int awaitStopSignal();

}  // namespace wren::quarry::strategy_server
