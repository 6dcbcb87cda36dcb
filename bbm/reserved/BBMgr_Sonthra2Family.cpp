#include "bbm/reserved/BBMgr_Sonthra2Family.h"

#include <algorithm>
#include <cstring>

#include "bbm/reserved/BBListWalk.h"
#include "ecc/LineColumnParity.h"
#include "platform/bus/ByteOrder.h"

namespace {

constexpr uint32_t kNameBytes = 10;
constexpr uint32_t kSlotHalf = 128;  // slots 100.. and the second code
constexpr uint32_t kBadSlots = 256;  // slots 200..
constexpr uint32_t kCodeAt = 124;    // the code of each half, 4 bytes

// A walk without a cap has an absolute cap below 0.
bool IsCapped(const Sonthra2Layout::Range& r) {
  return r.kind == Sonthra2Layout::RANGE_WALK && !(r.cap.base == Sonthra2Pos::ABS && r.cap.off < 0);
}

}  // namespace

BBMgr_Sonthra2Family::BBMgr_Sonthra2Family(const Sonthra2Layout& layout, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS),
      m_layout(layout),
      m_main_bytes(main_words * (data_width / 8u)),
      m_spare_bytes(spare_words * (data_width / 8u)),
      m_page_bytes((main_words + spare_words) * (data_width / 8u)) {}

BBMgr_Sonthra2Family::~BBMgr_Sonthra2Family() {
  fc_printf("%s", m_layout.dtor_text);
  for (uint8_t*& p : mgmt_page_p) {
    if (p == nullptr) continue;
    try {
      m_flashapi_p->MemBufFree(p);
    } catch (...) {
    }
    p = nullptr;
  }
}

// ---- The code ----

uint8_t BBMgr_Sonthra2Family::SwapByte(uint8_t v) {
  uint8_t r = 0;
  for (uint32_t b = 0; b < 8; ++b) r = static_cast<uint8_t>(r | ((v >> b) & 1u) << (7 - b));
  return r;
}

uint32_t BBMgr_Sonthra2Family::tools_calculate_ecc(const uint8_t* data, uint32_t len) {
  // Byte addresses: bits 0-2 the bit in the byte (column), 3.. the byte index (line). Four bytes
  // use index bits 0 and 1 only; the other line parities stay 0.
  const ecc::LcpSums s = ecc::LineColumnParity(data, len, ecc::kLcpBytes);
  const uint32_t line_bits = len > 4 ? 7 : 2;
  auto pair = [&](uint32_t j, uint32_t bit) {  // clear_j at bit, set_j at bit - 1
    if (j >= line_bits) return 0u;
    return s.P0(3 + j) << bit | s.P1(3 + j) << (bit - 1);
  };
  const uint32_t c = s.P0(0) << 7 | s.P1(0) << 6 | s.P0(1) << 5 | s.P1(1) << 4 | s.P0(2) << 3 | s.P1(2) << 2;
  const uint32_t rl = pair(0, 7) | pair(1, 5) | pair(2, 3) | pair(3, 1);
  const uint32_t rh = pair(4, 7) | pair(5, 5) | pair(6, 3);
  return static_cast<uint32_t>(SwapByte(static_cast<uint8_t>(c))) << 16 |
         static_cast<uint32_t>(SwapByte(static_cast<uint8_t>(rh))) << 8 | SwapByte(static_cast<uint8_t>(rl));
}

// ---- Layout helpers ----

uint32_t BBMgr_Sonthra2Family::At(const Sonthra2Pos& p) const {
  const int64_t base = p.base == Sonthra2Pos::DEV    ? m_dev_blocks
                       : p.base == Sonthra2Pos::LANG ? m_first_region
                                                     : 0;
  return static_cast<uint32_t>(base + p.off);
}

uint32_t BBMgr_Sonthra2Family::GroupBlock(const Sonthra2Layout::Group& g, uint32_t k, uint32_t n) const {
  return g.per_region ? RegionStart(n) + static_cast<uint32_t>(g.blocks[k])
                      : static_cast<uint32_t>(g.blocks[k]);
}

uint8_t* BBMgr_Sonthra2Family::WorkBlock(uint32_t ws_block) const {
  return work_p + static_cast<size_t>(ws_block) * BlockBytes();
}

