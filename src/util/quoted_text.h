// Quoting outside input in error messages. A message quotes at most a short
// prefix of the text, so that a huge cell or field cannot make a huge message
// (or log line). Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wren::quarry::util {

// Texts up to this many bytes are quoted whole.
inline constexpr size_t kQuotedPrefixBytes = 64;

// "\"text\"" for a short text; for a longer one its first kQuotedPrefixBytes
// bytes and its length: "\"12345...\" (100000000 bytes)".
std::string quoted(std::string_view text);

}  // namespace wren::quarry::util
