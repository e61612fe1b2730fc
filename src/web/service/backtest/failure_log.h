// Error lines of the back-test jobs with the failure attached: the line, then
// the failure's printable trace on lines of its own.
#pragma once

#include <spdlog/logger.h>

#include <exception>
#include <string>

#include "util/failure_text.h"

namespace wren::quarry::web::service::backtest {

inline void logWithFailure(spdlog::logger& logger, const std::string& line, std::exception_ptr failure) {
  logger.error("{}\n{}", line, util::printableTrace(failure));
}

}  // namespace wren::quarry::web::service::backtest
