/*
 * Hashes the bytes in one pass through OpenSSL's EVP calls, then spells the raw digest out in
 * hexadecimal.
 */
#include "util/md5.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace wren::quarry::util {

std::string md5UpperHex(std::string_view bytes) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Evaluation stops at the first failure, so a null context never reaches OpenSSL.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    throw std::runtime_error("MD5 digest failed");
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: 0xAF gives 'A', then 'F'. Unsigned bytes keep the index within 0 to 15.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace wren::quarry::util
