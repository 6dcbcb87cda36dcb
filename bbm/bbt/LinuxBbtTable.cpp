#include "bbm/bbt/LinuxBbtTable.h"

#include <algorithm>
#include <cstring>

#include "hwapi/LM_Phapi.h"

namespace linux_bbt {

const uint8_t kPrimarySpare[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                                   0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
const uint8_t kMirrorSpare[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                  0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

uint32_t ComposeSectorPage(uint8_t* page_p, uint32_t page_bytes, uint32_t main_bytes, COPY_E copy,
                           const BadBlockMgr::BB_LIST_ENTRY* list_p, uint32_t count, bool x16,
                           uint32_t sector_mask, SectorCodeFn code, const AddedFn& added) {
  std::memset(page_p, 0xFF, page_bytes);
  // Signature, version and FF FF of the known spare; its parity bytes are the encoder's known
  // answer only. Every protected sector gets its parity below, and on a 16-bit device a parity
  // byte left here would be swapped into byte 518 and stay there.
  if (page_bytes >= 528) std::memcpy(page_p + 512, copy == COPY_E::PRIMARY ? kPrimarySpare : kMirrorSpare, 7);
  const uint32_t sectors = std::min(main_bytes / 512, page_bytes / 528);
  uint32_t lost = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = list_p[i].block;
    const uint32_t t = n / 4;
    if (t >= sectors * 512) {
      ++lost;
      continue;
    }
    const uint32_t at = SectorByteAt(t);
    const uint8_t before = page_p[at];
    page_p[at] = static_cast<uint8_t>(before & ~(3u << (2 * (n % 4))));
    if (added) added(n, at, before, page_p[at]);
  }
  if (x16) {
    for (uint32_t k = 0; k + 1 < page_bytes; k += 2) std::swap(page_p[k], page_p[k + 1]);
  }
  for (uint32_t s = 0; s < sectors; ++s) {
    if ((sector_mask >> s & 1u) != 0 && code != nullptr) code(page_p, 528 * s);
  }
  return lost;
}

LinuxBbtReader::~LinuxBbtReader() {
  FlashProgAPI* host = m_owner.m_flashapi_p;
  if (host == nullptr) return;
  for (uint8_t*& p : m_page_p) {
    if (p != nullptr) host->MemBufFree(p);
    p = nullptr;
  }
  if (m_map_p != nullptr) host->MemBufFree(m_map_p);
  m_map_p = nullptr;
}

void LinuxBbtReader::Allocate(const char* nomem) {
  FlashProgAPI* host = m_owner.m_flashapi_p;
  for (uint8_t*& p : m_page_p) {
    if (p == nullptr) p = static_cast<uint8_t*>(host->MemBufGet(m_owner.m_page_buf_bytes));
    if (p == nullptr) ExcErrorMsg(EXC_PARAMETER, __LINE__, m_file, nomem);
  }
  if (m_map_p == nullptr) m_map_p = static_cast<uint8_t*>(host->MemBufGet(m_owner.m_dev_blocks));
  if (m_map_p == nullptr) ExcErrorMsg(EXC_PARAMETER, __LINE__, m_file, nomem);
  std::memset(m_map_p, 0, m_owner.m_dev_blocks);
}

void LinuxBbtReader::Begin() {
  m_found_index = -1;
  if (m_map_p != nullptr) std::memset(m_map_p, 0, m_owner.m_dev_blocks);
  ClearFound();
}

void LinuxBbtReader::ClearFound() {
  for (int d = 0; d < 4; ++d) {
    m_found[d] = false;
    m_found_block[d] = 0;
  }
}

uint8_t LinuxBbtReader::Analyze(int i, uint32_t block, uint16_t* pages[4], const ReaderFormat& f,
                                const SelfHook& hook) {
  const uint16_t active = ActiveDUTMaskGet();
  const uint32_t bytes = m_owner.m_page_buf_bytes;
  const uint32_t words = bytes / m_owner.m_dev_word_size;
  uint8_t accepted = 0;
  for (int d = 0; d < 4; ++d) {
    if ((active >> d & 1u) == 0 || pages[d] == nullptr || m_page_p[d] == nullptr) continue;
    uint8_t* p = m_page_p[d];
    m_owner.BBTable_Flexmemcpy(p, pages[d], words, 0);
    if (f.swap16 && m_owner.m_dev_word_size == 2) m_owner.BBMgr_SwapEndian(p, bytes & ~1u, nullptr, 16);
    if (f.sig_offset + 6 > bytes) continue;
    const uint8_t* s = p + f.sig_offset;
    const bool primary = std::memcmp(s, kPrimarySig, 4) == 0;
    const bool mirror = f.accept_mirror && !m_found[d] && std::memcmp(s, kMirrorSig, 4) == 0;
    if ((!primary && !mirror) || s[4] != kVersion || (f.check_ff && s[5] != 0xFF)) continue;
    const uint32_t room =
        f.sector_layout ? (m_owner.m_mainarea_sz_bytes / 512) * 512 : m_owner.m_mainarea_sz_bytes;
    const uint32_t n = std::min({f.table_bytes, (m_owner.m_dev_blocks + 3) / 4, room});
    for (uint32_t t = 0; t < n; ++t) {
      const uint32_t at = f.sector_layout ? SectorByteAt(t) : t;
      if (at >= bytes) break;
      const uint8_t v = p[at];
      if (v == 0xFF) continue;
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t b = 4 * t + j;
        if (b >= m_owner.m_dev_blocks || !PairBad(v, j)) continue;
        if (b == block) {
          if (hook) hook(d, b, i);
        } else {
          m_map_p[b] = static_cast<uint8_t>(m_map_p[b] | (1u << d));
        }
      }
    }
    m_found[d] = true;
    m_found_block[d] = block;
    m_found_index = i;
    accepted = static_cast<uint8_t>(accepted | (1u << d));
  }
  return accepted;
}

bool LinuxBbtReader::AnyActiveWithout() const {
  const uint16_t active = ActiveDUTMaskGet();
  for (int d = 0; d < 4; ++d) {
    if ((active >> d & 1u) != 0 && !m_found[d]) return true;
  }
  return false;
}

bool LinuxBbtReader::GetInfo(uint8_t* map) {
  if (map == nullptr || m_found_index < 0 || m_map_p == nullptr) return false;
  FlashProgAPI* host = m_owner.m_flashapi_p;
  const uint16_t active = ActiveDUTMaskGet();
  for (int d = 0; d < 4; ++d) {
    if ((active >> d & 1u) == 0 || m_found[d]) continue;
    const std::string line =
        BadBlockMgr::TextFormat("Fresh and Reprogram devices are mixed %x", m_found_index);
    host->EvtLogPost(line.c_str());
    host->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0x4242, 1);
  }
  std::memcpy(map, m_map_p, m_owner.m_dev_blocks);
  return true;
}

}  // namespace linux_bbt
