/*
 * Checks that CsvReport writes pulse rows character for character as printf would. Each
 * PulseRecord is written to an in-memory stream, and the expected text is built for it with
 * snprintf; the two are compared once the stream is closed. The values include signed zeros,
 * halfway cases at six decimals, very large and very small magnitudes, and random binary
 * fractions.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "reports/Writers.h"

namespace zizovez {
namespace {

// The rows' numbers are written without printf; they must read exactly as
// printf's %d and %.6f: halfway cases rounded to even, signs of zero kept.
TEST(Writers, RowsReadAsPrintfWouldWriteThem) {
  // 0.0078125 is 2^-7, exact in binary, so its seventh decimal is a true half: %.6f gives 0.007812
  // (to even), and 0.0234375 gives 0.023438.
  std::vector<double> values = {0.0,       -0.0,      0.0078125,    0.0234375, -0.0078125, 2.5e-7,    5e-7, -5e-7,
                                0.9999995, 1.0000005, 1234.5678905, 1e20,      -3.4e38,    1.0 / 3.0, 59.0, 1e-300};
  std::mt19937_64 random(7);
  for (int i = 0; i < 300; ++i) {
    // A random mantissa of up to 53 bits, scaled by 2^-60 to 2^-21, so most values have long
    // decimal tails.
    values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 40) - 60));
    // Multiples of 1/128 up to about ±7812.5; every odd one ends in a 5 at the seventh decimal,
    // another halfway case.
    values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) / 128.0);
  }
  char* text = nullptr;
  std::size_t size = 0;
  // The text and size are only valid after a flush or close.
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  std::string expected = std::string(CsvReport::Header) + "\n";
  {
    CsvReport report(out);
    report.SetFlushEachRow(false);
    for (std::size_t i = 0; i < values.size(); ++i) {
      PulseRecord p;
      p.Pulse = static_cast<std::int32_t>(i) - 5;
      p.TriggerFrame = static_cast<std::int64_t>(i) * -123456789012LL;
      p.PeakOffset = static_cast<std::int32_t>(i % 60);
      p.DelayMs = values[i];
      p.MeanMs = -values[i];
      p.TimeS = values[i] * 1e3;
      p.PeakMag = static_cast<float>(values[i]);
      p.DelayFineMs = values[i] / 7.0;
      p.TriggerFineFrame = -values[i] * 3.0;
      p.EdgeTimed = i % 2 == 0;
      p.RiseMs = values[i] / 3.0;
      // Every third pulse has no DelaySdMs, so its last field stays empty.
      if (i % 3 != 0) p.DelaySdMs = std::fabs(values[i]) / 11.0;
      report.Pulse(p);
      char row[2048];
      std::snprintf(row, sizeof row, "%" PRId32 ",%" PRId64 ",%" PRId32 ",%.6f,%.6f,%.6f,%.6f,%.6f,ok,%.6f,", p.Pulse,
                    p.TriggerFrame, p.PeakOffset, p.DelayMs, p.MeanMs, p.TimeS, static_cast<double>(p.PeakMag),
                    p.DelayFineMs, p.TriggerFineFrame);
      expected += row;
      // An edge that could not be timed has no rise.
      if (p.EdgeTimed) {
        std::snprintf(row, sizeof row, "%.6f", p.RiseMs);
        expected += row;
      }
      // Nor one whose spread could not be told.
      expected += ",";
      if (p.DelaySdMs) {
        std::snprintf(row, sizeof row, "%.6f", *p.DelaySdMs);
        expected += row;
      }
      expected += "\n";
    }
    std::fflush(out);
    EXPECT_TRUE(report.Good());
  }
  // The buffer is only freed once the stream is closed.
  std::fclose(out);
  const std::string written(text, size);
  std::free(text);
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace zizovez