void BBMgr_Sonthra2Family::Store_Address_Into_Managment_Block(int dut, uint32_t slot, uint32_t block) {
  uint32_t at = 0;
  if (slot <= 99) {
    at = 10 + 4 * slot;
  } else if (slot <= 199) {
    at = kSlotHalf + 4 * (slot % 100);
  } else {
    at = kBadSlots + 4 * (slot % 200);
  }
  if (at + 4 > m_page_bytes) return;  // refused at Initialize; never beyond the page
  plat::StoreBe32(mgmt_page_p[dut] + at, block * AddressUnit());
}

void BBMgr_Sonthra2Family::Store_ECC_Into_Managment_Block(int dut, uint32_t half, uint32_t ecc) {
  plat::StoreBe32(mgmt_page_p[dut] + kCodeAt + kSlotHalf * half, ecc & 0x00FFFFFFu);
}

uint32_t BBMgr_Sonthra2Family::Search_Valid_Block(int dut, uint32_t from) const {
  return BBListWalk::Of(*this, dut).FirstGoodUp(from, m_dev_blocks);
}

uint32_t BBMgr_Sonthra2Family::Assign_Dynamic_Region(int dut, uint32_t from, uint32_t n) const {
  return BBListWalk::Of(*this, dut).FirstGoodRunUp(from, n, m_dev_blocks);
}

// ---- Initialize ----

void BBMgr_Sonthra2Family::Initialize() {
  const char* file = m_layout.file;
  for (uint8_t*& p : mgmt_page_p) {
    if (p == nullptr) p = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(m_page_bytes));
    if (p == nullptr) Raise(EXC_PARAMETER, __LINE__, file, "No memory for the management page");
    std::memset(p, 0xFF, m_page_bytes);
  }
  if (m_layout.language_setting != nullptr) {
    SFValueGetPrivate(m_layout.language_setting, &m_lang_cnt, __LINE__, file);
    if (m_lang_cnt != 4 && m_lang_cnt != 5)
      Raise(EXC_PARAMETER, __LINE__, "BBMgr_Sonthra2_1_27",
            "Parameter out of range: Sonthra2 - language cnt ");
    m_regions = m_lang_cnt;
    if (m_dev_blocks < m_lang_cnt * kRegionBlocks)
      Raise(EXC_PARAMETER, __LINE__, file, "Device too small for the layout");
    m_first_region = m_dev_blocks - m_lang_cnt * kRegionBlocks;
  } else {
    m_regions = m_layout.regions;
    m_first_region = At(m_layout.first_region);
  }
  // Every range of the layout lies inside the device, in order, and the regions below its end.
  auto signed_at = [this](const Sonthra2Pos& p) {
    const int64_t base = p.base == Sonthra2Pos::DEV    ? m_dev_blocks
                         : p.base == Sonthra2Pos::LANG ? static_cast<int64_t>(m_first_region)
                                                       : 0;
    return base + p.off;
  };
  const int64_t first_region = m_layout.language_setting != nullptr
                                   ? static_cast<int64_t>(m_dev_blocks) - int64_t{kRegionBlocks} * m_lang_cnt
                                   : signed_at(m_layout.first_region);
  bool fits = first_region > 0 && first_region + int64_t{kRegionBlocks} * m_regions <= m_dev_blocks;
  int64_t next = 0;
  for (const Sonthra2Layout::Range& r : m_layout.ranges) {
    if (!fits) break;
    const int64_t a = r.kind == Sonthra2Layout::RANGE_REGION ? first_region : signed_at(r.first);
    const int64_t b = r.kind == Sonthra2Layout::RANGE_REGION ? first_region + kRegionBlocks * m_regions - 1
                                                             : signed_at(r.last);
    fits = a == next && b >= a && b < m_dev_blocks;
    next = b + 1;
  }
  if (!fits || next != m_dev_blocks) Raise(EXC_PARAMETER, __LINE__, file, "Device too small for the layout");
  if (static_cast<uint64_t>(kBadSlots) + 4ull * (m_blk_bad_max + 1) > m_page_bytes)
    Raise(EXC_PARAMETER, __LINE__, file, "Page too small for the bad-block list of the management page");

  uint32_t ws_blocks = 0;
  for (const Sonthra2Layout::Group& g : m_layout.groups)
    ws_blocks = std::max(ws_blocks, GroupWs(g, GroupCount(g) - 1) + g.count * (MAX_SOCKET_NUM + 1));
  void* ws = nullptr;
  m_work_bytes = m_flashapi_p->WorkSpaceGet(&ws);
  work_p = static_cast<uint8_t*>(ws);
  if (work_p == nullptr ||
      static_cast<uint64_t>(m_work_bytes) < static_cast<uint64_t>(ws_blocks) * BlockBytes())
    Raise(EXC_PARAMETER, __LINE__, file,
          TextFormat("Work space too small for the layout: %u blocks of %u bytes needed", ws_blocks,
                     BlockBytes())
              .c_str());

  for (const Sonthra2Layout::Group& g : m_layout.groups) {
    for (uint32_t n = 0; n < GroupCount(g); ++n) {
      for (uint32_t k = 0; k < g.count; ++k) {
        const uint32_t blk = GroupBlock(g, k, n);
        void* src = nullptr;
        const uint64_t addr = static_cast<uint64_t>(blk) * BlockBytes();
        if (addr > UINT32_MAX ||
            m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &src, BlockBytes()) < BlockBytes() ||
            src == nullptr)
          Raise(EXC_PARAMETER, __LINE__, file, TextFormat("Image block %u not delivered", blk).c_str());
        std::memcpy(WorkBlock(GroupWs(g, n) + k), src, BlockBytes());
      }
    }
  }

  m_fixed_holder.assign(m_layout.ranges.size(), NO_BLOCK);
  for (uint32_t r = 0; r < m_layout.ranges.size(); ++r) {
    const Sonthra2Layout::Range& range = m_layout.ranges[r];
    if (range.kind != Sonthra2Layout::RANGE_FOLD) continue;
    for (uint32_t l = At(range.first); l <= At(range.last); ++l) {
      if (ImageBlockBlank(l)) continue;
      if (m_fixed_holder[r] != NO_BLOCK)
        Raise(EXC_ALG_FAULT, __LINE__, file,
              TextFormat("Image blocks %u and %u of %s both hold data", m_fixed_holder[r], l, range.name)
                  .c_str());
      m_fixed_holder[r] = l;
    }
  }

  m_flashapi_p->SectorSelSet(1, 65, true);
  m_flashapi_p->SectorSelApply();
  BadBlockMgr::Initialize();
}

