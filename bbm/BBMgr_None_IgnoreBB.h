// "None_IgnoreBB": logical block n is physical block n, as with "None", but the pages of a block
// that is bad on a socket are not programmed on that socket. A per-DUT map (one host buffer of
// one word per device block) holds b for a good block b and 0 for a bad one.
#pragma once

#include "bbm/BBMgr_None.h"

class BBMgr_None_IgnoreBB : public BBMgr_None {
 public:
  BBMgr_None_IgnoreBB(BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_None_IgnoreBB() override;

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;                                                  // slot 7
  void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) override;  // slot 8
  bool BadBlocksReadNotify() override;                                                            // slot 12

  uint32_t* m_blk_map_p[MAX_SOCKET_NUM];

 private:
  // Every entry b = b.
  void MapsToIdentity();
  // True when the map of DUT `dut` marks block `blk` (not block 0) bad.
  bool MappedBad(int dut, uint32_t blk) const;
};
