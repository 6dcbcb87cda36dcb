// SimNand's run-of-words data cycles (DataInWords, DataOutWords) against the same cycles given
// one at a time: same array contents, same words out, same cycle counts, on the fast path and
// through the full decoder (tracing), across the end of the page register and while busy.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/bus/Clock.h"
#include "sim/nand/SimNand.h"

namespace {

using sim::READ_FORM_E;
using sim::SimNand;
using sim::SimNandConfig;

struct WordsCase {
  const char* m_Name;
  uint32_t m_Width;
  bool m_Traced;
};

const WordsCase kCases[] = {
    {"x16_fast", 16, false},
    {"x16_traced", 16, true},
    {"x8_fast", 8, false},
    {"x8_traced", 8, true},
};

class SimNandWords : public ::testing::TestWithParam<WordsCase> {
 protected:
  SimNandConfig Config() const {
    return SimNandConfig::Small(GetParam().m_Width, 1, READ_FORM_E::TWO_COMMAND, 2, 2);
  }
  void Prepare(SimNand& nand) const {
    if (GetParam().m_Traced) nand.EnableTrace(0);
    nand.ChipEnable(0, true);
  }
  static void Address(SimNand& nand, uint32_t col, uint32_t row) {
    nand.AddressCycle(static_cast<uint8_t>(col));
    nand.AddressCycle(static_cast<uint8_t>(col >> 8));
    nand.AddressCycle(static_cast<uint8_t>(row));
    nand.AddressCycle(static_cast<uint8_t>(row >> 8));
  }
  static void WaitReady(SimNand& nand) {
    for (int i = 0; i < 100000 && !nand.Ready(); ++i) plat::VClock::AdvanceNs(1000);
    ASSERT_TRUE(nand.Ready());
  }
};

std::vector<uint16_t> Pattern(size_t n, uint16_t seed) {
  std::vector<uint16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(seed + 0x0101u * i + (i >> 3));
  return v;
}

TEST_P(SimNandWords, RunsMatchSingleCycles) {
  SimNand one(Config());
  SimNand run(Config());
  Prepare(one);
  Prepare(run);
  const uint32_t page = one.Config().PageWords();
  // From column 60 on, with words beyond the register's end (those are ignored).
  const uint32_t col = 60;
  const std::vector<uint16_t> data = Pattern(page - col + 7, 0x3A5C);
  for (SimNand* nand : {&one, &run}) {
    nand->CommandCycle(0x80);
    Address(*nand, col, 3);
  }
  for (uint16_t w : data) one.DataIn(w);
  run.DataInWords(data.data(), 5);  // a run cut short, then the rest
  run.DataInWords(data.data() + 5, static_cast<uint32_t>(data.size() - 5));
  for (SimNand* nand : {&one, &run}) nand->CommandCycle(0x10);

  // Status while busy, then after ready.
  std::vector<uint16_t> status_one(4);
  std::vector<uint16_t> status_run(4);
  for (SimNand* nand : {&one, &run}) nand->CommandCycle(0x70);
  for (uint16_t& w : status_one) w = one.DataOut();
  run.DataOutWords(status_run.data(), 4);
  EXPECT_EQ(status_one, status_run);
  WaitReady(one);
  WaitReady(run);
  for (uint16_t& w : status_one) w = one.DataOut();
  run.DataOutWords(status_run.data(), 4);
  EXPECT_EQ(status_one, status_run);

  EXPECT_EQ(one.PageBytes(0, 3), run.PageBytes(0, 3));
  // The page from column 0, past its end.
  for (SimNand* nand : {&one, &run}) {
    nand->CommandCycle(0x00);
    Address(*nand, 0, 3);
    nand->CommandCycle(0x30);
    WaitReady(*nand);
  }
  std::vector<uint16_t> out_one(page + 9);
  std::vector<uint16_t> out_run(page + 9);
  for (uint16_t& w : out_one) w = one.DataOut();
  run.DataOutWords(out_run.data(), 30);
  run.DataOutWords(out_run.data() + 30, static_cast<uint32_t>(out_run.size() - 30));
  EXPECT_EQ(out_one, out_run);
  EXPECT_EQ(out_run[page], 0xFFFF);  // past the register's end the bus floats high
  const uint16_t high = GetParam().m_Width == 8 ? 0xFF00 : 0x0000;
  const uint16_t mask = GetParam().m_Width == 8 ? 0x00FF : 0xFFFF;
  EXPECT_EQ(out_run[col], static_cast<uint16_t>((data[0] & mask) | high));
  EXPECT_EQ(one.Stats().m_DataInCycles, run.Stats().m_DataInCycles);
  EXPECT_EQ(one.Stats().m_DataOutCycles, run.Stats().m_DataOutCycles);
  EXPECT_EQ(one.Stats().m_IgnoredCycles, run.Stats().m_IgnoredCycles);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimNandWords, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WordsCase>& info) { return info.param.m_Name; });

}  // namespace
