// The NAND algorithm object: creation in the module's pool, construction from the device records,
// destruction, and the small operations that belong to the object itself.
#include "stdnand/StdNand.h"

#include <new>
#include <utility>

#include "hwapi/LM_Phapi.h"
#include "hwapi/ModuleError.h"
#include "platform/ose/ose.h"
#include "stdnand/StdNandInternal.h"

namespace {

using namespace stdnand_internal;

constexpr const char* kSrcFile = "stdnand/StdNand";

// Pins of the boards that drive one CE per socket, for the older parameter record.
constexpr uint32_t kDutCePinWE = 166;
constexpr uint32_t kDutCePinOE = 167;
constexpr uint32_t kDutCePinALE = 165;
constexpr uint32_t kDutCePinCLE = 164;
constexpr uint32_t kDutCePinSE = 169;

// The device that sits on an adapter whose SE line must be pin A9.
constexpr uint32_t kDevNumSEOnA9 = 54;

// Devices for which the board drives one CE per socket.
constexpr uint32_t kDutSpecificCEDevices[] = {54,  55,  81,  84,  85,  94,  132, 154, 170, 292, 301,  327,
                                              402, 426, 507, 646, 674, 698, 718, 734, 812, 899, 2125, 2174};

// DEVPARMS bits read at construction.
constexpr uint32_t kMarkPosExplicit = 0x8000;  // mark position: bits 0..14 are the mark offset
constexpr uint32_t kMarkPosOffsetMask = 0x7FFF;
constexpr uint32_t kFlagsBAddrOpt1 = 0x01;
constexpr uint32_t kFlagsBAddrOpt2 = 0x04;
constexpr uint32_t kFlagsCEraseByScheme = 0x01;

constexpr uint16_t kCompMaskUpperByte = 0xFF00;  // x8 devices: the upper byte of a bus word is not data

// Takes a pool block and builds the object in it. A refusal of the constructor (raised before any
// host exists) gives the block back and answers null; any other error gives it back and goes on.
template <typename... Args>
StdNand* CreateInPool(Args&&... args) {
  void* block = LM_Phapi::AlignedBufGet(sizeof(StdNand));
  if (block == nullptr) return nullptr;
  try {
    return new (block) StdNand(std::forward<Args>(args)...);
  } catch (const ModuleError& e) {
    LM_Phapi::AlignedBufFree(block);
    ose::dbgprintf("StdNand::CreateObj: construction refused, error %u: %s\n", static_cast<unsigned>(e.code),
                   e.text.c_str());
    return nullptr;
  } catch (...) {
    LM_Phapi::AlignedBufFree(block);
    throw;
  }
}

// Copies what the object keeps of the parameter record.
template <typename Params>
void CopyGeometry(StdNand& n, const Params* p) {
  if (p == nullptr) return;
  n.m_DevBlocks = p->dev_blocks;
  n.m_ImgBlocks = p->img_blocks;
  n.m_PagesPerBlk = p->pages_per_blk;
  n.m_BlkBadMax = p->blk_bad_max;
  n.m_BlkBadMaxDefault = p->blk_bad_max;
  n.m_MainWords = p->main_words;
  n.m_SpareWords = p->spare_words;
  n.m_AleStyle = p->ale_style;
  n.m_read_timeout = p->read_timeout;
  n.m_ResetTimeout = p->reset_timeout;
}

void CopyPins(StdNand& n, const StdNandParamsPins* p) {
  if (p == nullptr) return;
  n.m_pinWE = static_cast<PIN_NAME_E>(p->pin_we);
  n.m_pinOE = static_cast<PIN_NAME_E>(p->pin_oe);
  n.m_pinALE = static_cast<PIN_NAME_E>(p->pin_ale);
  n.m_pinCLE = static_cast<PIN_NAME_E>(p->pin_cle);
  n.m_pinCE = static_cast<PIN_NAME_E>(p->pin_ce);
  n.m_pinSE = static_cast<PIN_NAME_E>(p->pin_se);
  n.m_BBTypeSFName_p = p->bb_type_sf_name;
  n.m_SectorBase = p->sector_base;
  n.m_FpgaWaitStates = p->fpga_wait_states;
}

// The records are constant; the interface classes hand the pins and sectors out for reading only.
DEVPINS* PinsOf(const DEVPINS* pins) {
  return const_cast<DEVPINS*>(pins);
}
DEVSECTORS* SectorsOf(const DEVSECTORS* sects) {
  return const_cast<DEVSECTORS*>(sects);
}

}  // namespace

uint32_t GetNum512bPages(uint32_t n) {
  return n / 512 + (n % 512 != 0 ? 1 : 0);
}

