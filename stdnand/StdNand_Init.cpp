// Initialize: the host buffers and registers, the NAND bus layer, the algorithm's settings, the
// bad-block scheme, the die table and the Hyper-Stream decision; and the bus parameters handed to
// the FPGA state machine.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hwapi/LM_Phapi.h"
#include "platform/ose/ose.h"
#include "stdnand/StdNand.h"
#include "stdnand/StdNandInternal.h"

namespace {

using namespace stdnand_internal;

constexpr const char* kSrcFile = "stdnand/StdNand_Init";

// The mark descriptor's initial codes: the whole spare word 0 with OR, then the end code.
constexpr uint16_t kBBmark16SmallPageInitial[kBBmark16SmallPageCodes] = {2, 0, 0, 0, 0, 0, 15};
// The end code closes the mark descriptor: the recoding loop in Initialize stops at it, so a
// rebuilt descriptor must keep exactly one at kCodeEndIndex, behind the slots that may hold a mark
// code.
constexpr uint16_t kCodeEnd = 15;
constexpr uint32_t kCodeEndIndex = kBBmark16SmallPageCodes - 1;  // where a rebuilt descriptor ends

// Devices with fewer main words per page than this are small-page devices.
constexpr uint32_t kLargePageMainWords = 1024;

// DEVPARMS flag bits read here.
constexpr uint32_t kFlagsATwoByteRead = 0x01 | 0x10;
constexpr uint32_t kFlagsAReadyBitShifted = 0x800000;
constexpr uint32_t kFlagsCForceStdMode = 0x04;
constexpr uint32_t kFlagsCMarkZeroIsBad = 0x80;

constexpr uint16_t kDefaultReadyBit = 0x40;
constexpr uint32_t kMaxExtraIDs = 10;
// The two limits form tiers that Initialize applies to "Error bits allowed in one page": up to 14
// works with any hardware layer, 15 to 254 needs bit-error records, and above 254 needs per-sector
// counting as well.
constexpr uint32_t kBitErrLimitPlain = 14;     // without bit-error records
constexpr uint32_t kBitErrLimitRecords = 254;  // without per-sector counting
constexpr uint32_t kPreProgFlagsExtra = 5;

// Bits 8 to 11 of flags_c hold the die count less one, so zero means a single die and the result
// lies between 1 and 16. A flags_c of 0x0100 gives 2 dies.
uint32_t DieCount(const DEVPARMS& d) {
  return ((d.flags_c >> 8) & 0xFu) + 1;
}

// The compare code of a mark word under the mark mask: whole word, low byte or high byte.
uint16_t RechooseCode(uint16_t code, uint16_t mask) {
  // Codes come in pairs, the odd one for AND and the even one above it for OR. Anything outside 1
  // to 6, such as the zero of an unused word or the end code 15, goes back unchanged, so a caller
  // may pass every slot of a descriptor.
  const bool orCode = code == 2 || code == 4 || code == 6;
  const bool andCode = code == 1 || code == 3 || code == 5;
  if (!orCode && !andCode) return code;
  uint16_t base;
  // The mask picks the pair and the old code only decides which half of it is used. Code 2 under
  // mask 0xFF00 gets base 3 and becomes 4, while code 1 becomes 3. With a mask other than these
  // three the code stays as it was.
  switch (mask) {
    case 0x0000:
      base = 1;
      break;
    case 0xFF00:
      base = 3;
      break;
    case 0x00FF:
      base = 5;
      break;
    default:
      return code;
  }
  return static_cast<uint16_t>(orCode ? base + 1 : base);
}

}  // namespace

// This table is writable and outlives a single StdNand object. Initialize therefore copies the
// constant codes back before it applies the mark position and mask settings; without that, a
// position set for one job would still be in force in the next.
uint16_t default_BBmark_16bitsmallpage[kBBmark16SmallPageCodes] = {2, 0, 0, 0, 0, 0, 15};

