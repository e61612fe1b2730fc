/*
 * Compression is one library call into a buffer sized for the worst case, while decoding loops and
 * grows its output by chunks because the decoded size is not known beforehand. Both take their
 * limit from bzip2DecodedLimit, so a stream that compression returns also passes the limit on
 * decoding. The decoding loop ends with a result code, the library's state is released, and only
 * then is the outcome turned into an error or the text.
 */
#include "util/bzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

#include "util/errors.h"

namespace wren::quarry::util {
namespace {

constexpr int kBlockSize = 9;  // 900 k
constexpr size_t kChunk = 1 << 16;

// The library declares its input pointers without const but only reads through them.
char* asInput(std::string_view bytes) { return const_cast<char*>(bytes.data()); }

}  // namespace

size_t bzip2DecodedLimit(size_t streamBytes) {
  const size_t ceiling = UINT_MAX;
  // Comparing by division first keeps the product from overflowing. A stream of 785 bytes scales
  // to 785000, which the floor then lifts to 1048576; from 4294968 bytes on, the ceiling applies.
  const size_t scaled = streamBytes > ceiling / kBzip2MaxExpansion ? ceiling : streamBytes * kBzip2MaxExpansion;
  return std::min(ceiling, std::max(kBzip2DecodedFloorBytes, scaled));
}

std::string bzip2Compress(std::string_view bytes) {
  if (bytes.size() > UINT_MAX) throw std::length_error("bzip2: input too large for one call");
  // The library's bound: the input plus 1 % and 600 bytes.
  unsigned int size = static_cast<unsigned int>(bytes.size() + bytes.size() / 100 + 601);
  std::string out(size, '\0');
  const int rc = BZ2_bzBuffToBuffCompress(out.data(), &size, asInput(bytes), static_cast<unsigned int>(bytes.size()),
                                          kBlockSize, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2: compression failed with code " + std::to_string(rc));
  out.resize(size);
  // The limit depends on the compressed size, so this check has to wait until compression is done.
  if (bytes.size() > bzip2DecodedLimit(out.size())) {
    throw std::length_error("bzip2: " + std::to_string(bytes.size()) + " bytes compress to " +
                            std::to_string(out.size()) + ", more than " + std::to_string(kBzip2MaxExpansion) +
                            " to 1: a stream like that is refused on reading");
  }
  return out;
}

std::string bzip2DecompressOne(std::string_view stream) {
  bz_stream bz{};
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) throw std::runtime_error("bzip2: cannot start decoding");
  const size_t limit = bzip2DecodedLimit(stream.size());
  std::string out;
  size_t offset = 0;
  int rc = BZ_OK;
  bool tooLarge = false;
  while (true) {
    // avail_in is an unsigned int, so a longer stream is fed in slices.
    const size_t take = std::min<size_t>(stream.size() - offset, UINT_MAX);
    bz.next_in = asInput(stream.substr(offset));
    bz.avail_in = static_cast<unsigned int>(take);
    const size_t produced = out.size();
    out.resize(produced + kChunk);
    bz.next_out = out.data() + produced;
    bz.avail_out = static_cast<unsigned int>(kChunk);
    rc = BZ2_bzDecompress(&bz);
    // avail_in now holds what the library left unread, so the difference is what it consumed.
    offset += take - bz.avail_in;
    // Cuts off the unfilled end of the chunk, so that the limit check counts decoded bytes only.
    out.resize(out.size() - bz.avail_out);
    if (out.size() > limit) {
      tooLarge = true;
      break;
    }
    if (rc == BZ_STREAM_END) break;
    if (rc != BZ_OK) break;
    // No progress with all input used: the stream is cut short.
    if (offset == stream.size() && bz.avail_out != 0) {
      rc = BZ_UNEXPECTED_EOF;
      break;
    }
  }
  BZ2_bzDecompressEnd(&bz);
  if (tooLarge) {
    throw ParseError("bzip2: the stream of " + std::to_string(stream.size()) + " bytes decodes to more than " +
                     std::to_string(limit) + " bytes, more than any the program writes");
  }
  if (rc == BZ_UNEXPECTED_EOF) {
    throw ParseError("bzip2: the stream ends before its end mark (" + std::to_string(stream.size()) + " bytes)");
  }
  if (rc != BZ_STREAM_END) throw ParseError("bzip2: damaged stream (code " + std::to_string(rc) + ")");
  // Bytes after a proper end mark, such as a second stream, are refused rather than ignored.
  if (offset != stream.size()) {
    throw ParseError("bzip2: the stream ends after " + std::to_string(offset) + " of " + std::to_string(stream.size()) +
                     " bytes");
  }
  return out;
}

}  // namespace wren::quarry::util
