// The archive's CSV rows, read through BinanceExtractor.
#include <gtest/gtest.h>

#include "core/data/binance_test_fixture.h"

namespace wren::quarry::core::data::binance_test {
namespace {

// The same three candles must come back in both passes. Dropping the first row unconditionally
// would lose the 00:00 candle without a header; keeping it would try to parse the header's text.
TEST_F(BinanceExtractorTest, ArchiveFirstRowIsSkippedOnlyWhenItIsAHeader) {
  for (const bool header : {true, false}) {
    SCOPED_TRACE(header);
    SetUp();
    forgetMemory();
    exchange.putArchive("ETHUSDT", "1m", "2024-02-01", archiveZip("ETHUSDT", "2024-02-01", header, 3));
    expectMinutes(*candles("ETHUSDT", "2024-02-01", "2024-02-02"), dayStart("2024-02-01"), 3);
  }
}

}  // namespace
}  // namespace wren::quarry::core::data::binance_test