// Puts back the state that is not tied to one object: the fast-path veto, the mark pages and the
// mark descriptor, so one test does not see what another left behind.
void StdNand::ResetStaticsForTests() {
  bDisable_HS = 0;
  ResetBBMarkPagesForTests();
  std::memcpy(default_BBmark_16bitsmallpage, kBBmark16SmallPageInitial, sizeof default_BBmark_16bitsmallpage);
}

// Describes the device to the state machine from the object's members. The busy-poll delay must be
// worked out before this is called, as it is copied here. The memset leaves fields that are not
// assigned below at zero.
void StdNand::InitAPIParams(NAND_API_PARMS* p) {
  std::memset(p, 0, sizeof *p);
  p->PageSize = m_MainWords + m_SpareWords;
  // The number of address bytes does not rise with the style number: style 3 takes 5 bytes but
  // style 4 takes 4. A new style needs its own case, since an unlisted one raises an error instead
  // of falling back to a default.
  switch (m_AleStyle) {
    case 0:
      p->NumAddrBytes = 3;
      break;
    case 1:
    case 2:
    case 4:
      p->NumAddrBytes = 4;
      break;
    case 3:
    case 5:
    case 6:
    case 7:
      p->NumAddrBytes = 5;
      break;
    default:
      RaiseVia(m_FlashProgAPI_p, EXC_ALG_FAULT, __LINE__, kSrcFile, "m_AleStyle invalid");
  }
  p->DataWidth = m_DataWidth;
  p->WaitStates = m_FpgaWaitStates;
  // Either of the two flag bits is enough to select the two-byte read command.
  p->TwoByteReadCmd = (m_DevParmsCopy.flags_a & kFlagsATwoByteRead) != 0 ? 1 : 0;
  p->BusyPollDelay = m_uSdelayBusyPoll;
}