uint8_t bDisable_HS = 0;

// ---- Creation ----

StdNand* StdNand::CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParams* params, bool use8BitBBMarking) {
  return CreateInPool(parms, pins, sects, params, use8BitBBMarking);
}

StdNand* StdNand::CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParamsPins* params, uint32_t dieAreaStart, uint32_t dieDataStart,
                            uint32_t dieAreaEnd, uint32_t dieDataEnd, uint32_t devUserMax,
                            bool use8BitBBMarking) {
  return CreateInPool(parms, pins, sects, params, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd,
                      devUserMax, use8BitBBMarking);
}

StdNand* StdNand::CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParamsPins* params, NAND_OTP_Info* otp, uint32_t dieAreaStart,
                            uint32_t dieDataStart, uint32_t dieAreaEnd, uint32_t dieDataEnd,
                            uint32_t devUserMax, bool use8BitBBMarking) {
  return CreateInPool(parms, pins, sects, params, otp, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd,
                      devUserMax, use8BitBBMarking);
}

StdNand* StdNand::CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                            uint32_t dieAreaStart, uint32_t dieDataStart, uint32_t dieAreaEnd,
                            uint32_t dieDataEnd, uint32_t devUserMax, bool use8BitBBMarking) {
  return CreateInPool(parms, pins, sects, params, otp, dies, dieAreaStart, dieDataStart, dieAreaEnd,
                      dieDataEnd, devUserMax, use8BitBBMarking);
}

StdNand* StdNand::CreateObj(const DEVPARMS* parms, const DEVPINS* pins, DEVSECTORGROUPS* groups,
                            const StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                            DEVPARMS_64* parms64, ALGO_TYPE_E type, uint64_t dieAreaStart,
                            uint64_t dieDataStart, uint64_t dieAreaEnd, uint64_t dieDataEnd,
                            uint64_t devUserMax, bool use8BitBBMarking) {
  return CreateInPool(parms, pins, groups, params, otp, dies, parms64, type, dieAreaStart, dieDataStart,
                      dieAreaEnd, dieDataEnd, devUserMax, use8BitBBMarking);
}

// ---- Construction ----

// The older record: no pins in it. Only boards with one CE per socket have fixed pins for it.
StdNand::StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                 const StdNandParams* params, bool use8BitBBMarking)
    : FlashAlg64(nullptr, PinsOf(pins), SectorsOf(sects)) {
  if (parms != nullptr) m_DevParmsCopy = *parms;
  m_DevParms_p = parms != nullptr ? &m_DevParmsCopy : nullptr;
  m_DataWidth = m_DevParmsCopy.data_width;
  CopyGeometry(*this, params);
  m_pinCE = PIN_CE;
  m_bUse8BitBadBlockMarking = use8BitBBMarking ? 1 : 0;
  CtorInit();
  if (m_bDutSpecificCE == 0)
    RaiseVia(m_FlashProgAPI_p, EXC_ALG_FAULT, __LINE__, kSrcFile,
             "Obsolete ctor used; please use Parameterset with Pins");
  m_pinWE = static_cast<PIN_NAME_E>(kDutCePinWE);
  m_pinOE = static_cast<PIN_NAME_E>(kDutCePinOE);
  m_pinALE = static_cast<PIN_NAME_E>(kDutCePinALE);
  m_pinCLE = static_cast<PIN_NAME_E>(kDutCePinCLE);
  m_pinSE = static_cast<PIN_NAME_E>(kDutCePinSE);
  if (m_DevParmsCopy.dev_num == kDevNumSEOnA9 && m_pinSE != kDutCePinSE)
    RaiseVia(m_FlashProgAPI_p, EXC_ALG_FAULT, __LINE__, kSrcFile, "m_pinSE must be A9 on adapter Q317");
}

StdNand::StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                 const StdNandParamsPins* params, uint32_t dieAreaStart, uint32_t dieDataStart,
                 uint32_t dieAreaEnd, uint32_t dieDataEnd, uint32_t devUserMax, bool use8BitBBMarking)
    : StdNand(parms, pins, sects, params, nullptr, nullptr, dieAreaStart, dieDataStart, dieAreaEnd,
              dieDataEnd, devUserMax, use8BitBBMarking) {}

StdNand::StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                 const StdNandParamsPins* params, NAND_OTP_Info* otp, uint32_t dieAreaStart,
                 uint32_t dieDataStart, uint32_t dieAreaEnd, uint32_t dieDataEnd, uint32_t devUserMax,
                 bool use8BitBBMarking)
    : StdNand(parms, pins, sects, params, otp, nullptr, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd,
              devUserMax, use8BitBBMarking) {}

