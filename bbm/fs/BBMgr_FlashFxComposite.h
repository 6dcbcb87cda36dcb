// The base of the schemes that split the device between a front scheme and a FlashFX 4.1 area:
// both are registered schemes, built by id through the registry into the pool when the composite
// is initialised, owned by it and deleted newest first. Composite blocks below the front end go
// to the front scheme (which sees the whole device); blocks from the FlashFX start F up to N - T go
// to "Datalight FlashFX Pro 4.1" (id 0xD2) as its blocks 0, 1, ..., and its answers are moved up by
// F. X = F + the FlashFX scheme's block count is one past its two map copies; the map copies'
// page 0 carries FF FF 8A 0C 13 0F BB BB in spare bytes 0..7, as the file system's loader expects
// them. The members give the front scheme, F, T, and a data offset O that the front part keeps
// in front of the FlashFX area's image blocks.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_FlashFxComposite : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  ~BBMgr_FlashFxComposite() override;

  // A registered scheme built by id with the given construction record.
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p, int id);
  using BadBlockMgr::Construct;

  void Initialize() override;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;
  uint32_t NumBlocksProgGet() override;
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;
  void PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& buf, ImagePageInfo& ipi) override;
  int ReportBadBlock(uint16_t dut_mask, uint32_t blk) override;
  void NewDevicesNotify() override;
  bool BadBlocksReadNotify() override;
  int QueryExpOnChipECCState(int blk) override;

  static constexpr int kFlashFxId = 0xd2;

  BadBlockMgr* m_front_p = nullptr;
  BadBlockMgr* m_fx_p = nullptr;
  uint32_t m_fx_start = 0;  // F
  uint32_t m_tail = 0;      // T: blocks at the device end kept for the front scheme
  uint32_t m_offset = 0;    // O: data-offset blocks of the front part

 protected:
  virtual const char* FileName() const = 0;
  virtual const char* ClassName() const = 0;
  virtual int FrontId() const = 0;
  virtual const char* FrontMissingText() const = 0;
  // Reads F, T and O and checks that the FlashFX area lies on the device (553 otherwise).
  virtual void ReadSettings() = 0;
  // A sub-scheme for `dev` device and `img` image blocks with this scheme's geometry and host.
  BadBlockMgr* Build(int id, uint32_t dev, uint32_t img);
  uint32_t FlashFxEnd() const { return m_fx_p->NumBlocksProgGet() + m_fx_start; }  // X
  uint32_t FrontEnd() const { return m_fx_start + m_offset; }
};
