// MD5 digests as names of content-addressed files. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace wren::quarry::util {

// 32 upper-case hexadecimal digits of the MD5 digest of exactly `bytes`.
std::string md5UpperHex(std::string_view bytes);

}  // namespace wren::quarry::util
