/*
 * Turns exceptions into text for log lines. The overloads taking an exception_ptr rethrow it to
 * reach the typed object, then hand it to the exception overload or to appendTrace, which walks
 * the chain of nested causes. The kind comes from the run-time type name, demangled and trimmed.
 */
#include "util/failure_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace wren::quarry::util {
namespace {

std::string demangled(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string full = status == 0 && name ? name.get() : type.name();
  // throw_with_nested wraps the thrown type: name the type itself.
  const std::string nested = "std::_Nested_exception<";
  // For example "std::_Nested_exception<a::Failure>" becomes "a::Failure" here and "Failure"
  // below.
  if (full.rfind(nested, 0) == 0 && full.back() == '>') {
    full = full.substr(nested.size(), full.size() - nested.size() - 1);
  }
  // Drop template arguments, then the namespaces.
  if (size_t angle = full.find('<'); angle != std::string::npos) full.resize(angle);
  // Works only after the template arguments are gone: in "a::Failure<b::Tag>" the last colon would
  // otherwise lie inside them.
  if (size_t colon = full.rfind(':'); colon != std::string::npos) full.erase(0, colon + 1);
  return full;
}

// Recurses once per cause; a failure without a nested one makes rethrow_if_nested return, which
// ends the chain.
void appendTrace(const std::exception& failure, std::string& out) {
  out += shortDescription(failure);
  try {
    std::rethrow_if_nested(failure);
  } catch (const std::exception& cause) {
    out += "\nCaused by: ";
    appendTrace(cause, out);
  } catch (...) {
    out += "\nCaused by: unknown failure";
  }
}

}  // namespace

std::string failureKind(const std::exception& failure) { return demangled(typeid(failure)); }

std::string shortDescription(const std::exception& failure) {
  // A cross-cast: SelfDescribingFailure does not derive from std::exception, so only the dynamic
  // type can show it.
  if (const auto* self = dynamic_cast<const SelfDescribingFailure*>(&failure)) {
    return self->shortDescription();
  }
  return failureKind(failure) + ": " + failure.what();
}

std::string shortDescription(std::exception_ptr failure) {
  if (!failure) return "";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return shortDescription(e);
  } catch (...) {
    return "unknown failure: ";
  }
}

std::string printableTrace(std::exception_ptr failure) {
  if (!failure) return "";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::string out;
    appendTrace(e, out);
    return out;
  } catch (...) {
    return "unknown failure: ";
  }
}

}  // namespace wren::quarry::util
