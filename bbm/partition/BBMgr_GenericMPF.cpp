/*
 * Programs a device as separate partitions, each with its own block map. Initialize reads the
 * partition table, selects for programming only the blocks that partition data covers, and
 * allocates the maps. BadBlocksReadNotify fills the maps once the bad blocks are known, and
 * BlockNumTranslate looks blocks up in them, so translation depends on both earlier steps. The
 * mapping itself is done by m_map, which works on this object.
 */
#include "bbm/partition/BBMgr_GenericMPF.h"

#include "bbm/BBSchemeRegistry.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GenericMPF";
constexpr const char* kHeaderFile = "..\\BBMgr_GenericMPF.h";

// This table and the two below hold 16 names each and are indexed by partition in Initialize, so
// kPartitions must not exceed 16.
constexpr const char* kStartNames[] = {
    "QMP Partition 1 Start",  "QMP Partition 2 Start",  "QMP Partition 3 Start",  "QMP Partition 4 Start",
    "QMP Partition 5 Start",  "QMP Partition 6 Start",  "QMP Partition 7 Start",  "QMP Partition 8 Start",
    "QMP Partition 9 Start",  "QMP Partition 10 Start", "QMP Partition 11 Start", "QMP Partition 12 Start",
    "QMP Partition 13 Start", "QMP Partition 14 Start", "QMP Partition 15 Start", "QMP Partition 16 Start"};
constexpr const char* kEndNames[] = {
    "QMP Partition 1 End",  "QMP Partition 2 End",  "QMP Partition 3 End",  "QMP Partition 4 End",
    "QMP Partition 5 End",  "QMP Partition 6 End",  "QMP Partition 7 End",  "QMP Partition 8 End",
    "QMP Partition 9 End",  "QMP Partition 10 End", "QMP Partition 11 End", "QMP Partition 12 End",
    "QMP Partition 13 End", "QMP Partition 14 End", "QMP Partition 15 End", "QMP Partition 16 End"};
constexpr const char* kLengthNames[] = {
    "QMP Partition 1 Length",  "QMP Partition 2 Length",  "QMP Partition 3 Length",
    "QMP Partition 4 Length",  "QMP Partition 5 Length",  "QMP Partition 6 Length",
    "QMP Partition 7 Length",  "QMP Partition 8 Length",  "QMP Partition 9 Length",
    "QMP Partition 10 Length", "QMP Partition 11 Length", "QMP Partition 12 Length",
    "QMP Partition 13 Length", "QMP Partition 14 Length", "QMP Partition 15 Length",
    "QMP Partition 16 Length"};

// The BBMARK_CODE_END entry closes the list, so further codes have to go before it.
constexpr BBMarkCode kCodesX8[] = {{0, BBMARK_CODE_LOW_ALL}, {5, BBMARK_CODE_LOW_ALL}, {6, BBMARK_CODE_END}};
constexpr BBMarkCode kCodesX16[] = {
    {0, BBMARK_CODE_WORD_ALL}, {5, BBMARK_CODE_WORD_ALL}, {6, BBMARK_CODE_END}};
constexpr BBMarkKind kMark = {BB_MARK_KIND_E::FIXED_CODES, 9, kCodesX8, kCodesX16};

const BBMgr_PartitionMap::Keys kKeys = {"QMP Partition %d Start", "QMP Partition %d End",
                                        "QMP Partition %d Length", 1, true};
}  // namespace

BBMgr_GenericMPF::BBMgr_GenericMPF(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_map(*this, kHeaderFile) {
  m_map.Resize(kPartitions);
}

BBMgr_GenericMPF::~BBMgr_GenericMPF() {
  fc_printf("BBMgr_GenericMPF: dtor\n");
  // The maps go with m_map, the descriptor with m_bbmark_desc.
}

void BBMgr_GenericMPF::Initialize() {
  // Calls BadBlockMgr directly and so passes over the Qualcomm base's own version;
  // BadBlocksReadNotify does the same.
  BadBlockMgr::Initialize();
  for (uint32_t j = 0; j < kPartitions; ++j) {
    m_part_start_names[j] = kStartNames[j];
    m_part_end_names[j] = kEndNames[j];
    m_part_length_names[j] = kLengthNames[j];
  }
  m_map.ReadTable(kKeys);

  // Everything is deselected first, so blocks outside the used partitions, and those behind a
  // partition's data, stay unprogrammed.
  for (uint32_t b = 0; b < m_dev_blocks; ++b) m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, b, false);
  for (uint32_t j = 0; j < kPartitions; ++j) {
    if (!IsPartitionUsed(j)) continue;
    const uint32_t start = m_part_start[j];
    // Added in 64 bits: with start 100 and length 0xFFFFFFFF a 32-bit sum would wrap to 99 and
    // pass the check below.
    const uint64_t data_end = uint64_t{start} + m_part_length[j];
    // The signed test refuses starts from 0x80000000 up. A start equal to the device's block count
    // passes here, but the next check then allows only length 0.
    if (static_cast<int32_t>(start) < 0 || start > m_dev_blocks)
      Raise(EXC_PARAMETER, __LINE__, kFile, "Partition Start Address is invalid value.");
    if (data_end > m_dev_blocks) Raise(EXC_PARAMETER, __LINE__, kFile, "Partition Length is invalid value.");
    for (uint64_t b = start; b < data_end; ++b)
      m_flashapi_p->SectorSelSet(SECT_SEL_PROGRAM, static_cast<uint32_t>(b), true);
  }
  m_flashapi_p->SectorSelApply();

  m_map.AllocateMaps();
  // m_bbmark_desc owns the codes and m_bbmark_desc_p only points at them, so GetSpecialBBmark has
  // to be called after this and its result must not outlive the object.
  BBMarkBuildKind(m_bbmark_desc, *this, kMark, kHeaderFile);
  m_bbmark_desc_p = m_bbmark_desc.Codes();
}

void BBMgr_GenericMPF::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_GenericMPF::NumBlocksProgGet() {
  // Counts the whole device whatever the image size; the selection made in Initialize decides
  // which of these blocks are programmed.
  return m_dev_blocks;
}

bool BBMgr_GenericMPF::BadBlocksReadNotify() {
  const bool stop = BadBlockMgr::BadBlocksReadNotify();
  // A stop from the base class leaves the maps as they were, so they must not be used for that
  // run.
  if (!stop) MapBlocks();
  return stop;
}

void BBMgr_GenericMPF::MapBlocks() {
  BBMgr_PartitionMap::Walk walk;
  // Build asks through this callback whether a physical block is taken; TableBlock as defined here
  // answers false for every block.
  walk.taken = [this](int d, uint32_t p) { return TableBlock(d, p); };
  m_map.Build(walk, "Not enough blocks in partition %d on DUT%d \n");
}

bool BBMgr_GenericMPF::TableBlock(int, uint32_t) const {
  return false;
}

bool BBMgr_GenericMPF::HasSpecialBBmark() {
  // The mark codes built in Initialize are announced only for page sizes up to 512, although they
  // are built for every size.
  return m_page_size <= 512;
}

uint16_t* BBMgr_GenericMPF::GetSpecialBBmark() {
  return m_bbmark_desc_p;
}

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_GenericMPF>(p);
}

BB_SCHEME_REGISTER(0x74, "Generic Multiple Partition", kFile, &BBMgr_GenericMPF::Construct);