bool BBMgr_Sonthra2Family::ImageBlockBlank(uint32_t blk) {
  void* src = nullptr;
  const uint64_t addr = static_cast<uint64_t>(blk) * BlockBytes();
  if (addr > UINT32_MAX ||
      m_flashapi_p->ImageBufGet(static_cast<uint32_t>(addr), &src, BlockBytes()) < BlockBytes() ||
      src == nullptr)
    Raise(EXC_PARAMETER, __LINE__, m_layout.file, TextFormat("Image block %u not delivered", blk).c_str());
  const uint8_t* p = static_cast<const uint8_t*>(src);
  return std::all_of(p, p + BlockBytes(), [](uint8_t v) { return v == 0xFF; });
}

// ---- Devices and the scan ----

void BBMgr_Sonthra2Family::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    if (mgmt_page_p[d] == nullptr) continue;
    std::memset(mgmt_page_p[d], 0xFF, m_page_bytes);
    std::memcpy(mgmt_page_p[d], m_layout.name, kNameBytes);
    for (const Sonthra2Layout::Slot& s : m_layout.slots) {
      if (std::find(m_layout.fixed_slots.begin(), m_layout.fixed_slots.end(), s.slot) !=
          m_layout.fixed_slots.end())
        Store_Address_Into_Managment_Block(d, s.slot, At(s.pos));
    }
  }
  CopiesFromImage();
}

void BBMgr_Sonthra2Family::CopiesFromImage() {
  if (work_p == nullptr) return;
  for (const Sonthra2Layout::Group& g : m_layout.groups) {
    for (uint32_t n = 0; n < GroupCount(g); ++n) {
      for (int d = 0; d < MAX_SOCKET_NUM; ++d)
        std::memcpy(WorkBlock(GroupWs(g, n) + g.count * (d + 1)), WorkBlock(GroupWs(g, n)),
                    static_cast<size_t>(g.count) * BlockBytes());
    }
  }
}

