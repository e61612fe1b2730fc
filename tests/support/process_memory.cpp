/*
 * Looks up one field of the process's status text, read afresh on each call, and scales it from
 * kilobytes to bytes.
 */
#include "support/process_memory.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace wren::quarry::test_support {
namespace {

int64_t statusKilobytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The colon keeps a key from matching a longer name; stoll skips the padding and stops at the
    // unit.
    if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
  }
  throw std::runtime_error("No " + key + " in /proc/self/status");
}

}  // namespace

int64_t addressSpaceBytes() { return statusKilobytes("VmSize") * 1024; }
int64_t residentBytes() { return statusKilobytes("VmRSS") * 1024; }

}  // namespace wren::quarry::test_support
