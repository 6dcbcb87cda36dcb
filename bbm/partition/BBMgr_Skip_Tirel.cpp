#include "bbm/partition/BBMgr_Skip_Tirel.h"

#include <cstring>
#include <string>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/PartitionTableBch.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_Tirel";
constexpr uint32_t kHeadBufBytes = 1812;
constexpr uint32_t kPageSlack = 100;
constexpr const char* kNames[BBMgr_Skip_Tirel::kEntries] = {"boot1", "boot2", "ctrl",  "nvdata", "k0",
                                                            "k1",    "root0", "root1", "TirelFS"};
const BBMgr_PartitionMap::Keys kKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                        "QMP Partition %d Length", 1, false};

void PutLe32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

BBMgr_Skip_Tirel::BBMgr_Skip_Tirel(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_map(*this, kFile) {
  m_map.Resize(16);
}

BBMgr_Skip_Tirel::~BBMgr_Skip_Tirel() {
  fc_printf("BBMgr_Skip: dtor\n");
  auto release = [&](uint8_t*& buf) {
    if (buf != nullptr && m_flashapi_p != nullptr) {
      try {
        m_flashapi_p->MemBufFree(buf);
      } catch (...) {
      }
    }
    buf = nullptr;
  };
  for (uint8_t*& buf : m_page_buf_p) release(buf);
  release(m_head_p);
}

void BBMgr_Skip_Tirel::Initialize() {
  BadBlockMgr::Initialize();
  m_map.ReadTable(kKeys);

  for (uint32_t j = 0; j + 1 < m_map.Count(); ++j) {
    if (!m_map.IsPartitionUsed(j) || !m_map.IsPartitionUsed(j + 1)) continue;
    if (m_map.m_part_start[j + 1] == m_map.m_part_end[j] + 1) continue;
    m_flashapi_p->EvtLogPost("BBMgr_Skip_Tirel::Initialize===> Partition table check failed!");
    const std::string line = TextFormat("Partition %d start %d not contiguous with Parition %d end %d\n",
                                        static_cast<int>(j + 1), static_cast<int>(m_map.m_part_start[j + 1]),
                                        static_cast<int>(j), static_cast<int>(m_map.m_part_end[j]));
    m_flashapi_p->EvtLogPost(line.c_str());
    Raise(EXC_BLOCK_RANGE, __LINE__, kFile, nullptr);
  }
  for (uint32_t j = 0; j < kEntries; ++j) {
    const char* missing = !m_map.IsPartitionUsed(j)                            ? kKeys.start
                          : m_map.m_part_end[j] == BBMgr_PartitionMap::kUnused ? kKeys.end
                                                                               : nullptr;
    if (missing == nullptr) continue;
    const std::string name = BBMgr_PartitionMap::KeyName(missing, j + 1);
    Raise(EXC_PARAMETER, __LINE__, kFile, TextFormat("Missing parameter: %s", name.c_str()).c_str());
  }
  const uint32_t main_bytes = m_page_size * m_dev_word_size;
  if (main_bytes < 2048 || m_spare_size * m_dev_word_size < 64)
    Raise(EXC_PARAMETER, __LINE__, kFile, "Page Size is not supported");
  m_map.CheckTable(1);
  m_map.DeselectGaps();

  m_blocksize = m_pages_per_blk * main_bytes;
  fc_printf("m_blocksize = 0x%X\n", m_blocksize);
  m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, 0, true);
  m_flashapi_p->SectorSelApply();

  if (m_head_p == nullptr) {
    m_head_p = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(kHeadBufBytes));
    if (m_head_p == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "No enough memory for the partition head");
    std::memset(m_head_p, 0, 4 * kHeadBytes);
  }
  for (uint8_t*& buf : m_page_buf_p) {
    if (buf != nullptr) continue;
    buf = static_cast<uint8_t*>(m_flashapi_p->MemBufGet(m_page_buf_bytes + kPageSlack));
    if (buf == nullptr) Raise(EXC_PARAMETER, __LINE__, kFile, "No enough memory for the page buffer");
    std::memset(buf, 0xFF, m_page_buf_bytes + kPageSlack);
  }
}

void BBMgr_Skip_Tirel::BuildHead(uint32_t d) {
  uint8_t* head = m_head_p + d * kHeadBytes;
  std::memset(head, 0, kHeadBytes);
  PutLe32(head + 0, 0xB005F1AD);
  PutLe32(head + 4, kEntries);
  uint32_t start = 0;
  for (uint32_t j = 0; j < kEntries; ++j) {
    uint32_t phys[4];
    if (j == 0) {
      BBMgr_Skip::BlockNumTranslate(m_map.m_part_start[0], phys, 0);
      start = phys[d] * m_blocksize;
    }
    BBMgr_Skip::BlockNumTranslate(m_map.m_part_end[j], phys, 0);
    const uint32_t size = (phys[d] - start / m_blocksize + 1) * m_blocksize;
    uint8_t* entry = head + 8 + 28 * j;
    PutLe32(entry + 0, start);
    PutLe32(entry + 4, m_map.m_part_length[j] * m_blocksize);
    PutLe32(entry + 8, size);
    std::strncpy(reinterpret_cast<char*>(entry + 12), kNames[j], 16);
    start += size;
  }
}

bool BBMgr_Skip_Tirel::BadBlocksReadNotify() {
  const bool stop = BadBlockMgr::BadBlocksReadNotify();
  if (stop) return stop;
  for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) BuildHead(d);
  return false;
}

void BBMgr_Skip_Tirel::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                   ImagePageInfo& ipi) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, ipi);
  if (blk != 0 || page != 0) return;
  const uint32_t main_bytes = m_page_size * m_dev_word_size;
  const uint32_t spare_bytes = m_spare_size * m_dev_word_size;
  mode = DATA_MODE_PER_DUT;
  for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
    uint8_t* buf = m_page_buf_p[d];
    std::memset(buf, 0xFF, m_page_buf_bytes);
    std::memcpy(buf, Head(d), kHeadBytes);
    buf[main_bytes + 1] = 0x85;
    buf[main_bytes + 2] = 0x19;
    for (uint32_t j = 0; j < 4; ++j)
      bch_ecc(buf + j * (main_bytes / 4), 512, buf + main_bytes + j * (spare_bytes / 4) + 3, 13, 8);
    data[d] = buf;
  }
}

BadBlockMgr* BBMgr_Skip_Tirel::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Skip_Tirel>(p);
}

BB_SCHEME_REGISTER(0x10b, "Skip Tirel", kFile, &BBMgr_Skip_Tirel::Construct);
