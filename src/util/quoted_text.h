// Quoting outside input in error messages. A message quotes at most a short
// prefix of the text, so that a huge cell or field cannot make a huge message
// (or log line), and control bytes are shown escaped, so that a NUL or a line
// break cannot cut or split the message. Pure; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wren::quarry::util {

// Texts up to this many bytes are quoted whole.
inline constexpr size_t kQuotedPrefixBytes = 64;

// "\"text\"" for a short text; for a longer one its first kQuotedPrefixBytes
// bytes and its length: "\"12345...\" (100000000 bytes)". Control bytes and
// DEL are written "\n", "\r", "\t" or "\x00"-style; other bytes as they are.
std::string quoted(std::string_view text);

}  // namespace wren::quarry::util
