/*
 * Runs a partition-map scheme that is described by data. Initialize reads and checks the table and
 * prepares the selection and the maps, BadBlocksReadNotify fills the maps once a scan has
 * delivered the bad-block lists, and BlockNumTranslate answers from them. The descriptor is held
 * by reference, so it must outlive the object.
 */
#include "bbm/partition/BBMgr_QmpFamily.h"

BBMgr_QmpFamily::BBMgr_QmpFamily(const Desc& desc, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS), m_desc(desc), m_map(*this, desc.file) {
  m_map.Resize(desc.partitions);
}

BBMgr_QmpFamily::~BBMgr_QmpFamily() {
  fc_printf("%s", m_desc.dtor_text);
}

void BBMgr_QmpFamily::Initialize() {
  BadBlockMgr::Initialize();
  m_map.ReadTable(m_desc.keys);
  // The hook runs before the check and the deselection, so both work on the table as the member
  // leaves it.
  OnTableRead();
  m_map.CheckTable(m_desc.keys.first_number);
  m_map.DeselectGaps(m_desc.trace_gaps);
  m_map.AllocateMaps();

  const uint32_t main_bytes = m_dev_word_size * m_page_size;
  // Compared in bytes, not words: 2 bytes x 1,024 words passes as 2048.
  const bool size_ok = main_bytes == 512 || main_bytes == 2048 || main_bytes == 4096 ||
                       (main_bytes == 8192 && m_desc.page_check == PAGE_CHECK_E::QMP);
  if (m_desc.page_check != PAGE_CHECK_E::NONE && !size_ok) RaiseParam(__LINE__, "Page Size is not supported");

  BBMarkBuildKind(m_bbmark_desc, *this, m_desc.mark, m_desc.file);
}

void BBMgr_QmpFamily::BlockNumTranslate(uint32_t logical, uint32_t phys[4]) {
  m_map.Translate(logical, phys);
}

uint32_t BBMgr_QmpFamily::NumBlocksProgGet() {
  return m_dev_blocks;
}

uint32_t BBMgr_QmpFamily::NumBlocksReadGet() {
  return m_dev_blocks;
}

bool BBMgr_QmpFamily::BadBlocksReadNotify() {
  const bool stop = BadBlockMgr::BadBlocksReadNotify();
  if (!stop) MapBlocks();
  return stop;
}

void BBMgr_QmpFamily::MapBlocks() {
  m_map.Build(BBMgr_PartitionMap::Walk{}, m_desc.shortage);
}

bool BBMgr_QmpFamily::HasSpecialBBmark() {
  return m_desc.report_mark;
}

uint16_t* BBMgr_QmpFamily::GetSpecialBBmark() {
  return m_desc.report_mark ? m_bbmark_desc.Codes() : nullptr;
}