bool BBMgr_Sonthra2Family::FailDut(int dut, const char* what) {
  m_dut[dut].failed = true;
  m_flashapi_p->EvtLogPost(TextFormat("Sonthra2 layout does not fit on DUT%d: %s", dut + 1, what).c_str());
  return m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1) == 0;
}

bool BBMgr_Sonthra2Family::BadBlocksReadNotify() {
  if (BBMgr_Skip::BadBlocksReadNotify()) return true;
  bool stop = false;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    DutState& s = m_dut[d];
    s = DutState{};
    uint8_t* page = mgmt_page_p[d];
    std::memset(page, 0xFF, m_page_bytes);
    std::memcpy(page, m_layout.name, kNameBytes);
    const char* fault = nullptr;

    if (m_layout.mgmt_block) s.mgmt_blk = Search_Valid_Block(d, 65);
    uint32_t b = m_layout.mgmt_block ? s.mgmt_blk + 1 : At(m_layout.runs_from);
    for (uint32_t k = 0; k < m_layout.run_table.size() && fault == nullptr; ++k) {
      const uint32_t len = m_layout.run_table[k].len;
      b = b == NO_BLOCK ? NO_BLOCK : Assign_Dynamic_Region(d, b, len);
      if (b == NO_BLOCK || b + len - 1 > m_layout.run_window[1]) fault = "a run leaves its window";
      s.run_start[k] = b;
      b = b == NO_BLOCK ? NO_BLOCK : b + len;
    }
    for (const Sonthra2Layout::Slot& slot : m_layout.slots) {
      uint32_t blk = 0;
      switch (slot.kind) {
        case Sonthra2Layout::SLOT_FIXED:
          blk = At(slot.pos);
          break;
        case Sonthra2Layout::SLOT_FIRST_GOOD:
          blk = Search_Valid_Block(d, At(slot.pos));
          break;
        case Sonthra2Layout::SLOT_MGMT:
          blk = s.mgmt_blk;
          break;
        case Sonthra2Layout::SLOT_RUN:
          blk = s.run_start[slot.run] + slot.add;
          break;
      }
      Store_Address_Into_Managment_Block(d, slot.slot, blk);
    }
    Store_ECC_Into_Managment_Block(d, 0, tools_calculate_ecc(page, kSlotHalf));

    for (uint32_t n = 0; n < m_regions; ++n) {
      const uint32_t R = RegionStart(n);
      const uint32_t p1 = Assign_Dynamic_Region(d, R, 2);
      const uint32_t p2 = p1 == NO_BLOCK ? NO_BLOCK : Assign_Dynamic_Region(d, p1 + 2, 2);
      if (p2 == NO_BLOCK || p2 + 1 > R + 67) {
        fault = fault != nullptr ? fault : "a language region's pairs leave their window";
      }
      s.lang_pair[n] = {p1, p2};
      const uint32_t g68 = Search_Valid_Block(d, R + 68);
      Store_Address_Into_Managment_Block(d, 100 + 6 * n, p1);
      Store_Address_Into_Managment_Block(d, 101 + 6 * n, p2);
      Store_Address_Into_Managment_Block(d, 102 + 6 * n, R + 68);
      Store_Address_Into_Managment_Block(d, 103 + 6 * n, g68);
      Store_Address_Into_Managment_Block(d, 104 + 6 * n,
                                         g68 == NO_BLOCK ? NO_BLOCK : Search_Valid_Block(d, g68 + 1));
      Store_Address_Into_Managment_Block(d, 105 + 6 * n, R + kRegionBlocks);
    }
    Store_ECC_Into_Managment_Block(d, 1, tools_calculate_ecc(page + kSlotHalf, kSlotHalf));
    const BBListWalk walk = BBListWalk::Of(*this, d);
    for (uint32_t m = 0; m < walk.Count(); ++m) Store_Address_Into_Managment_Block(d, 200 + m, walk[m].block);

    if (fault == nullptr) BuildFolds(d, s);
    if (fault == nullptr && !s.failed) {
      for (uint32_t r = 0; r < m_layout.ranges.size(); ++r) {
        const Sonthra2Layout::Range& range = m_layout.ranges[r];
        if (range.kind == Sonthra2Layout::RANGE_FOLD && m_fixed_holder[r] != NO_BLOCK &&
            walk.IsListed(At(range.start)))
          fault = "the block of a fixed fold is bad";
      }
    }
    if (s.failed) fault = fault != nullptr ? fault : "a capped walk's last block cannot take its data";
    if (fault != nullptr) stop = FailDut(d, fault) || stop;
  }
  RewriteWords();
  return stop;
}