// The order of the steps matters: settings are read before the hardware parameters and the scheme
// that use them, and the Hyper-Stream decision comes after the scheme can answer. Buffers, the
// hardware object and the scheme are created only when their pointer is null, so a repeated call
// keeps them but reads the settings again. The code relies on RaiseVia not returning, as the lines
// after a failed check use the pointer or value that was checked.
void StdNand::Initialize() {
  FlashProgAPI* host = m_FlashProgAPI_p;
  // Everything below asks the host: without one there is nothing to initialise.
  if (host == nullptr) RaiseVia(nullptr, EXC_PARAMETER, __LINE__, kSrcFile, "Initialization failed");
  const DEVPARMS& dev = m_DevParmsCopy;
  uint32_t value = 0;
  // All lookups share one variable, cleared before each query. Test the answer first and use
  // `value` before the next call, because that call overwrites it. A setting the host does not
  // know returns false, which leaves the default chosen by the caller in place.
  auto setting = [host, &value](const char* name) {
    value = 0;
    return host->SFValueGet(name, &value);
  };

  ose::dbgprintf("*******StdNand was built at %s*******************\n", __TIME__);

  // Every job decides the fast path anew and starts from the unchanged mark descriptor.
  bDisable_HS = 0;
  std::memcpy(default_BBmark_16bitsmallpage, kBBmark16SmallPageInitial, sizeof default_BBmark_16bitsmallpage);

  // One byte is requested per device block, here and for the secondary table below.
  if (m_PrimaryBadBlockInfo_p == nullptr) {
    m_PrimaryBadBlockInfo_p = static_cast<uint8_t*>(host->MemBufGet(m_DevBlocks));
    if (m_PrimaryBadBlockInfo_p == nullptr)
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "No enough memory m_PrimaryBadBlockInfo_p");
  }
  if (m_SecondaryBadBlockInfo_p == nullptr) {
    m_SecondaryBadBlockInfo_p = static_cast<uint8_t*>(host->MemBufGet(m_DevBlocks));
    if (m_SecondaryBadBlockInfo_p == nullptr)
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "No enough memory m_SecondaryBadBlockInfo_p");
  }

  QVAlgorithm::Initialize();

  if (m_nand_hw_p == nullptr) m_nand_hw_p = NANDHardwareAPI::CreateObj();
  if (m_nand_hw_p->Initialize(host, m_bDutSpecificCE != 0) != 0)
    RaiseVia(host, EXC_ALG_FAULT, __LINE__, kSrcFile, "NandAPI initialize failed");

  // Bad-block limits and the mark's place and mask.
  const bool smallPageX16 = m_DataWidth == 16 && m_MainWords < kLargePageMainWords;
  // A limit that is not below the number of device blocks is ignored without a message and the
  // default stays. The mark position below is treated the same way when it lies outside the spare
  // area.
  m_BlkBadMax = m_BlkBadMaxDefault;
  if (setting("BB: max allowed") && value < m_DevBlocks) m_BlkBadMax = value;
  m_BadBlkmarkOffset = m_BadBlkmarkOffsetDefault;
  if (setting("BB: mark position") && value < m_SpareWords) {
    m_BadBlkmarkOffset = value;
    if (smallPageX16) {
      // The descriptor holds one code per spare word up to its end code: a position at or past
      // the end code would write outside it.
      if (value >= kCodeEndIndex) {
        char text[64];
        std::snprintf(text, sizeof text, "Unexpected setting for %s", "BB: mark position");
        RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, text);
      }
      // The descriptor is rebuilt with a single OR code at the chosen spare word. Position 3 gives
      // 2 at index 3, zeros in the other slots and the end code in the last one. The default mark
      // at word 0 disappears unless the position is 0.
      for (uint32_t i = 0; i < kBBmark16SmallPageCodes; ++i) default_BBmark_16bitsmallpage[i] = 0;
      default_BBmark_16bitsmallpage[kCodeEndIndex] = kCodeEnd;
      default_BBmark_16bitsmallpage[value] = 2;
    }
  }
  m_BBMarkCompMask = m_DataCompMask;
  // The setting counts only on a bus wider than 8 bits that does not use 8-bit marking; 0xFFFF is
  // treated like no setting. In those cases the mark is compared under the ordinary data mask.
  if (setting("BB: mark mask") && value != 0xFFFF && m_DataWidth > 8 && m_bUse8BitBadBlockMarking == 0) {
    m_BBMarkCompMask = static_cast<uint16_t>(value);
    if (smallPageX16) {
      // This has to follow the position step, since it recodes whatever mark code that step
      // placed. With mask 0xFF00 the OR code 2 becomes 4, and the zeros before the end code stay
      // zero.
      for (uint32_t i = 0; i < kBBmark16SmallPageCodes && default_BBmark_16bitsmallpage[i] != kCodeEnd; ++i)
        default_BBmark_16bitsmallpage[i] = RechooseCode(default_BBmark_16bitsmallpage[i], m_BBMarkCompMask);
    }
  }
  ose::dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n",
                 static_cast<int>(m_BlkBadMax), static_cast<int>(m_BadBlkmarkOffset),
                 static_cast<unsigned>(m_BBMarkCompMask));

  // Delay before each ready poll: 50 x 2^n - 50 microseconds.
  const uint32_t n = (dev.flags_b >> 8) & 0xFu;
  // The exponent comes from bits 8 to 11 of flags_b. Zero gives no delay, 3 gives 350 microseconds
  // and the largest value, 15, gives 1638350, which still fits in 32 bits.
  m_uSdelayBusyPoll = 50u * (1u << n) - 50u;
  ose::dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", static_cast<int>(m_uSdelayBusyPoll));

  if (m_nand_hw_p->SpeedUpInstalled()) {
    NAND_API_PARMS parms;
    InitAPIParams(&parms);
    m_nand_hw_p->SetFPGADefaults();
    m_nand_hw_p->SM_InitNandParameters(&parms);
  }
  m_nand_hw_p->InitPins(m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);

  // The bad-block scheme, built once through the registry.
  m_bSchemeReady = 0;
  BadBlockMgr::GetAllBBSchemes();
  // A scheme that already exists is kept and only initialised again below; the parameters gathered
  // here reach a newly constructed one.
  if (m_bb_mgr_p == nullptr) {
    BadBlockMgr::BB_SCHEME_PARAMS params = {};
    params.dev_blocks = m_DevBlocks;
    params.img_blocks = m_ImgBlocks;
    params.pages_per_blk = m_PagesPerBlk;
    params.blk_bad_max = m_BlkBadMax;
    params.main_words = m_MainWords;
    params.spare_words = m_SpareWords;
    params.flashapi_p = host;
    params.data_width = m_DataWidth;
    params.extra1 = static_cast<uint32_t>(m_DieAreaStart);
    params.extra2 = static_cast<uint32_t>(m_DieDataStart);
    params.extra3 = static_cast<uint32_t>(m_DieAreaEnd);
    params.extra4 = static_cast<uint32_t>(m_DieDataEnd);
    params.extra5 = static_cast<uint32_t>(m_DevUserMax);
    m_bb_mgr_p = BadBlockMgr::Construct(&params, m_BBTypeSFName_p);
  }
  if (m_bb_mgr_p != nullptr) {
    // A non-zero offset from the scheme overrides both the device default and the "BB: mark
    // position" setting; zero means the scheme has no wish of its own. Only the low byte is taken.
    const uint32_t offset = m_bb_mgr_p->GetBadBlockMarkOffset();
    if (offset != 0) m_BadBlkmarkOffset = offset & 0xFFu;
    m_bb_mgr_p->Initialize();
    m_bb_mgr_p->NewImageDataNotify();
    // PV_HS refuses to run while this flag is zero, so it is raised only after the scheme has been
    // initialised and told of the new image data.
    m_bSchemeReady = 1;
  }
  if (m_bSchemeReady == 0) RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "Initialization failed");
  BadBlockMgr* scheme = m_bb_mgr_p;

  m_bCheckBBMarkInDataFile = 1;
  // The check is on by default, and only an explicit 0 turns it off; a missing setting leaves it
  // on.
  if (setting("Check BB Marker In DataFile") && value == 0) m_bCheckBBMarkInDataFile = 0;

  m_ErrBitsAllowed = 0;
  m_ErrBitsAllowedCfg = 0;
  if (setting("Error bits allowed in one page")) {
    m_ErrBitsAllowed = value;
    m_ErrBitsAllowedCfg = value;
    EvtLogf(host, "Error bits allowed in one page=%d", static_cast<int>(value));
    // A value of 100 is refused here unless the hardware layer keeps bit-error records. A value of
    // 300 must pass this test and also find a non-zero per-sector allowance below.
    if (value > kBitErrLimitPlain && !m_nand_hw_p->HasBitErrRecords())
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "Error bits allowed per page exceeds maximum of 14");
    if (value > kBitErrLimitRecords) {
      if (m_nand_hw_p->ErrBitsAllowedPerSectorGet() == 0)
        RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile,
                 "Error bits allowed per page exceeds maximum of 254");
      host->EvtLogPost("We don't check SF <Error bits allowed in one page>");
    }
  }

  m_bForceOTPBlankCheck = 0;
  if (setting("Force OTP Blank Check") && value != 0) {
    m_bForceOTPBlankCheck = 1;
    ose::dbgprintf("Force OTP Blank Check Enabled \n");
  }

  m_BBHandlingType = 1;
  if (setting("Bad block handling type")) m_BBHandlingType = value;
  // Erasing bad blocks is allowed only when the handling type is explicitly 0. Without the setting
  // the type is 1 and bad blocks stay protected.
  m_bEraseBadBlocksAllowed = m_BBHandlingType == 0 ? 1 : 0;
  if (m_bEraseBadBlocksAllowed != 0)
    ose::dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");

  m_bFill00InitialBB = 0;
  if (setting("Fill00 to Initial BB") && value != 0) {
    if (host->JobTypeGet() != 1)
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile,
               "\"Fill00 to Initial BB\" can only be used in Program Job");
    m_bFill00InitialBB = 1;
    ose::dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
  }

  // The four data registers are looked up by counting on from the first DUT's identifier, so the
  // host's identifiers for them must stay consecutive.
  for (int i = 0; i < 4; ++i) m_DutDataReg_p[i] = host->ResourceAddrGet(HOST_RES_DUT1_DATA + i);
  m_ReadyBitMask = kDefaultReadyBit;
  if ((dev.flags_a & kFlagsAReadyBitShifted) != 0) {
    // Bits 20 to 22 of flags_a give the bit's position, and bit 23 says that they count. With
    // flags_a at 0xD00000 the position is 5 and the mask 0x20, in place of the default 0x40.
    m_ReadyBitMask = static_cast<uint16_t>(1u << ((dev.flags_a >> 20) & 0x7u));
    ose::dbgprintf("Ready Bit status is 0x%X\n", static_cast<unsigned>(m_ReadyBitMask));
  }

  m_bVerifyAfterProg = 0;
  if (setting("Verify After Programming")) {
    EvtLogf(host, "%s=%d", "Verify After Programming", static_cast<int>(value));
    if (value > 1) {
      char text[64];
      std::snprintf(text, sizeof text, "Unexpected setting for %s", "Verify After Programming");
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, text);
    }
    // Only 0 and 1 get this far. With 1, PV_HS turns on interleaved verify while programming and
    // skips the separate verify pass of a combined program-and-verify operation.
    m_bVerifyAfterProg = static_cast<uint8_t>(value);
  }
  m_VerifyStep = 1;
  if (setting("Verify Level")) {
    EvtLogf(host, "%s=%d", "Verify Level", static_cast<int>(value));
    // The level is a percentage and the step is 100 divided by it, so 25 gives 4 and 10 gives 10.
    // Other percentages are refused, not rounded.
    switch (value) {
      case 10:
        m_VerifyStep = 10;
        break;
      case 25:
        m_VerifyStep = 4;
        break;
      case 50:
        m_VerifyStep = 2;
        break;
      case 100:
        m_VerifyStep = 1;
        break;
      default: {
        char text[64];
        std::snprintf(text, sizeof text, "Unexpected setting for %s", "Verify Level");
        RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, text);
      }
    }
  }

  if (m_PageBuf_p == nullptr) {
    m_PageBuf_p = static_cast<uint8_t*>(host->MemBufGet(m_PageBytes));
    if (m_PageBuf_p == nullptr)
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "No enough memory m_PageBuf_p");
  }
  // The buffer is refilled on every call, also when it is kept from an earlier one.
  std::memset(m_PageBuf_p, 0xFF, m_PageBytes);

  // Free-page analysis: one bit per image page (rounded up to whole bytes) and one u16 per block.
  m_bSkipFreePages = 0;
  if (setting("Skip Free Pages") && value != 0) {
    m_bSkipFreePages = 1;
    ose::dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
  }
  m_bSkipLastFreeSpace = 0;
  if (setting("Skip Last Free Space") && value != 0) {
    m_bSkipLastFreeSpace = 1;
    ose::dbgprintf(
        "Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
        "programming\n");
  }
  if (m_bSkipFreePages != 0 || m_bSkipLastFreeSpace != 0) {
    // The sizes are computed in 64 bits so that blocks times pages cannot wrap. 1000 blocks of 64
    // pages need 8000 bytes, and 9 pages would need 2. A size beyond 32 bits is never requested;
    // the pointer then stays null and the check below raises the error.
    const uint64_t bitmapBytes = (static_cast<uint64_t>(m_ImgBlocks) * m_PagesPerBlk + 7) / 8;
    const uint64_t lastFreeBytes = static_cast<uint64_t>(m_ImgBlocks) * 2;
    if (m_pPageFreeStatus == nullptr && bitmapBytes <= UINT32_MAX)
      m_pPageFreeStatus = static_cast<uint8_t*>(host->MemBufGet(static_cast<uint32_t>(bitmapBytes)));
    if (m_pPageFreeStatus == nullptr)
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "No enough space for m_pPageFreeStatus");
    if (m_pBlockLastFreeSpaceBgnPage == nullptr && lastFreeBytes <= UINT32_MAX)
      m_pBlockLastFreeSpaceBgnPage =
          static_cast<uint8_t*>(host->MemBufGet(static_cast<uint32_t>(lastFreeBytes)));
    if (m_pBlockLastFreeSpaceBgnPage == nullptr)
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "No enough space for m_pBlockLastFreeSpaceBgnPage");
    // Both tables start from a fixed state, no page bit set and 0xFFFF for each block, even when
    // the buffers are reused.
    std::memset(m_pPageFreeStatus, 0, static_cast<size_t>(bitmapBytes));
    std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, static_cast<size_t>(lastFreeBytes));
  }

  // How the initial scan finds factory marks.
  m_BBDetection = 0;
  m_BBMarkStyle = 0;
  if (setting("bad block detection")) m_BBDetection = value;
  // Zero keeps the default mark style and does not ask the scheme. Any other value adopts the
  // style the scheme reports, and an unknown style stops the initialisation.
  if (m_BBDetection != 0) {
    m_BBMarkStyle = static_cast<uint32_t>(scheme->BB_QueryStyle());
    host->EvtLogPost(
        "WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
    host->EvtLogPost("Please NOT put on programmed chips and blank chips together!\n");
    switch (m_BBMarkStyle) {
      case BadBlockMgr::BBMARK_DEFAULT:
        host->EvtLogPost("BBM Use BBMARK_DEFAULT BB mark style\n");
        if ((dev.flags_c & kFlagsCMarkZeroIsBad) != 0)
          host->EvtLogPost("value 0x00 of BB mark means bad block, otherwise good block\n");
        break;
      case BadBlockMgr::BBMARK_PAGECHECK:
        host->EvtLogPost("BBM Use BBMARK_PAGECHECK BB mark style\n");
        break;
      case BadBlockMgr::BBMARK_TABLE:
        host->EvtLogPost("BBM Use BBMARK_TABLE BB mark style\n");
        break;
      default:
        RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "Error: Unknown BB MARK STYLE");
    }
  }

  // The die table: the description's, or one die spanning the device.
  const uint32_t dies = DieCount(dev);
  // A pointer to the object's own entry counts as no table, so a repeated call refreshes that
  // entry from the current device values. A table supplied from elsewhere is left alone.
  if (m_DieInfo_p == nullptr || m_DieInfo_p == &m_OneDie) {
    if (dies > 1)
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "Error: No die info while die numbers > 1");
    m_OneDie = NandDieInfo{};
    m_OneDie.id2 = dev.id2;
    m_OneDie.ce_pin = m_pinCE;
    m_OneDie.first_block = 0;
    // The last block is inclusive: a device of 1024 blocks gets 0 to 1023.
    m_OneDie.last_block = m_DevBlocks - 1;
    m_DieInfo_p = &m_OneDie;
  }

  ose::dbgprintf("bad block detection is #%d\n", static_cast<int>(m_BBDetection));
  ose::dbgprintf("StdNand::Initialize DieNumber = #%d\n", static_cast<int>(dies));
  if ((dev.flags_c & SUBTRACT_STARTBLK) != 0)
    ose::dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
  if ((dev.flags_c & kFlagsCForceStdMode) != 0) ose::dbgprintf("Force VXCII to use std mode\n");
  if (m_PageBytes % 4 != 0)
    ose::dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n", static_cast<int>(m_PageBytes));
  if (scheme->BBMDisturbBlankCheck())
    ose::dbgprintf(
        "BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
        "supportted!\n");

  const uint32_t preProg = scheme->GetNumBlocksPreProg();
  if (preProg > 0) {
    if (m_PreProgFlags_p != nullptr) {
      uint8_t* old = m_PreProgFlags_p;
      // The member is cleared before the old buffer is released, so it does not point at freed
      // memory while the replacement is requested. A new buffer is needed because the block count
      // may differ from the last call.
      m_PreProgFlags_p = nullptr;
      host->MemBufFree(old);
    }
    m_PreProgFlags_p = static_cast<uint8_t*>(host->MemBufGet(preProg + kPreProgFlagsExtra));
    if (m_PreProgFlags_p == nullptr)
      RaiseVia(host, EXC_PARAMETER, __LINE__, kSrcFile, "No enough memory m_PreProgFlags_p");
    std::memset(m_PreProgFlags_p, 0, preProg + kPreProgFlagsExtra);
    ose::dbgprintf("#%d blocks needs to be pre-programmed!\n", static_cast<int>(preProg));
  }

  // In this format block 3, page 5 is reported as 0x3005. The ID check is an exception: it reports
  // address 0, or 0xED00 plus the index for an extra ID word.
  host->EvtLogPost("While an addressed error report, The address is formatted as:\n");
  host->EvtLogPost("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

  m_bNoSafetyIDCheck = 0;
  if (setting("forcely close safety ID check") && value != 0) {
    m_bNoSafetyIDCheck = 1;
    host->EvtLogPost(
        "safety ID check(what is designed to make sure the chip is properly working while detect BB) had "
        "been "
        "forcely closed, NOT recommend!\n");
  }
  m_bHardwareECC = 0;
  if (setting("Hardware ECC") && value == 1) m_bHardwareECC = 1;

  // The Hyper-Stream path does not serve skipped free pages, on-chip ECC or several dies.
  if (m_bSkipFreePages != 0 || m_bSkipLastFreeSpace != 0) {
    // The veto was cleared at the start of Initialize and from here on is only ever set, so the
    // order of these conditions does not matter and several of them may log their reason.
    bDisable_HS = 1;
    host->EvtLogPost("Disable HS as Skip Free Pages enabled.\n");
  }
  const uint32_t progBlocks = scheme->NumBlocksProgGet();
  for (uint32_t i = 0; i < progBlocks; ++i) {
    if (!host->SectorSelGet(SECT_SEL_PROGRAM, static_cast<uint32_t>(i + m_SectorBase))) continue;
    // Only blocks selected for programming count, and the first one with a non-zero state settles
    // the matter. With the hardware ECC setting on, the scheme is not asked and the first selected
    // block is enough.
    const int ecc = m_bHardwareECC != 0 ? 0xF : scheme->QueryExpOnChipECCState(static_cast<int>(i));
    if (ecc != 0) {
      bDisable_HS = 1;
      host->EvtLogPost("Disable HS as On-Chip ECC enabled.\n");
      break;
    }
  }
  if (dies > 1) {
    bDisable_HS = 1;
    host->EvtLogPost("Disable HS as Multi-Dies not supported yet\n");
  }
  if (setting("Disable Hyper-Stream") && value != 0) {
    bDisable_HS = 1;
    host->EvtLogPost("Disable HS as special feature disabled it\n");
  }
  // Asked last, when every condition above has had its chance to set the veto.
  if (IsSupported(ALG_SUPPORT_HS, nullptr)) {
    host->EvtLogPost("WARNNING: Hyper-Stream can't fully support checking BB mark within data file\n");
    host->EvtLogPost("Hyper-Stream can be disabled via speical feature [Disable Hyper-Stream]\n");
  }

  // Extra IDs the ID check compares.
  m_ExtraIDCount = 0;
  for (uint16_t& id : m_ExtraIDs) id = 0;
  // A count of 0 or above 10 is dropped without a message, and the ID check then compares only the
  // two standard words.
  if (setting("extra ID: check extra IDs") && value >= 1 && value <= kMaxExtraIDs) m_ExtraIDCount = value;
  if (m_ExtraIDCount > 0) {
    // Ten entries of at most 7 characters and a heading of 21 make 91, so the 112 bytes hold the
    // whole line and the remaining size passed to snprintf below cannot wrap.
    char line[32 + kMaxExtraIDs * 8];
    int len = std::snprintf(line, sizeof line, "check #%d extra IDs: ", static_cast<int>(m_ExtraIDCount));
    for (uint32_t i = 1; i <= m_ExtraIDCount; ++i) {
      char name[40];
      std::snprintf(name, sizeof name, "extra ID: %dth ID value", static_cast<int>(i));
      // Setting names count from 1 and the array from 0. A value that is missing becomes 0xFFFF
      // and is still compared, so a count larger than the values supplied makes the check expect
      // 0xFFFF for the rest.
      m_ExtraIDs[i - 1] = setting(name) ? static_cast<uint16_t>(value) : 0xFFFF;
      len += std::snprintf(line + len, sizeof line - static_cast<size_t>(len), "_0x%X",
                           static_cast<unsigned>(m_ExtraIDs[i - 1]));
    }
    host->EvtLogPost(line);
  }
}
