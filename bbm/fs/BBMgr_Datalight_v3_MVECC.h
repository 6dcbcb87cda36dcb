// "FlashFX Pro 3.0 with MarvelECC" (id 0x8E): the FlashFX 3.0 map page (same fields, same
// reserve R = N x 24 / 1024) for a controller that checks the Monahans-family 6-byte code on every
// page: each 512-byte chunk m of the map copies carries ECC_Monahans_6BYTE at spare bytes
// 40 + 6m .. 45 + 6m (16-bit devices: the bytes of each pair exchanged, ecc[1], ecc[0], ...).
// Pages whose spare area cannot hold those codes are refused (553).
//
// The map follows the reserve from the top: bad blocks at the top are entered as bad, the first
// two adjacent good blocks below them hold the copies (copy 0 the lower), and the replacements
// are counted down from the block below the copies, skipping bad blocks. Unlike the 3.0 scheme,
// no replacement lies above the copies. Every bad reserve block is entered as bad, also those
// below the last replacement, so the file system never takes one as free. A socket whose reserve
// runs out, or has no two adjacent good blocks, is failed alone and gets no copies.
#pragma once

#include "bbm/fs/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v3MVECC : public BBMgrDatalight_v3 {
 public:
  using BBMgrDatalight_v3::BBMgrDatalight_v3;
  ~BBMgrDatalight_v3MVECC() override;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  void Initialize() override;
  bool BMPBufferGenerate() override;
  uint32_t BlockMapGenerate(int dut, uint32_t* map, bool fromEnd) override;

  static constexpr uint32_t kEccAt = 40;

 protected:
  const char* FileName() const override;
};
