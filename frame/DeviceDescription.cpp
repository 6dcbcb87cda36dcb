/*
 * Describes the built-in NAND device in constant records and creates the StdNand object from them,
 * or from an editable copy. Small starts from the built-in records, overrides the geometry, has
 * UpdateDerived recompute the sizes, and adds the die table last. That order matters, since both
 * the sector table and the die split are computed from the geometry already stored. CreateStdNand
 * then hands out pointers into the description instead of a copy.
 */
#include "frame/DeviceDescription.h"

#include "stdnand/StdNand.h"

namespace {

// Pin pairs of this build that differ from {31, 0}: index, then the pair.
struct PinPair {
  uint32_t index;
  uint32_t first;
  uint32_t second;
};
constexpr PinPair kPinPairs[] = {
    {2, 187, 1},  {3, 189, 1},  {4, 1, 10},   {5, 8, 1},     {6, 10, 1},    {12, 12, 1},   {13, 188, 1},
    {14, 3, 11},  {15, 15, 1},  {104, 35, 4}, {105, 37, 4},  {106, 102, 4}, {107, 39, 4},  {110, 32, 4},
    {111, 33, 4}, {112, 34, 4}, {113, 98, 4}, {114, 1, 10},  {115, 38, 4},  {116, 101, 4}, {117, 103, 4},
    {121, 96, 4}, {122, 97, 4}, {123, 99, 4}, {124, 100, 4}, {125, 3, 11},  {126, 36, 4},
};

// Every pair gets the default {31, 0} first and the listed ones are overwritten after, so {2, 187,
// 1} leaves pair[2] = {187, 1}. Each index must lie inside pins.pair.
constexpr DEVPINS MakePins() {
  DEVPINS pins = {};
  for (auto& pair : pins.pair) {
    pair[0] = 31;
    pair[1] = 0;
  }
  for (const PinPair& p : kPinPairs) {
    pins.pair[p.index][0] = p.first;
    pins.pair[p.index][1] = p.second;
  }
  return pins;
}

// Bits 8..11 hold the die count minus one, so 1 to 16 dies can be expressed.
constexpr uint32_t kDieCountShift = 8;
constexpr uint32_t kDieCountMask = 0xF00;

}  // namespace

namespace devdesc {

// The size must agree with alg_params: 1024 blocks * 64 pages * (1024 + 32) words = 0x04200000.
const DEVPARMS _parms = {
    .reserved0 = 1,
    .dev_num = 650,
    .reserved8 = 0x6400,
    .id1 = 0x0001,
    .id2 = 0x00B1,
    .data_width = 16,
    .reserved15 = 0,
    .size_words = 0x04200000,
    .sector_cnt = 1024,
    .reserved24 = 130,
    .supply1 = 180,
    .supply2 = 800,
    .supply3 = 170,
    .reserved32 = 0,
    .erase_timeout = 3000,
    .prog_timeout = 500,
    .reserved44 = 3,
    .mark_pos = 0x8000,
    .flags_a = 0x00000001,
    .flags_b = 0,
    .flags_c = 0,
    .reserved64 = {0, 0, 0, 0, 0},
};

const DEVPINS _pins = MakePins();

// Word addresses with inclusive ends. A block is 64 * 1056 = 0x10800 words, so the first ends at
// 0x107FF and the last begins at 0x04200000 - 0x10800 = 0x041EF800.
const DEVSECTORS _sects = {
    .first_beg = 0x00000000,
    .first_end = 0x000107FF,
    .last_beg = 0x041EF800,
    .last_end = 0x041FFFFF,
};

const StdNandParamsPins alg_params = {
    .dev_blocks = 1024,
    .img_blocks = 1024,
    .pages_per_blk = 64,
    .blk_bad_max = 20,
    .main_words = 1024,
    .spare_words = 32,
    .ale_style = 2,
    .read_timeout = 300,
    .reset_timeout = 500,
    .pin_we = 10,
    .pin_oe = 187,
    .pin_ale = 188,
    .pin_cle = 189,
    .pin_ce = 8,
    .pin_se = 0,
    .bb_type_sf_name = nullptr,
    .sector_base = 0,
    .reserved68 = 0,
    .fpga_wait_states = 0,
};

}  // namespace devdesc

QVAlgorithm* BuildDeviceAlgorithm() {
  return StdNand::CreateObj(&devdesc::_parms, &devdesc::_pins, &devdesc::_sects, &devdesc::alg_params, 0, 0,
                            0, 0, 0, false);
}

// ---- Test descriptions ----

TestDeviceDescription TestDeviceDescription::Build() {
  TestDeviceDescription d;
  d.m_Parms = devdesc::_parms;
  d.m_Pins = devdesc::_pins;
  d.m_Sects = devdesc::_sects;
  d.m_Params = devdesc::alg_params;
  return d;
}

TestDeviceDescription TestDeviceDescription::Small(uint32_t blocks, uint32_t pages, uint32_t mainWords,
                                                   uint32_t spareWords, uint8_t width) {
  SmallOptions o;
  o.blocks = blocks;
  o.pages = pages;
  o.mainWords = mainWords;
  o.spareWords = spareWords;
  o.width = width;
  return Small(o);
}

