// The standard NAND algorithm: the one concrete algorithm class of the module. It performs every
// device operation for up to four sockets (DUTs) at once through the NAND bus layer, and asks the
// selected bad-block scheme where each logical block goes in each socket and what each page holds.
//
// The class is implemented over several source files, one per area of work:
//   StdNand.cpp          creation, construction, destruction, capability queries
//   StdNand_Init.cpp     Initialize and the settings
//   StdNand_Addr.cpp     sockets, dies, addressing, reset, busy wait, failure reports
//   StdNand_Power.cpp    power-up, the initial bad-block scan, power-down
//   StdNand_ID.cpp       the ID check
//   StdNand_Program.cpp  program, pre-program, free-page analysis
//   StdNand_Verify.cpp   verify and read, bit-error tolerance
//   StdNand_Erase.cpp    erase and blank check
//   StdNand_Mark.cpp     bad-block marking
//   StdNand_HS.cpp       the streaming (Hyper-Stream) path
//   StdNand_OTP.cpp      the OTP area operations
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "hwapi/NANDAPI.h"
#include "include/DevRecords.h"
#include "include/FlashAlg64.h"
#include "include/ImagePageInfo.h"

// Number of 512-byte units in n bytes, rounded up.
uint32_t GetNum512bPages(uint32_t n);

class StdNand : public FlashAlg64 {
 public:
  using DATA_MODE_E = BadBlockMgr::DATA_MODE_E;

  // Result codes to the host.
  static constexpr uint32_t ALG_RES_PASS = 0;
  static constexpr uint32_t ALG_RES_STOPPED = 1;
  static constexpr uint32_t ALG_RES_ADDR_FAIL = 2;
  static constexpr uint32_t ALG_RES_BLANK_FAIL = 3;
  static constexpr uint32_t ALG_RES_PROGRAM_FAIL = 6;
  static constexpr uint32_t ALG_RES_ERASE_FAIL = 10;
  static constexpr uint32_t ALG_RES_VERIFY_FAIL = 11;
  static constexpr uint32_t ALG_RES_READ_FAIL = 12;

  // Sector-selection kinds of the host.
  static constexpr int SECT_SEL_ERASE = 0;
  static constexpr int SECT_SEL_PROGRAM = 1;
  // Socket states of the host.
  static constexpr int SKT_STATE_ACTIVE = 1;
  static constexpr int SKT_STATE_DISABLED = 4;
  // Host information string: the image size in decimal.
  static constexpr int HOST_INFO_IMAGE_SIZE = 18;

  // DEVPARMS flag bits.
  static constexpr uint32_t SUBTRACT_STARTBLK = 0x1000;  // flags C: die block = block - die start

