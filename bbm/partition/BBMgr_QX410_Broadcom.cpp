/*
 * Builds partition maps in a block space obtained by XORing byte addresses. Initialize reads the
 * table, proves that the transform is a permutation of the device's blocks and prepares the maps.
 * After a scan, BadBlocksReadNotify converts the bad block lists into the remapped space, and
 * MapBlocks walks the partitions there, turning the chosen candidates back into physical blocks.
 */
#include "bbm/partition/BBMgr_QX410_Broadcom.h"

#include <algorithm>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QX410_Broadcom";
constexpr uint64_t kXor = 0x1FC00000;
constexpr uint64_t kWindow = 0x20000000;
const BBMgr_PartitionMap::Keys kKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                        "QMP Partition %d Length", 1, true};
}  // namespace

BBMgr_QX410_Broadcom::BBMgr_QX410_Broadcom(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_map(*this, kFile) {
  m_map.Resize(16);
}

BBMgr_QX410_Broadcom::~BBMgr_QX410_Broadcom() {
  fc_printf("BBMgr_QX410_Broadcom: dtor\n");
}

// Places a small device at the top of the 0x20000000 window: 0x18000000 + 0x8000000 and 0x10000000
// + 0x10000000 both end there.
uint32_t BBMgr_QX410_Broadcom::StartOffset() const {
  const uint64_t t = BlockBytes() * m_dev_blocks;
  if (t <= 0x8000000) return 0x18000000;
  if (t <= 0x10000000) return 0x10000000;
  return 0;
}

uint32_t BBMgr_QX410_Broadcom::ToRemapped(uint32_t phys) const {
  const uint64_t b = BlockBytes();
  const int64_t at = static_cast<int64_t>((phys * b) ^ kXor) - m_dwStartOffset;
  return at < 0 ? BBMgr_PartitionMap::kUnmapped : static_cast<uint32_t>(static_cast<uint64_t>(at) / b);
}

// Inverse of ToRemapped. With 0x20000-byte blocks and offset 0x18000000, remapped block 0 gives
// 0x18000000 ^ 0x1FC00000 = 0x7C00000, which is physical block 992; ToRemapped(992) leads back to
// 0.
uint32_t BBMgr_QX410_Broadcom::ToPhysical(uint32_t remapped) const {
  const uint64_t b = BlockBytes();
  return static_cast<uint32_t>(((remapped * b + m_dwStartOffset) ^ kXor) / b);
}

void BBMgr_QX410_Broadcom::Initialize() {
  BadBlockMgr::Initialize();
  m_map.ReadTable(kKeys);
  // Both conversions use this offset, so it must be set before the loop below tries them.
  m_dwStartOffset = StartOffset();
  fc_printf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", static_cast<int>(m_dev_blocks), m_dwStartOffset);

  // The transform must exchange the device's blocks among themselves.
  std::vector<uint8_t> hit(m_dev_blocks, 0);
  bool onto = BlockBytes() != 0;
  for (uint32_t r = 0; r < m_dev_blocks && onto; ++r) {
    const uint32_t p = ToPhysical(r);
    // The range test guards hit[p]. No block may be hit twice and each must convert back, so a
    // full pass proves a one-to-one exchange.
    onto = p < m_dev_blocks && hit[p] == 0 && ToRemapped(p) == r;
    if (onto) hit[p] = 1;
  }
  if (!onto) Raise(EXC_PARAMETER, __LINE__, kFile, "Device size is not supported by the XOR remapping.");
  for (uint32_t j = 0; j < m_map.Count(); ++j) {
    if (m_map.IsPartitionUsed(j) && m_map.m_part_start[j] >= kWindow / BlockBytes())
      Raise(EXC_PARAMETER, __LINE__, kFile, "Partition Start is outside the XOR remapping window.");
  }

  m_map.CheckTable(1);
  m_map.DeselectGaps();
  m_map.AllocateMaps();
}

void BBMgr_QX410_Broadcom::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_QX410_Broadcom::NumBlocksProgGet() {
  return m_dev_blocks;
}

bool BBMgr_QX410_Broadcom::BadBlocksReadNotify() {
  const bool stop = BadBlockMgr::BadBlocksReadNotify();
  if (stop) return stop;
  m_dwStartOffset = StartOffset();
  for (int d = 0; d < MAX_SOCKET_NUM; ++d) {
    m_remap_bad[d].clear();
    const uint32_t n = m_bad_blk_list_p[d] == nullptr ? 0 : std::min(m_bad_blk_cnt[d], m_bad_blk_list_cap);
    for (uint32_t k = 0; k < n; ++k) m_remap_bad[d].push_back(ToRemapped(m_bad_blk_list_p[d][k].block));
    // The XOR upsets the ascending order, which the walk's space_bad lists must have.
    std::sort(m_remap_bad[d].begin(), m_remap_bad[d].end());
  }
  MapBlocks();
  return stop;
}

void BBMgr_QX410_Broadcom::MapBlocks() {
  BBMgr_PartitionMap::Walk walk;
  walk.space_bad = m_remap_bad;
  walk.to_physical = [this](uint32_t r) { return ToPhysical(r); };
  m_map.Build(walk, "Not enough blocks in partition %d on DUT%d \n");
}

BadBlockMgr* BBMgr_QX410_Broadcom::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_QX410_Broadcom>(p);
}

BB_SCHEME_REGISTER(0x56, "BroadCom XOR Remapping", kFile, &BBMgr_QX410_Broadcom::Construct);
