/*
 * Validates descriptions of a simulated NAND package and builds two ready-made ones. Check runs
 * its tests in a fixed order and returns the text of the first that fails, so later tests can rely
 * on limits proved by earlier ones. The builders only fill in fields and do not call Check.
 */
#include "sim/nand/SimNandConfig.h"

#include <cstdarg>
#include <cstdio>

namespace sim {

namespace {

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  // Longer messages are cut to 159 characters; vsnprintf still terminates them.
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

std::string CheckMark(const SimNandConfig& c, const SimBadMark& mark, uint32_t block) {
  // With no spare words every mark fails here, the default one included, so Check rejects any
  // geometry without a spare area.
  if (mark.m_SpareWord >= c.m_SpareWords)
    return Fmt("block %u: mark word %u is outside the spare area", block, mark.m_SpareWord);
  for (uint32_t page : mark.m_Pages) {
    if (page >= c.m_PagesPerBlock) return Fmt("block %u: mark page %u is outside the block", block, page);
  }
  return {};
}

}  // namespace

// The mark stays unset, which selects the default mark. The block number is not tested until Check
// runs.
void SimNandConfig::AddFactoryBad(uint32_t block) {
  SimFactoryBadBlock bad;
  bad.m_Block = block;
  m_FactoryBad.push_back(bad);
}

std::string SimNandConfig::Check() const {
  if (m_Width != 8 && m_Width != 16) return Fmt("width %u is neither 8 nor 16", m_Width);
  if (m_Blocks == 0 || m_PagesPerBlock == 0 || m_MainWords == 0) return "empty geometry";
  if (m_ColumnCycles < 1 || m_ColumnCycles > 4) return Fmt("%u column cycles", m_ColumnCycles);
  if (m_RowCycles < 1 || m_RowCycles > 4) return Fmt("%u row cycles", m_RowCycles);
  // Four cycles shift by 32 bits, hence the 64-bit arithmetic. One cycle reaches 256 words, two
  // reach 65,536.
  if (uint64_t{PageWords()} > (uint64_t{1} << (8 * m_ColumnCycles))) {
    return Fmt("%u words per page do not fit %u column cycles", PageWords(), m_ColumnCycles);
  }
  if (m_Dies.empty()) return "no die";
  std::vector<bool> owned(m_Blocks, false);
  for (const SimNandDie& die : m_Dies) {
    // Passing this keeps the subtraction below from wrapping and every index into owned within
    // bounds.
    if (die.m_FirstBlock > die.m_LastBlock || die.m_LastBlock >= m_Blocks) {
      return Fmt("die blocks %u..%u outside the device", die.m_FirstBlock, die.m_LastBlock);
    }
    if (die.m_IdWords.empty()) return "a die without ID words";
    // Row cycles limit each die, not the whole package. BuildDevice has 1,024 x 64 = 65,536 rows,
    // exactly what two cycles can address.
    const uint64_t rows = uint64_t{die.m_LastBlock - die.m_FirstBlock + 1} * m_PagesPerBlock;
    if (rows > (uint64_t{1} << (8 * m_RowCycles)))
      return Fmt("die pages do not fit %u row cycles", m_RowCycles);
    for (uint32_t b = die.m_FirstBlock; b <= die.m_LastBlock; ++b) {
      if (owned[b]) return Fmt("block %u belongs to two dies", b);
      owned[b] = true;
    }
  }
  // Overlaps were refused above, so once gaps are refused too, each block has exactly one die.
  for (uint32_t b = 0; b < m_Blocks; ++b) {
    if (!owned[b]) return Fmt("block %u belongs to no die", b);
  }
  // The 0 only fills the block number in the message, as the default mark belongs to no particular
  // block.
  std::string why = CheckMark(*this, m_DefaultMark, 0);
  if (!why.empty()) return "default mark: " + why;
  for (const SimFactoryBadBlock& bad : m_FactoryBad) {
    if (bad.m_Block >= m_Blocks) return Fmt("factory bad block %u outside the device", bad.m_Block);
    if (bad.m_Mark && !(why = CheckMark(*this, *bad.m_Mark, bad.m_Block)).empty()) return why;
  }
  for (const SimProgramFault& f : m_ProgramFaults) {
    if (f.m_Block >= m_Blocks) return Fmt("program fault block %u outside the device", f.m_Block);
    // kSimAnyPage stands for the whole block, so it must bypass the range test.
    if (f.m_Page != kSimAnyPage && f.m_Page >= m_PagesPerBlock) return Fmt("program fault page %u", f.m_Page);
  }
  for (const SimEraseFault& f : m_EraseFaults) {
    if (f.m_Block >= m_Blocks) return Fmt("erase fault block %u outside the device", f.m_Block);
  }
  for (const SimWearOut& w : m_WearOuts) {
    if (w.m_Block >= m_Blocks) return Fmt("wear-out block %u outside the device", w.m_Block);
    if (w.m_Mark && !(why = CheckMark(*this, *w.m_Mark, w.m_Block)).empty()) return why;
  }
  for (const SimBitFlip& f : m_BitFlips) {
    if (f.m_Block >= m_Blocks || f.m_Page >= m_PagesPerBlock || f.m_Word >= PageWords()) {
      return Fmt("bit flip at block %u page %u outside the device", f.m_Block, f.m_Page);
    }
  }
  if (uint64_t{m_OtpPages} > (uint64_t{1} << (8 * m_RowCycles)))
    return Fmt("%u OTP pages do not fit %u row cycles", m_OtpPages, m_RowCycles);
  return {};
}

SimNandConfig SimNandConfig::BuildDevice() {
  SimNandConfig c;
  c.m_Blocks = 1024;
  c.m_PagesPerBlock = 64;
  c.m_MainWords = 1024;
  c.m_SpareWords = 32;
  c.m_Width = 16;
  c.m_ColumnCycles = 2;
  c.m_RowCycles = 2;
  c.m_ReadForm = READ_FORM_E::TWO_COMMAND;
  c.m_Dies.push_back(SimNandDie{8, 0, 1023, {0x0001, 0x00B1}});
  return c;
}

SimNandConfig SimNandConfig::Small(uint32_t width, uint32_t dies, READ_FORM_E form, uint32_t column_cycles,
                                   uint32_t row_cycles) {
  SimNandConfig c;
  c.m_Blocks = 16;
  c.m_PagesPerBlock = 4;
  c.m_MainWords = 64;
  c.m_SpareWords = 8;
  c.m_Width = width;
  c.m_ColumnCycles = column_cycles;
  c.m_RowCycles = row_cycles;
  c.m_ReadForm = form;
  // Also keeps the divisions below from dividing by zero.
  if (dies == 0) dies = 1;
  // More than 16 dies would give zero blocks each; with one block each, the loop stops after 16
  // dies.
  const uint32_t per_die = c.m_Blocks / dies == 0 ? 1 : c.m_Blocks / dies;
  for (uint32_t d = 0; d < dies && d * per_die < c.m_Blocks; ++d) {
    // The last die takes the remainder: three dies get blocks 0..4, 5..9 and 10..15.
    const uint32_t last = d + 1 == dies ? c.m_Blocks - 1 : (d + 1) * per_die - 1;
    c.m_Dies.push_back(SimNandDie{8 + d, d * per_die, last, {0x0001, static_cast<uint16_t>(0x00B1 + d)}});
  }
  return c;
}

}  // namespace sim