  // ---- Creation ----
  // Each takes a pool block, constructs the object in it and answers it; a constructor refusal
  // (before any host exists) answers null with the pool as it was. The device records are
  // constant: the object keeps its own copy of DEVPARMS (GetDevParms answers the copy) and only
  // reads the others, which must outlive it.
  static StdNand* CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParams* params, bool use8BitBBMarking);
  static StdNand* CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParamsPins* params, uint32_t dieAreaStart, uint32_t dieDataStart,
                            uint32_t dieAreaEnd, uint32_t dieDataEnd, uint32_t devUserMax,
                            bool use8BitBBMarking);
  static StdNand* CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParamsPins* params, NAND_OTP_Info* otp, uint32_t dieAreaStart,
                            uint32_t dieDataStart, uint32_t dieAreaEnd, uint32_t dieDataEnd,
                            uint32_t devUserMax, bool use8BitBBMarking);
  static StdNand* CreateObj(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
                            const StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                            uint32_t dieAreaStart, uint32_t dieDataStart, uint32_t dieAreaEnd,
                            uint32_t dieDataEnd, uint32_t devUserMax, bool use8BitBBMarking);
  static StdNand* CreateObj(const DEVPARMS* parms, const DEVPINS* pins, DEVSECTORGROUPS* groups,
                            const StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                            DEVPARMS_64* parms64, ALGO_TYPE_E type, uint64_t dieAreaStart,
                            uint64_t dieDataStart, uint64_t dieAreaEnd, uint64_t dieDataEnd,
                            uint64_t devUserMax, bool use8BitBBMarking);

  StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects, const StdNandParams* params,
          bool use8BitBBMarking);
  StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
          const StdNandParamsPins* params, uint32_t dieAreaStart, uint32_t dieDataStart, uint32_t dieAreaEnd,
          uint32_t dieDataEnd, uint32_t devUserMax, bool use8BitBBMarking);
  StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
          const StdNandParamsPins* params, NAND_OTP_Info* otp, uint32_t dieAreaStart, uint32_t dieDataStart,
          uint32_t dieAreaEnd, uint32_t dieDataEnd, uint32_t devUserMax, bool use8BitBBMarking);
  StdNand(const DEVPARMS* parms, const DEVPINS* pins, const DEVSECTORS* sects,
          const StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t dieAreaStart,
          uint32_t dieDataStart, uint32_t dieAreaEnd, uint32_t dieDataEnd, uint32_t devUserMax,
          bool use8BitBBMarking);
  StdNand(const DEVPARMS* parms, const DEVPINS* pins, DEVSECTORGROUPS* groups,
          const StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
          ALGO_TYPE_E type, uint64_t dieAreaStart, uint64_t dieDataStart, uint64_t dieAreaEnd,
          uint64_t dieDataEnd, uint64_t devUserMax, bool use8BitBBMarking);
  StdNand(const StdNand&) = delete;
  StdNand& operator=(const StdNand&) = delete;

  // ---- AlgImagePaging table, in slot order ----
  ~StdNand() override;                                                                       // slot 1
  uint32_t Program(ImagePageInfo& info) override;                                            // slot 2
  uint32_t Verify(ImagePageInfo& info) override;                                             // slot 3
  uint32_t VerifySecProt() override;                                                         // slot 4
  uint32_t Read(ImagePageInfo& info) override;                                               // slot 5
  bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out) override;                          // slot 6
  uint32_t ReadSecProt() override;                                                           // slot 7
  virtual uint32_t SetUpPrePowerUp();                                                        // slot 8
  virtual uint32_t SetUpPostPowerUp();                                                       // slot 9
  virtual uint32_t ProgStatusCheck();                                                        // slot 10
  virtual uint32_t GetProgResult(uint32_t logBlk, uint32_t* phys, uint32_t page);            // slot 11
  virtual uint32_t EraseBlock(uint32_t logBlk, uint32_t* phys, uint32_t* blocks);            // slot 12
  virtual uint32_t ProgramBlock_Std(ImagePageInfo& info, uint32_t logBlk, uint32_t* phys);   // slot 13
  virtual uint32_t ProgramBlock_SM(ImagePageInfo& info, uint32_t logBlk, uint32_t* phys);    // slot 14
  virtual uint32_t VerifyBlock_Std(ImagePageInfo& info, uint32_t logBlk, uint32_t* phys);    // slot 15
  virtual uint32_t VerifyBlock_SM(ImagePageInfo& info, uint32_t logBlk, uint32_t* phys);     // slot 16
  virtual uint32_t PreProgVeriBlocks();                                                      // slot 17
  virtual uint32_t PreProgVeriBlocksFlagRestore();                                           // slot 18
  virtual uint32_t BlankCheckOTP();                                                          // slot 19
  virtual uint32_t ProgramOTP(ImagePageInfo& info);                                          // slot 20
  virtual uint32_t VerifyOTP(ImagePageInfo& info);                                           // slot 21
  virtual uint32_t ReadOTP(ImagePageInfo& info);                                             // slot 22
  virtual uint32_t BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t* dieblk, uint32_t* die);  // slot 23
  virtual uint8_t MisCompare(DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t data);    // slot 24
  virtual bool CheckDieExist(uint32_t die, uint32_t* dies);                                  // slot 25
  virtual bool SwitchToDie(uint32_t die, uint32_t* dies);                                    // slot 26
  virtual int GetBBMarkPages(int blk);                                                       // slot 27
  virtual int GetRealBBMarkPage(int blk, int j);                                             // slot 28

  // ---- FlashAlg table entries this class provides ----
  using FlashAlg64::EraseBlock;
  void Initialize() override;
  ALGO_TYPE_E AlgoTypeGet() override;
  uint32_t PowerUp() override;
  uint32_t PowerDown() override;
  uint32_t IDCheck() override;
  uint32_t BlankCheck() override;
  uint32_t Erase() override;
  uint32_t Protect() override;

  // ---- Set-up ----
  void InitAPIParams(NAND_API_PARMS* p);

  // ---- Sockets, dies and addressing ----
  static uint32_t DeviceAddrCompute(uint32_t blk, uint32_t page) { return blk << 12 | page; }
  static uint32_t GetSocketEnumFromWord(uint32_t n) { return n <= 4 ? n : 0; }
  bool SetDutsState(uint8_t mask);
  // dut is a DUT index 0..3; was[i] notes the DUTs taken out (and brought back by EnableDutsExcept).
  void DisableAllDutsExcept(uint32_t dut, uint32_t was[4]);
  void EnableDutsExcept(uint32_t dut, uint32_t was[4]);
  uint32_t BlkAddSet(uint8_t cmd, bool wait, uint32_t blk, uint32_t* phys, uint32_t page, uint32_t timeout,
                     bool rowOnly);
  uint32_t BlkAddSet(uint8_t cmd, bool wait, uint32_t blk, uint32_t page, uint32_t timeout, bool rowOnly);
  uint32_t BusyWait(int count, DEV_OP_E op, uint32_t address, bool report = true);
  uint32_t ResetDevice();
  uint32_t ResetDie();
  // Programs one page on DUT index dut (0..3) alone; phys holds the per-DUT (die) blocks.
  uint32_t PageProgramDut(uint32_t dut, uint32_t blk, uint32_t* phys, uint32_t page, uint8_t* data,
                          uint32_t words);
  void CheckImageBadBlkmark(uint32_t words, uint8_t* data[4], DATA_MODE_E mode, uint32_t blk, uint32_t page,
                            const uint16_t* descriptor);
  // Gang compare set-up: expected value and bits to ignore.
  void CompareValueSet(uint16_t value);
  void CompareMaskSet(uint16_t mask);
  // One read of the gang data port: the mask (bits 0..3) of the DUTs that differ.
  uint16_t GangRead();
  // Gang reads until one finds no DUT differing, at most `polls`, `turns` loop turns between two:
  // the mask of the last one (0 when polls is 0).
  uint16_t GangPoll(uint32_t turns, int polls);
  // Plain bus cycles to every selected DUT: a command (CLE), one address byte (ALE), one data word.
  void CommandWrite(uint8_t cmd);
  void AddressWrite(uint8_t addr);
  void DataWrite(uint16_t value);
  // Chip enable of the current die (m_pinCE): driven to a level, or pulsed high then low.
  void CeSet(PIN_LEVEL_E level);
  void CePulse();
  // Command 0x90 and address 0x00: the following data reads give the ID words in order.
  void ReadIdSequence();
  // Number of dies: bits 8..11 of DEVPARMS flags C, plus 1.
  uint32_t DieCountGet() const;

  // ---- Power-up, scan, power-down ----
  uint32_t BadBlockMemUpdate(uint8_t* info);
  void AddNewBadBlocksToTable(uint8_t* info);
  bool IsBlockBad(uint32_t dut, uint32_t blk);
  void SetChipECC(uint8_t state) { m_OnChipEccState = state; }
  int QueryExpOnChipECCState(uint32_t blk);
  uint16_t SpecialBBmarkCompare(const uint16_t* codes);

  // ---- ID check ----
  uint32_t IDCheckLoop(int count);

  // ---- Program ----
  uint32_t Program_Std(ImagePageInfo& info);
  uint32_t Program_SM(ImagePageInfo& info);
  uint32_t CheckBlockFreePages(ImagePageInfo& info, uint32_t logBlk);
  bool SkipPageAsFree(uint32_t logBlk, uint32_t page);
  uint32_t CheckPageFree(uint8_t* data, uint32_t logBlk, uint32_t page, uint16_t words);
  uint8_t CheckDutlife(DATA_MODE_E mode, uint8_t* data[4]);
  void GenerateDevAddr(uint32_t* phys, uint32_t page, uint32_t addr[5]);
  void PageProgramGang(uint8_t* data, uint32_t words);
  void PageProgramSet(uint8_t* data[4], uint32_t words);
  // Forgets the free-page analysis: the next program of an image analyses every block again.
  // Called for each new image (Initialize).
  void FreePageAnalysisReset();

  // ---- Verify and read ----
  uint32_t Verify_Std(ImagePageInfo& info);
  uint32_t Verify_SM(ImagePageInfo& info);
  uint32_t PageVerifyGang(uint32_t blk, uint32_t page, uint8_t* expect, uint32_t words);
  uint32_t PageVerifySet(uint32_t blk, uint32_t page, uint8_t* expect[4], uint32_t words);
  uint16_t ProcessVerifyBitFail(uint32_t blk, uint32_t page, uint16_t mask, int counts[4]);
  void GetDutsValue(uint16_t out[4]);

  // ---- Erase and blank check ----
  uint32_t EraseFullDevice();
  uint32_t EraseUsingBBM();
  uint32_t BlankCheck_Std();
  uint32_t BlankCheck_SM();

  // ---- Bad-block marking ----
  void WriteNewBadBlocks();
  void FillBadBlock();
  void MarkBadBlock();
  void SetBadBlockMarks();

  // ---- Streaming path ----
  uint32_t PV_HS(ImagePageInfo& info, DEV_OP_E op);
  void HS_Seek(uint64_t position);
  ImagePageInfo* CreatePseudoImagePageInfo(uint8_t* buffer, uint32_t bytes, uint32_t block, uint32_t count);
  void DestroyPseudoImagePageInfo(ImagePageInfo* info);

  // Process-wide state that tests reset between cases.
  static void ResetStaticsForTests();
  // Forgets the process-wide mark-page count of GetBBMarkPages (part of ResetStaticsForTests).
  static void ResetBBMarkPagesForTests();

  // ---- Data ----
  BadBlockMgr* m_bb_mgr_p = nullptr;
  NANDHardwareAPI* m_nand_hw_p = nullptr;
  uint32_t m_AleStyle = 0;
  uint32_t m_DevBlocks = 0;
  uint32_t m_ImgBlocks = 0;
  uint32_t m_BlkBadMax = 0;
  uint32_t m_Unused0 = 0;
  uint64_t m_DieAreaStart = 0;
  uint64_t m_DieDataStart = 0;
  uint64_t m_DevUserMax = 0;
  uint64_t m_DieAreaEnd = 0;
  uint64_t m_DieDataEnd = 0;
  uint64_t m_SectorBase = 0;
  uint64_t m_HSStreamPos = 0;
  NAND_OTP_Info* m_OtpInfo_p = nullptr;
  uint32_t m_PagesPerBlk = 0;
  uint32_t m_MainWords = 0;
  uint32_t m_SpareWords = 0;
  uint32_t m_PageWords = 0;
  uint32_t m_PageBytes = 0;
  uint32_t m_read_timeout = 0;
  uint32_t m_ResetTimeout = 0;
  uint8_t m_FpgaWaitStates = 0;
  uint32_t m_ErrBitsAllowed = 0;
  uint32_t m_ErrBitsAllowedCfg = 0;
  uint32_t m_DutWork[4] = {};
  PIN_NAME_E m_pinCE = PIN_NONE;
  PIN_NAME_E m_pinWE = PIN_NONE;
  PIN_NAME_E m_pinOE = PIN_NONE;
  PIN_NAME_E m_pinALE = PIN_NONE;
  PIN_NAME_E m_pinCLE = PIN_NONE;
  PIN_NAME_E m_pinSE = PIN_NONE;
  const char* m_BBTypeSFName_p = nullptr;
  uint16_t m_DataCompMask = 0;
  uint16_t m_ReadyBitMask = 0x40;
  uint8_t m_DataWidth = 8;
  uint32_t m_BadBlkmarkOffset = 0;
  uint16_t m_BBMarkCompMask = 0;
  uint8_t m_VerifyStep = 1;
  uint8_t m_bUse8BitBadBlockMarking = 0;
  uint8_t m_bDutSpecificCE = 0;
  uint8_t m_bCheckBBMarkInDataFile = 1;
  uint8_t m_bSchemeReady = 0;
  uint8_t m_bVerifyAfterProg = 0;
  uint8_t m_bAddrOpt1 = 0;
  uint8_t m_bAddrOpt2 = 0;
  uint8_t m_bForceOTPBlankCheck = 0;
  uint8_t m_Unused1 = 0;
  uint8_t m_bAddNewBadOnRescan = 0;
  uint8_t m_Unused2 = 0;
  uint8_t* m_PrimaryBadBlockInfo_p = nullptr;
  uint8_t* m_SecondaryBadBlockInfo_p = nullptr;
  plat::BusAddr m_DutDataReg_p[4] = {};
  int m_BlocksToMarkResult = 0;
  // Blocks the scheme wants marked bad, per DUT: counts and lists.
  int m_NewBadCnt_p[4] = {};
  uint32_t* m_NewBadList_p[4] = {};
  uint8_t* m_PageBuf_p = nullptr;
  int m_NewBadFlags = 0;
  uint8_t* m_BadBlockSnapshot_p = nullptr;
  uint8_t m_ParkedDutMask = 0;
  NandDieInfo* m_DieInfo_p = nullptr;
  uint8_t m_bFirstOpAfterPowerUp = 0;
  uint32_t m_BBHandlingType = 1;
  uint8_t m_bFill00InitialBB = 0;
  uint8_t* m_pPageFreeStatus = nullptr;
  uint8_t* m_pBlockLastFreeSpaceBgnPage = nullptr;  // one u16 per image block, in memory order
  uint8_t m_bSkipFreePages = 0;
  uint8_t m_bSkipLastFreeSpace = 0;
  uint32_t m_uSdelayBusyPoll = 0;
  uint32_t m_BBMarkStyle = 0;
  uint32_t m_BBDetection = 0;
  uint32_t m_Unused3[2] = {};
  uint8_t* m_PreProgFlags_p = nullptr;
  uint8_t m_OnChipEccState = 0xF0;
  uint8_t m_bHardwareECC = 0;
  uint8_t m_bNoSafetyIDCheck = 0;
  uint32_t m_ExtraIDCount = 0;
  uint16_t m_ExtraIDs[10] = {};

  // Kept by this implementation beside the members above.
  DEVPARMS m_DevParmsCopy = {};   // the mutable copy of the device record (SwitchToDie changes id2)
  NandDieInfo m_OneDie = {};      // the one-die table made when the description has none
  uint8_t m_StateFlags = 0;       // bit 0 first program since power-up, bit 1 verify pending
  uint8_t m_bProgrammedThisCall = 0;
  uint8_t m_bReadJob = 0;
  uint32_t m_FreeAnalysisLastBlk = 0;  // the free-page analysis of the current image
  // The page whose program status has not been collected yet (device address word; 0xFFFFFFFF:
  // none), and whether the FPGA state machine or the processor programmed it.
  uint32_t m_ProgPendingAddr = 0xFFFFFFFF;
  uint8_t m_bProgPendingSM = 0;
  uint32_t m_BlockErrAllowed[4] = {};  // per-DUT remaining block allowance of bit errors
  uint32_t m_PageErrAllowed = 0;       // page allowance in use for the current block
  uint8_t m_bEraseBadBlocksAllowed = 0;
  uint32_t m_BlkBadMaxDefault = 0;         // blk_bad_max of the parameters: the "BB: max allowed" default
  uint32_t m_BadBlkmarkOffsetDefault = 0;  // the construction's mark offset: the "BB: mark position" default

 private:
  void CtorInit();
  void CtorFromParams(const DEVPARMS* parms, const StdNandParamsPins* params, NAND_OTP_Info* otp,
                      NandDieInfo* dies, uint64_t dieAreaStart, uint64_t dieDataStart, uint64_t dieAreaEnd,
                      uint64_t dieDataEnd, uint64_t devUserMax, bool use8BitBBMarking);
};

// Process-wide flag: the Hyper-Stream path must not be used. Every Initialize decides it anew.
extern uint8_t bDisable_HS;

// The bad-block mark descriptor of x16 devices with fewer than 1,024 main words, used when the
// scheme has none: initially the whole spare word 0 with OR. Initialize rebuilds it from the
// settings "BB: mark position" and "BB: mark mask" (starting from the initial codes each time).
inline constexpr uint32_t kBBmark16SmallPageCodes = 33;
extern uint16_t default_BBmark_16bitsmallpage[kBBmark16SmallPageCodes];