uint32_t BBMgr_Sonthra2Family::Walk(int dut, uint32_t value, uint32_t start) const {
  uint32_t phys[4] = {};
  SkipWalk(value, phys, start);
  return phys[dut];
}

void BBMgr_Sonthra2Family::BuildFolds(int dut, DutState& s) {
  const BBListWalk walk = BBListWalk::Of(*this, dut);
  // One capped walk: logical blocks first..last walked as value(l) from `start`, held at `cap`.
  auto fold = [&](uint32_t first, uint32_t last, uint32_t start, uint32_t cap, auto value) {
    Fold f{cap, NO_BLOCK};
    uint32_t members = 0;
    uint32_t holders = 0;
    bool pushed = false;
    for (uint32_t l = last + 1; l-- > first;) {
      const uint32_t w = Walk(dut, value(l), start);
      if (w < cap) break;
      ++members;
      pushed = pushed || w > cap;
      if (members == 1 && !pushed) f.holder = l;  // lands on the cap itself
      if (!ImageBlockBlank(l)) {
        ++holders;
        f.holder = l;
      }
    }
    if (members > 1 || pushed) {
      if (holders == 0) f.holder = NO_BLOCK;
      if (holders > 1 || (holders == 1 && walk.IsListed(cap))) s.failed = true;
    }
    s.folds.push_back(f);
  };
  for (const Sonthra2Layout::Range& r : m_layout.ranges) {
    if (!IsCapped(r)) continue;
    fold(At(r.first), At(r.last), At(r.start), At(r.cap), [](uint32_t l) { return l; });
  }
  for (uint32_t n = 0; n < m_regions; ++n) {
    const uint32_t R = RegionStart(n);
    const uint32_t p2 = s.lang_pair[n][1];
    fold(R + 4, R + 67, p2 + 2, R + 67, [&](uint32_t l) { return p2 + (l - R) - 2; });
    fold(R + 68, R + kRegionBlocks - 1, R + 68, R + kRegionBlocks - 1, [](uint32_t l) { return l; });
  }
}

// ---- Translation ----

uint32_t BBMgr_Sonthra2Family::Capped(int dut, uint32_t logical, uint32_t walked, uint32_t cap,
                                      uint32_t fold) const {
  if (walked < cap) return walked;
  const std::vector<Fold>& folds = m_dut[dut].folds;
  if (fold >= folds.size()) return cap;  // before the first scan
  return folds[fold].holder == logical ? cap : NO_BLOCK;
}

void BBMgr_Sonthra2Family::Translate(int dut, uint32_t logical, uint32_t& phys) const {
  const DutState& s = m_dut[dut];
  uint32_t fold = 0;
  for (uint32_t r = 0; r < m_layout.ranges.size(); ++r) {
    const Sonthra2Layout::Range& range = m_layout.ranges[r];
    const bool capped = IsCapped(range);
    if (range.kind == Sonthra2Layout::RANGE_REGION) {
      const uint32_t first = At(range.first);
      if (logical < first || logical >= first + kRegionBlocks * m_regions) continue;
      const uint32_t n = (logical - first) / kRegionBlocks;
      const uint32_t g = (logical - first) % kRegionBlocks;
      const uint32_t R = RegionStart(n);
      const uint32_t p1 = s.lang_pair[n][0];
      const uint32_t p2 = s.lang_pair[n][1];
      const uint32_t region_fold =
          static_cast<uint32_t>(std::count_if(m_layout.ranges.begin(), m_layout.ranges.end(),
                                              [](const Sonthra2Layout::Range& x) { return IsCapped(x); })) +
          2 * n;
      if (g < 2) {
        phys = p1 + g;
      } else if (g < 4) {
        phys = p2 + g - 2;
      } else if (g < 68) {
        phys = Capped(dut, logical, Walk(dut, p2 + g - 2, p2 + 2), R + 67, region_fold);
      } else {
        phys = Capped(dut, logical, Walk(dut, logical, R + 68), R + kRegionBlocks - 1, region_fold + 1);
      }
      return;
    }
    if (logical < At(range.first) || logical > At(range.last)) {
      if (capped) ++fold;
      continue;
    }
    switch (range.kind) {
      case Sonthra2Layout::RANGE_WALK: {
        const uint32_t w = Walk(dut, logical, At(range.start));
        phys = capped ? Capped(dut, logical, w, At(range.cap), fold) : w;
        return;
      }
      case Sonthra2Layout::RANGE_FOLD:
        phys = m_fixed_holder[r] == logical ? At(range.start) : NO_BLOCK;
        return;
      case Sonthra2Layout::RANGE_RUN: {
        const uint32_t len = m_layout.run_table[range.run].len;
        const uint32_t off = logical - At(range.first);
        phys = s.run_start[range.run + off / len] + off % len;
        return;
      }
      case Sonthra2Layout::RANGE_REGION:
        break;
    }
  }
  phys = NO_BLOCK;
}