StdNand::StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                 const StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                 uint32_t dieAreaStart, uint32_t dieDataStart, uint32_t dieAreaEnd, uint32_t dieDataEnd,
                 uint32_t devUserMax, bool use8BitBBMarking)
    : FlashAlg64(nullptr, PinsOf(pins), SectorsOf(sects)) {
  CtorFromParams(parms, params, otp, dies, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devUserMax,
                 use8BitBBMarking);
}

// The 64-bit description: the algorithm type comes from the caller, there is no sector table, and
// the Alg64 part keeps the sector groups and the 64-bit record.
StdNand::StdNand(const DEVPARMS* parms, const DEVPINS* pins, DEVSECTORGROUPS* groups,
                 const StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                 ALGO_TYPE_E type, uint64_t dieAreaStart, uint64_t dieDataStart, uint64_t dieAreaEnd,
                 uint64_t dieDataEnd, uint64_t devUserMax, bool use8BitBBMarking)
    : FlashAlg64(nullptr, PinsOf(pins), nullptr, groups, parms64) {
  m_AlgoType = type;
  CtorFromParams(parms, params, otp, dies, dieAreaStart, dieDataStart, dieAreaEnd, dieDataEnd, devUserMax,
                 use8BitBBMarking);
}

// What the constructors from a parameter record with pins share: the device record copied, the
// die areas, the OTP and die tables, the geometry and pins of the record, then CtorInit.
void StdNand::CtorFromParams(const DEVPARMS* parms, const StdNandParamsPins* params, NAND_OTP_Info* otp,
                             NandDieInfo* dies, uint64_t dieAreaStart, uint64_t dieDataStart,
                             uint64_t dieAreaEnd, uint64_t dieDataEnd, uint64_t devUserMax,
                             bool use8BitBBMarking) {
  if (parms != nullptr) m_DevParmsCopy = *parms;
  m_DevParms_p = parms != nullptr ? &m_DevParmsCopy : nullptr;
  m_DataWidth = m_DevParmsCopy.data_width;
  m_DieAreaStart = dieAreaStart;
  m_DieDataStart = dieDataStart;
  m_DieAreaEnd = dieAreaEnd;
  m_DieDataEnd = dieDataEnd;
  m_DevUserMax = devUserMax;
  m_OtpInfo_p = otp;
  m_DieInfo_p = dies;
  CopyGeometry(*this, params);
  CopyPins(*this, params);
  m_bUse8BitBadBlockMarking = use8BitBBMarking ? 1 : 0;
  CtorInit();
  if (m_DevParmsCopy.dev_num == kDevNumSEOnA9 && m_pinSE != kDutCePinSE)
    RaiseVia(m_FlashProgAPI_p, EXC_ALG_FAULT, __LINE__, kSrcFile, "m_pinSE must be A9 on adapter Q317");
}

void StdNand::CtorInit() {
  ose::dbgprintf("StdNand CtorInit\n");
  const DEVPARMS& d = m_DevParmsCopy;

  m_AlgoType |= ALGO_TYPE_POOL_FLAG;

  m_BBHandlingType = 0;
  m_bFill00InitialBB = 0;
  m_pPageFreeStatus = nullptr;
  m_pBlockLastFreeSpaceBgnPage = nullptr;
  m_BBMarkStyle = 0;
  m_BBDetection = 0;
  m_Unused3[0] = 0;
  m_Unused3[1] = 0;
  m_PreProgFlags_p = nullptr;
  m_OnChipEccState = 0xF0;
  m_bNoSafetyIDCheck = 0;

  // Where the factory mark sits in the spare area, and which bus bits a data compare ignores.
  const bool x8 = d.data_width == 8;
  if ((d.mark_pos & kMarkPosExplicit) != 0) {
    m_BadBlkmarkOffset = d.mark_pos & kMarkPosOffsetMask;
    m_DataCompMask = x8 ? kCompMaskUpperByte : 0;
  } else if (x8) {
    m_BadBlkmarkOffset = 5;
    m_DataCompMask = kCompMaskUpperByte;
  } else if (m_bUse8BitBadBlockMarking != 0) {
    m_BadBlkmarkOffset = 2;
    m_DataCompMask = 0;
  } else {
    m_BadBlkmarkOffset = 0;
    m_DataCompMask = 0;
  }
  m_BadBlkmarkOffsetDefault = m_BadBlkmarkOffset;

  m_bAddrOpt1 = (d.flags_b & kFlagsBAddrOpt1) != 0 ? 1 : 0;
  m_bAddrOpt2 = (d.flags_b & kFlagsBAddrOpt2) != 0 ? 1 : 0;

  m_bDutSpecificCE = 0;
  for (uint32_t n : kDutSpecificCEDevices) {
    if (d.dev_num == n) m_bDutSpecificCE = 1;
  }

  m_PrimaryBadBlockInfo_p = nullptr;
  m_SecondaryBadBlockInfo_p = nullptr;
  m_ErrBitsAllowed = 0;
  m_ErrBitsAllowedCfg = 0;
  for (int i = 0; i < 4; ++i) {
    m_NewBadCnt_p[i] = 0;
    m_NewBadList_p[i] = nullptr;
  }

  m_PageWords = m_MainWords + m_SpareWords;
  m_PageBytes = m_PageWords * (d.data_width / 8u);
  m_bAddNewBadOnRescan = 0;
  m_BadBlockSnapshot_p = nullptr;
  m_uSdelayBusyPoll = 0;
  m_ExtraIDCount = 0;
}

