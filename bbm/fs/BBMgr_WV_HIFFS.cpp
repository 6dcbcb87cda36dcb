/*
 * Keeps the bad-block map and the spare blocks in the top blocks of the device. Initialize fixes
 * the reserve and the two logical map blocks; BadBlocksReadNotify then works out each socket's map
 * positions, replacements and entry table; BlockNumTranslate and PageDataGet only read these
 * results, so they fit the inserted devices only after that call. The entry table and the
 * replacement numbers in the bad-block list record the same choice and must change together.
 */
#include "bbm/fs/BBMgr_WV_HIFFS.h"

#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/reserved/BBListWalk.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_WV_HIFFS";
}  // namespace

BBMgr_WV_HIFFS::~BBMgr_WV_HIFFS() {
  fc_printf("BBMgr_WV_HIFFS: dtor\n");
}

void BBMgr_WV_HIFFS::Initialize() {
  BadBlockMgr::Initialize();
  if (m_blk_bad_max > kMaxBad) {
    m_flashapi_p->EvtLogPost(
        TextFormat("ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                   static_cast<int>(m_blk_bad_max))
            .c_str());
    Raise(EXC_PARAMETER, __LINE__, kFile, "Too many bad block allowed");
  }
  const uint32_t blocks = std::min(m_dev_blocks, m_img_blocks);
  // Tested before the unsigned subtractions below: with at least maximum + 3 blocks none of them
  // wraps, and L2 is never below 1.
  if (blocks < m_blk_bad_max + 3) Raise(EXC_PARAMETER, __LINE__, kFile, "Too many bad block allowed");
  // With 1,024 device and image blocks and a maximum of 20, the reserve starts at 1002, L2 is 1002
  // and L1 is 1003. With an image of 1,000 blocks the reserve stays at 1002, but L2 and L1 become
  // 978 and 979.
  m_reserve_start = m_dev_blocks - m_blk_bad_max - 2;
  m_l1 = blocks - m_blk_bad_max - 1;
  m_l2 = m_l1 - 1;
  m_flashapi_p->EvtLogPost(
      TextFormat("The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and "
                 "there should be empty in your data file\n",
                 static_cast<int>(m_l1), static_cast<int>(m_l2))
          .c_str());
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_l1, true);
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, m_l2, true);
  m_flashapi_p->SectorSelApply();
  if (!m_page_l1_p.Obtain(m_flashapi_p, m_page_sz_bytes, 0xFF) ||
      !m_page_l2_p.Obtain(m_flashapi_p, m_page_sz_bytes, 0xFF))
    Raise(EXC_PARAMETER, __LINE__, kFile, "Malloc is not successful.");
}

uint32_t BBMgr_WV_HIFFS::NumBlocksProgGet() {
  return std::min(m_dev_blocks, m_img_blocks);
}

uint32_t BBMgr_WV_HIFFS::NumBlocksReadGet() {
  return NumBlocksProgGet();
}

bool BBMgr_WV_HIFFS::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  bool stop = false;
  const uint32_t used = m_blk_bad_max + 2;  // reserve entries
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint32_t* e = m_entry[d];
    for (uint32_t k = 0; k < hiffs::kEntriesPerSector; ++k) e[k] = k < used ? hiffs::kFree : hiffs::kNoEntry;
    const BBListWalk list = BBListWalk::Of(*this, d);
    m_phys_l2[d] = list.NthGoodUp(m_reserve_start, 0, m_dev_blocks);
    m_phys_l1[d] = list.NthGoodUp(m_reserve_start, 1, m_dev_blocks);
    // L1 needs the second good block, so when it was found L2 was found too and both indexes below
    // are valid.
    bool short_of_blocks = m_phys_l1[d] == NO_BLOCK;
    if (!short_of_blocks) {
      e[m_phys_l2[d] - m_reserve_start] = hiffs::kMapBlock;
      e[m_phys_l1[d] - m_reserve_start] = hiffs::kMapBlock;
    }
    // Cleared first, so that a bad block left without a spare translates to NO_BLOCK and not to a
    // replacement from an earlier run.
    for (uint32_t k = 0; k < list.Count(); ++k) m_bad_blk_list_p[d][k].repl_block = NO_BLOCK;
    uint32_t cand = m_dev_blocks;  // one above the next candidate
    for (uint32_t k = 0; k < list.Count() && !short_of_blocks; ++k) {
      BB_LIST_ENTRY& bad = m_bad_blk_list_p[d][k];
      if (bad.block >= m_reserve_start) {
        e[bad.block - m_reserve_start] = hiffs::kBad;
        bad.repl_block = bad.block;
        continue;
      }
      uint32_t c = NO_BLOCK;
      // The search goes on where the last bad block's search ended, so no spare is given out
      // twice. With the reserve at 1002..1023, map blocks 1002 and 1003 and bad blocks 5, 9 and
      // 1022, block 5 gets 1023 and block 9 gets 1021; 1004 is the lowest spare possible.
      while (cand > m_phys_l1[d] + 1) {
        --cand;
        if (!list.IsListed(cand)) {
          c = cand;
          break;
        }
      }
      if (c == NO_BLOCK) {
        short_of_blocks = true;
        break;
      }
      bad.repl_block = c;
      e[c - m_reserve_start] = bad.block & 0x00FFFFFFu;
    }
    if (short_of_blocks) {
      m_flashapi_p->EvtLogPost(TextFormat("Reserved block array too small, need:%d blocks on DUT%d \n",
                                          static_cast<int>(m_bad_blk_cnt[d]),
                                          static_cast<int>(SocketNumChange(static_cast<uint32_t>(d) + 1)))
                                   .c_str());
      // The report stands left of the ||, so every socket that runs short is reported even when an
      // earlier one has already set stop.
      stop = m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0 ||
             stop;
    }
  }
  return stop;
}

void BBMgr_WV_HIFFS::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    // The map blocks are tested before the reserve: with an image as large as the device they lie
    // inside it and would otherwise get NO_BLOCK.
    if (logical == m_l1) {
      phys[d] = m_phys_l1[d];
    } else if (logical == m_l2) {
      phys[d] = m_phys_l2[d];
    } else if (logical >= m_reserve_start) {
      phys[d] = NO_BLOCK;
    } else {
      const BB_LIST_ENTRY* e = BBListWalk::Of(*this, d).Find(logical);
      phys[d] = e == nullptr ? logical : e->repl_block;
    }
  }
}

void BBMgr_WV_HIFFS::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (page != 0 || (blk != m_l1 && blk != m_l2)) return;
  // Taken before the loop because the first pass replaces data[0]; every socket's page starts from
  // this one image page.
  const uint8_t* image = data[0];
  const bool l1 = blk == m_l1;
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint8_t* p = l1 ? m_page_l1_p[d] : m_page_l2_p[d];
    std::memcpy(p, image, m_page_sz_bytes);
    // Overwrites the first 512 bytes of the copy with the socket's own entries, which is why the
    // mode becomes per DUT below.
    hiffs::WriteMapSector(p, l1 ? 0 : 1, 0, m_entry[d], hiffs::kEntriesPerSector);
    data[d] = p;
  }
  mode = DATA_MODE_PER_DUT;
}

BadBlockMgr* BBMgr_WV_HIFFS::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_WV_HIFFS>(p);
}

BB_SCHEME_REGISTER(0xd6, "MTK_MTD_MP", kFile, &BBMgr_WV_HIFFS::Construct);