TestDeviceDescription TestDeviceDescription::Small(const SmallOptions& o) {
  TestDeviceDescription d = Build();
  d.m_Parms.data_width = o.width;
  d.m_Parms.sector_cnt = o.blocks;
  d.m_Params.dev_blocks = o.blocks;
  d.m_Params.img_blocks = o.blocks;
  d.m_Params.pages_per_blk = o.pages;
  d.m_Params.main_words = o.mainWords;
  d.m_Params.spare_words = o.spareWords;
  // 16 blocks allow 2 bad ones, and 4 blocks would give 0, which is raised to 1. An explicit
  // maxBad is taken as it is, even 0.
  d.m_Params.blk_bad_max = o.maxBad.value_or(o.blocks / 8 > 0 ? o.blocks / 8 : 1);
  if (o.id1) d.m_Parms.id1 = *o.id1;
  if (o.id2) d.m_Parms.id2 = *o.id2;
  // Two column cycles always; a third row cycle once the rows of a die (the last, largest one)
  // outgrow two.
  const uint32_t dies = o.dies > 1 && o.dies <= o.blocks ? o.dies : 1;
  // The last die also holds the remainder: 10 blocks over 3 dies leave it 10 - 2 * 3 = 4. 2048
  // blocks of 64 pages need a third row cycle on one die (131072 rows), but not on two (65536
  // each).
  const uint64_t rows = uint64_t{o.blocks - (dies - 1) * (o.blocks / dies)} * o.pages;
  d.m_Params.ale_style = o.aleStyle.value_or(rows > (uint64_t{1} << 16) ? 3 : 2);
  if (o.eraseTimeout != 0) d.m_Parms.erase_timeout = o.eraseTimeout;
  if (o.progTimeout != 0) d.m_Parms.prog_timeout = o.progTimeout;
  if (o.readTimeout != 0) d.m_Params.read_timeout = o.readTimeout;
  if (o.resetTimeout != 0) d.m_Params.reset_timeout = o.resetTimeout;
  d.UpdateDerived();
  if (o.dies > 1) {
    // Each die has its own chip enable (the device's, then the next pins) and answers its own
    // second ID word (the device's + die index), as the simulated packages do.
    d.SplitIntoDies(o.dies);
    // SplitIntoDies gives all dies the same ID and CE pin, so a copy of its table is edited and
    // stored again. With id2 0xB1 and pin_ce 8, die 1 gets 0xB2 and pin 9.
    std::vector<NandDieInfo> dies = d.m_Dies;
    for (uint32_t i = 0; i < dies.size(); ++i) {
      dies[i].id2 = d.m_Parms.id2 + i;
      dies[i].ce_pin = d.m_Params.pin_ce + i;
    }
    d.SetDies(dies);
  }
  return d;
}

void TestDeviceDescription::UpdateDerived() {
  // 16 blocks of 4 pages of 64 + 8 words give 288 words per block, a size of 4608 and a last block
  // at 4320..4607. At least one block is required, or the last addresses wrap below zero.
  const uint32_t blockWords = m_Params.pages_per_blk * (m_Params.main_words + m_Params.spare_words);
  const uint32_t blocks = m_Params.dev_blocks;
  m_Parms.size_words = blocks * blockWords;
  m_Sects.first_beg = 0;
  m_Sects.first_end = blockWords - 1;
  m_Sects.last_beg = (blocks - 1) * blockWords;
  m_Sects.last_end = blocks * blockWords - 1;
}

void TestDeviceDescription::SplitIntoDies(uint32_t count) {
  std::vector<NandDieInfo> dies;
  if (count > 1) {
    // 10 blocks in 3 dies become 0..2, 3..5 and 6..9. The count must not exceed dev_blocks, or per
    // is 0 and the ranges lose their meaning.
    const uint32_t per = m_Params.dev_blocks / count;
    for (uint32_t i = 0; i < count; ++i) {
      NandDieInfo die = {};
      die.id2 = m_Parms.id2;
      die.ce_pin = m_Params.pin_ce;
      die.first_block = i * per;
      die.last_block = i + 1 == count ? m_Params.dev_blocks - 1 : (i + 1) * per - 1;
      dies.push_back(die);
    }
  }
  SetDies(dies);
}

void TestDeviceDescription::SetDies(const std::vector<NandDieInfo>& dies) {
  // Assigning can move the table's storage, so do this before CreateStdNand, whose object points
  // into it.
  m_Dies = dies;
  const uint32_t count = dies.empty() ? 1 : static_cast<uint32_t>(dies.size());
  // The other bits of flags_c are kept. An empty table counts as one die and stores 0; two dies
  // store 0x100.
  m_Parms.flags_c = (m_Parms.flags_c & ~kDieCountMask) | (((count - 1) << kDieCountShift) & kDieCountMask);
}

void TestDeviceDescription::SetOtp(const NAND_OTP_Info& otp) {
  m_Otp = otp;
  m_bHasOtp = true;
}

StdNand* CreateStdNand(TestDeviceDescription& d) {
  // The name pointer is set only now, because a copied description would otherwise carry a pointer
  // into the string of the one it was copied from.
  d.m_Params.bb_type_sf_name = d.m_BBTypeSFName.empty() ? nullptr : d.m_BBTypeSFName.c_str();
  return StdNand::CreateObj(&d.m_Parms, &d.m_Pins, &d.m_Sects, &d.m_Params, d.m_bHasOtp ? &d.m_Otp : nullptr,
                            d.m_Dies.empty() ? nullptr : d.m_Dies.data(), d.m_DieAreaStart, d.m_DieDataStart,
                            d.m_DieAreaEnd, d.m_DieDataEnd, d.m_DevUserMax, d.m_bUse8BitBBMarking);
}
