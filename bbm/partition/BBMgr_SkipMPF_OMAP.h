// "Skip with Partition style" (0x78): the SMP scheme on 16 partitions for a boot ROM that looks
// for its boot block in several blocks. Partition 1 keeps one spare block: its blocks Start..End-1
// are selected, its End deselected and its Length taken as Size - 1 (the setting is read but
// replaced), so two bad blocks in it fail the socket. Every data block of partition 1 receives a
// copy of image block 0, on every socket's good blocks; the rest of the image is placed as usual.
// Only the tails of partitions 2..N are deselected; the blocks outside every partition stay
// selected and, having no block in the maps, receive nothing. No descriptor. The selection is
// applied once.
//
// Image block 0 is copied into the host's work space on Initialize: a work space smaller than
// one block (pages per block x page bytes) raises 545 "Work Space not large enough, check
// Database !!!", an image that does not deliver a whole block raises 552 "ImageBufGet Failed".
#pragma once

#include <cstdint>

#include "bbm/partition/BBMgr_SmpFamily.h"

class BBMgr_SkipMPF_OMAP : public BBMgr_SmpFamily {
 public:
  template <typename... A>
  explicit BBMgr_SkipMPF_OMAP(A... a) : BBMgr_SmpFamily(kDesc, a...) {
    m_main_bytes = m_dev_word_size * m_page_size;
    m_spare_bytes = m_dev_word_size * m_spare_size;
    m_page_bytes = m_main_bytes + m_spare_bytes;
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7

  static const Desc kDesc;

  uint8_t* m_boot_copy_p = nullptr;  // the host's work space, holding image block 0
  uint32_t m_main_bytes = 0;
  uint32_t m_spare_bytes = 0;
  uint32_t m_page_bytes = 0;

 protected:
  void OnTableRead() override;
  void OnMapsAllocated() override;
};
