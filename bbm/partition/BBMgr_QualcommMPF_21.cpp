/*
 * Places an image of a configurable number of partitions that sits behind a data offset.
 * Initialize turns the offset into whole blocks, reads the table and selects the blocks that carry
 * data; after each scan that is not stopped, MapBlocks builds the maps with the same offset as its
 * shift, and BlockNumTranslate looks blocks up there. The variant, held by reference, picks the
 * rules of the walk and the mark descriptor.
 */
#include "bbm/partition/BBMgr_QualcommMPF_21.h"

#include <vector>

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QualcommMPF_21";
constexpr int kSectSelProgram = 1;
}  // namespace

const BBMgr_QualcommMPF_21::Variant BBMgr_QualcommMPF_21::kVariant = {
    .dtor_text = "BBMgr_QualcommMPF_21: dtor\n",
    .file = kFile,
    .vastrel = false,
};

BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21(const Variant& v, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_variant(v), m_map(*this, v.file) {}

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() {
  fc_printf("%s", m_variant.dtor_text);
}

void BBMgr_QualcommMPF_21::Initialize() {
  const char* file = m_variant.file;
  BadBlockMgr::Initialize();
  SFValueGetPrivate("QMP Max Partitions", &m_max_partitions, __LINE__, file);
  if (m_max_partitions == 0)
    Raise(EXC_PARAMETER, __LINE__, file, "Image Error: Number of Partitions set to 0.");
  // Tested before Resize, so the setting cannot ask for a table with more entries than the device
  // has blocks.
  if (m_max_partitions > m_dev_blocks)
    Raise(EXC_PARAMETER, __LINE__, file, "Image Error: Number of Partitions exceeds device blocks.");
  SFValueGetPrivate("QMP Data Offset", &m_data_offset, __LINE__, file);
  m_map.Resize(m_max_partitions);

  // Counted in words with the spare area included, as the offset is. With 64 pages of 2048 + 64
  // words a block is 135,168 words, so an offset of 270,336 gives 2 blocks, while 270,337 is
  // refused.
  const uint64_t block_words = uint64_t{m_pages_per_blk} * (m_page_size + m_spare_size);
  if (block_words == 0 || m_data_offset % block_words != 0)
    Raise(EXC_PARAMETER, __LINE__, file, "This algorithm only supports data beginning at a block offset.");
  m_offset_blocks = static_cast<uint32_t>(m_data_offset / block_words);
  for (uint32_t b = 0; b < m_offset_blocks && b < m_dev_blocks; ++b)
    m_flashapi_p->SectorSelSet(kSectSelProgram, b, false);

  m_map.ReadTable({"QMP Partition %d Start", "QMP Partition %d End", "QMP Partition %d Length", 0, true});

  // The blocks that keep data: each used partition's Length blocks from Start + offset.
  std::vector<uint8_t> keep(m_dev_blocks, 0);
  for (uint32_t j = 0; j < m_max_partitions; ++j) {
    if (!IsPartitionUsed(j)) continue;
    // With an offset of 2, Start 10 and Length 9 keep blocks 12 to 20; last is 21. The inner loop
    // also stops at the device end, which keeps the index inside the vector.
    const uint64_t first = uint64_t{m_map.m_part_start[j]} + m_offset_blocks;
    const uint64_t last = first + m_map.m_part_length[j];  // one past
    for (uint64_t b = first; b < last && b < m_dev_blocks; ++b) keep[b] = 1;
  }
  for (uint32_t b = 0; b < m_dev_blocks; ++b) {
    if (keep[b] == 0 || b < m_offset_blocks) m_flashapi_p->SectorSelSet(kSectSelProgram, b, false);
  }
  m_flashapi_p->SectorSelApply();

  m_map.AllocateMaps();
  BBMarkBuildQmp21(m_bbmark_desc, *this, m_variant.vastrel, file);
}

void BBMgr_QualcommMPF_21::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_QualcommMPF_21::NumBlocksProgGet() {
  return m_dev_blocks;
}

bool BBMgr_QualcommMPF_21::BadBlocksReadNotify() {
  const bool stop = BadBlockMgr::BadBlocksReadNotify();
  // When the base asks to stop, the maps are not rebuilt from this scan.
  if (!stop) MapBlocks();
  return stop;
}

void BBMgr_QualcommMPF_21::MapBlocks() {
  BBMgr_PartitionMap::Walk walk;
  // The shift takes the offset out again: with an offset of 2, logical block 12 has physical block
  // 10 as its first candidate.
  walk.shift = m_offset_blocks;
  if (m_variant.vastrel) {
    // Partition 0 one to one, an unsigned count test, every listed bad block passed over, block 7.
    walk.count_test = BBMgr_PartitionMap::COUNT_TEST_E::UNSIGNED;
    walk.any_bad = true;
    walk.first_one_to_one = true;
    walk.required_good = 7;
    walk.required_good_text = "Block#7 is bad on DUT%d \n";
  } else {
    // Signed, a Length of 10 in a Size of 9 leaves -1 spare blocks, which even a socket without
    // bad blocks exceeds; unsigned, the same difference would be 4,294,967,295.
    walk.count_test = BBMgr_PartitionMap::COUNT_TEST_E::SIGNED;
  }
  m_map.Build(walk, "Not enough blocks in partition %d on DUT%d \n");
}

bool BBMgr_QualcommMPF_21::HasSpecialBBmark() {
  return true;
}

uint16_t* BBMgr_QualcommMPF_21::GetSpecialBBmark() {
  // The codes are built in Initialize, so it has to run first.
  return m_bbmark_desc.Codes();
}

BadBlockMgr* BBMgr_QualcommMPF_21::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_QualcommMPF_21>(p);
}

BB_SCHEME_REGISTER(0x73, "Qualcomm Multiple Partition v2.1", kFile, &BBMgr_QualcommMPF_21::Construct);