void BBMgr_Sonthra2Family::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  uint32_t walked[4] = {};
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    Translate(d, logical, phys[d]);
    // Uncapped walks that run past the device stop the job (the folds' "no block" does not).
    walked[d] = phys[d] == NO_BLOCK ? 0 : phys[d];
  }
  CheckTranslatedRange(walked, __LINE__, m_layout.file);
}

uint32_t BBMgr_Sonthra2Family::NumBlocksProgGet() {
  return m_dev_blocks;
}

uint32_t BBMgr_Sonthra2Family::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

// ---- The address rewrite ----

void BBMgr_Sonthra2Family::RewriteWords() {
  const uint32_t unit = AddressUnit();
  // Every scan starts from the blocks as read, so that nothing of an earlier scan remains.
  CopiesFromImage();
  for (const Sonthra2Layout::Rewrite& rw : m_layout.rewrites) {
    const Sonthra2Layout::Group& g = m_layout.groups[rw.group];
    for (uint32_t n = 0; n < GroupCount(g); ++n) {
      const uint8_t* src = WorkBlock(GroupWs(g, n) + rw.k);
      for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_dut[d].failed) continue;  // not programmed; its runs may be missing
        uint8_t* dst = WorkBlock(GroupWs(g, n) + g.count * (d + 1) + rw.k);
        uint8_t* code = WorkBlock(GroupWs(g, n) + g.count * (d + 1) + rw.code_k);
        for (uint32_t o = 0; o + 4 <= BlockBytes(); o += 4) {
          const uint32_t w = plat::LoadBe32(src + o);
          if (w == 0xFFFFFFFFu) continue;
          const uint32_t l = w / unit;
          if (l >= m_dev_blocks) continue;
          uint32_t target = NO_BLOCK;
          if (rw.to_run) {
            target = m_dut[d].run_start[rw.run] + rw.add;
          } else {
            Translate(d, l, target);
          }
          if (target == NO_BLOCK || target == l) continue;
          const uint32_t moved = w + unit * (target - l);
          plat::StoreBe32(dst + o, moved);
          uint8_t bytes[4];
          plat::StoreBe32(bytes, moved);
          plat::StoreBe32(code + o, tools_calculate_ecc(bytes, 4));
        }
      }
    }
  }
}

// ---- Page data ----

void BBMgr_Sonthra2Family::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                       ImagePageInfo& ipi) {
  if (page == 0 && (blk == 0 || blk == 65)) {
    mode = DATA_MODE_PER_DUT;
    for (int d = 0; d < MAX_SOCKET_NUM; ++d) data[d] = mgmt_page_p[d];
    return;
  }
  for (const Sonthra2Layout::Group& g : m_layout.groups) {
    for (uint32_t n = 0; n < GroupCount(g); ++n) {
      for (uint32_t k = 0; k < g.count; ++k) {
        if (GroupBlock(g, k, n) != blk) continue;
        if (page >= m_pages_per_blk) Raise(EXC_BLOCK_RANGE, __LINE__, m_layout.file, nullptr);
        mode = DATA_MODE_PER_DUT;
        for (int d = 0; d < MAX_SOCKET_NUM; ++d)
          data[d] =
              WorkBlock(GroupWs(g, n) + g.count * (d + 1) + k) + static_cast<size_t>(page) * m_page_bytes;
        return;
      }
    }
  }
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
}