// ---- Destruction ----

StdNand::~StdNand() {
  ose::dbgprintf("StdNand dtor\n");
  // Pool blocks go back newest first: the scheme was built after the bus layer. Nothing may
  // escape a destructor; a failure is written to the debug channel.
  if (m_bb_mgr_p != nullptr) {
    BadBlockMgr* scheme = m_bb_mgr_p;
    m_bb_mgr_p = nullptr;
    m_bSchemeReady = 0;
    try {
      scheme->DeleteObj();
    } catch (...) {
      ose::dbgprintf("StdNand dtor: the scheme could not be released\n");
    }
  }
  if (m_nand_hw_p != nullptr) {
    NANDHardwareAPI* hw = m_nand_hw_p;
    m_nand_hw_p = nullptr;
    try {
      NANDHardwareAPI::DeleteObj(hw);
    } catch (...) {
      ose::dbgprintf("StdNand dtor: the bus layer could not be released\n");
    }
  }

  FlashProgAPI* host = m_FlashProgAPI_p;
  auto release = [host](uint8_t*& p) noexcept {
    if (p == nullptr) return;
    void* buffer = p;
    p = nullptr;
    if (host == nullptr) return;
    try {
      host->MemBufFree(buffer);
    } catch (...) {
      ose::dbgprintf("StdNand dtor: a host buffer could not be released\n");
    }
  };
  release(m_PrimaryBadBlockInfo_p);
  release(m_SecondaryBadBlockInfo_p);
  release(m_PageBuf_p);
  m_OtpInfo_p = nullptr;
  // The power-up snapshot, when the object goes without a power-down.
  delete[] m_BadBlockSnapshot_p;
  m_BadBlockSnapshot_p = nullptr;
  for (int i = 0; i < 4; ++i) {
    m_NewBadCnt_p[i] = 0;
    m_NewBadList_p[i] = nullptr;
  }
  release(m_pPageFreeStatus);
  release(m_pBlockLastFreeSpaceBgnPage);
  release(m_PreProgFlags_p);
}

// ---- Operations of the object ----

// The low 16 bits: the pool flag never shows.
AlgorithmTypes::ALGO_TYPE_E StdNand::AlgoTypeGet() {
  return static_cast<ALGO_TYPE_E>(m_AlgoType & 0xFFFFu);
}

bool StdNand::IsSupported(ALG_SUPPORT_QUERY_E query, void** out) {
  if (out != nullptr) *out = nullptr;
  switch (query) {
    case ALG_SUPPORT_IMAGE_PAGING:
      return true;
    case ALG_SUPPORT_HS:
      if (m_nand_hw_p == nullptr) RaiseVia(m_FlashProgAPI_p, EXC_ALG_FAULT, __LINE__, kSrcFile, nullptr);
      return m_nand_hw_p->IsHSSupported() && bDisable_HS == 0;
  }
  return false;
}

uint32_t StdNand::Erase() {
  SwitchToDie(0, nullptr);
  const bool byScheme = (m_DevParmsCopy.flags_c & kFlagsCEraseByScheme) != 0 ||
                        (m_bb_mgr_p != nullptr && m_bb_mgr_p->NeedBBMStyleErase());
  return byScheme ? EraseUsingBBM() : EraseFullDevice();
}

uint32_t StdNand::Protect() {
  ose::dbgprintf("StdNand::Protect()\n");
  SwitchToDie(0, nullptr);
  return 0;
}

uint32_t StdNand::VerifySecProt() {
  SwitchToDie(0, nullptr);
  return 0;
}

uint32_t StdNand::ReadSecProt() {
  SwitchToDie(0, nullptr);
  return 0;
}
