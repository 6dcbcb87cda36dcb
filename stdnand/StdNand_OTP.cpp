// The OTP (one-time-programmable) areas of the device: program, verify, read and blank check,
// each run by its operation after the main pass passed, and only when the device description
// holds an OTP table.
//
// The table (NAND_OTP_Info): area_count areas, each {sector, word[0], word[1], word[2]}:
// - sector: the host's sector number of the area; the area's pages are handled only while the
//   host selects that sector (selection kind 1, the one of program, verify, read and blank check).
// - word[0]: the area's first OTP page, the row address the device's OTP mode takes.
// - word[1]: the number of pages of the area (at least 1).
// - word[2]: the image byte offset of the area's data: page k of the area is the m_PageBytes
//   bytes (main and spare area, as the image holds every page) from word[2] + k x m_PageBytes.
// A table that cannot be right (more areas than it holds, an empty area, pages beyond the row
// address range) raises 552 before any device is touched.
//
// The device's OTP mode: SET FEATURES (0xEF), feature address 0x90, four parameter bytes whose
// first is 0x01 enters it, 0x00 leaves it; the device is ready again after the feature time. In
// OTP mode the ordinary page read (0x00, address, 0x30 on two-command devices) and page program
// (0x80, address, data, 0x10) reach the OTP pages: the column cycles are 0 and the row cycles carry
// the OTP page. All active sockets take the same cycles. An OTP page takes one program only, so a
// page the image leaves all 0xFF is never programmed. OTP mode is entered once per operation,
// before its first page, and left at its end, also when an error leaves early; a reset leaves it
// as well.
//
// Which pages each operation handles, in every area the host selects:
// - ProgramOTP(window): the pages whose data lie wholly inside the host's window and are not all
//   0xFF. A window without data (the streaming path, where the host only streams the image)
//   takes the pages inside the image range of its blocks, their data from the host
//   (ImageBufGet). Each page's status is collected before the next page; a failing socket is
//   reported (PROGRAM, address sector << 12 | OTP page) and the others go on; 6 when no socket is
//   left.
// - VerifyOTP(window): the same pages, read back and compared; VERIFY reports, 11.
// - ReadOTP(window): every page of the area lying wholly inside the read window is read from the
//   read socket into the window at its image offset; 12 on a read failure.
// - BlankCheckOTP(): the pages the image programs (their data not all 0xFF, taken from the host
//   with ImageBufGet; a page beyond the image programs nothing); with "Force OTP Blank Check",
//   every page of the area. A page that does not read all ones is reported (BLANK_CHECK), 3.
// With the data found through the window, each OTP page is handled by the one Program, Verify or
// Read call whose window holds it, however the host splits the image into windows. The host's
// Delay is called once with 50000 before an operation's first OTP page read, so that the device
// has settled in OTP mode before data are taken from it.
#include <cstdint>
#include <cstdio>

#include "hwapi/LM_Phapi.h"
#include "platform/bus/ByteOrder.h"
#include "platform/bus/Clock.h"
#include "platform/bus/Reg.h"
#include "platform/ose/ose.h"
#include "stdnand/StdNand.h"
#include "stdnand/StdNandInternal.h"

namespace {

using namespace stdnand_internal;

constexpr const char* kSrcFile = "stdnand/StdNand_OTP";

constexpr uint8_t CMD_READ = 0x00;
constexpr uint8_t CMD_READ_CONFIRM = 0x30;
constexpr uint8_t CMD_PROGRAM = 0x80;
constexpr uint8_t CMD_PROGRAM_CONFIRM = 0x10;
constexpr uint8_t CMD_STATUS = 0x70;
constexpr uint8_t CMD_SET_FEATURES = 0xEF;
constexpr uint8_t FEAT_ARRAY_MODE = 0x90;
constexpr uint8_t MODE_MAIN = 0x00;
constexpr uint8_t MODE_OTP = 0x01;

// DEVPARMS flag bits used here.
constexpr uint32_t FLAGA_TWO_CMD_READ = 0x11;
constexpr uint32_t FLAGA_READ_CONFIRM_AGAIN = 0x10;
constexpr uint32_t FLAGC_STATUS_EACH_POLL = 0x02;

constexpr uint16_t kStatusFail = 0x01;
constexpr uint16_t kStatusNotProtected = 0x80;
constexpr uint32_t kPauseTurns = 10;
constexpr uint32_t kOtpSettleTime = 50000;  // the host's Delay before the first OTP read
constexpr uint16_t kErased = 0xFFFF;

enum class OTP_OP_E { PROGRAM, VERIFY, READ, BLANK };

bool AllErased(const uint8_t* data, uint32_t bytes) {
  for (uint32_t k = 0; k < bytes; ++k) {
    if (data[k] != 0xFF) return false;
  }
  return true;
}

// Column and row cycles of a page address, by the device's address style.
void AddressCycles(uint32_t aleStyle, uint32_t* col, uint32_t* row) {
  *col = aleStyle <= 1 ? 1 : 2;
  const uint32_t total = aleStyle == 0 ? 3 : (aleStyle == 1 || aleStyle == 2 || aleStyle == 4) ? 4 : 5;
  *row = total - *col;
}

// One OTP operation: the table's checks, the device's OTP mode, and the page cycles.
class OtpPass {
 public:
  OtpPass(StdNand& a, FlashProgAPI* host, OTP_OP_E op) : m_a(a), m_host_p(host), m_op(op) {}
  ~OtpPass() {
    if (!m_entered) return;
    try {
      SetArrayMode(MODE_MAIN, false);
    } catch (...) {
      // Nothing more can be done while an error is on its way to the host; the reset that
      // follows every operation leaves OTP mode as well.
    }
  }
  OtpPass(const OtpPass&) = delete;
  OtpPass& operator=(const OtpPass&) = delete;

  // Raises 552 for a table that cannot be right.
  void CheckTable() const {
    const NAND_OTP_Info& t = *m_a.m_OtpInfo_p;
    uint32_t col = 0;
    uint32_t row = 0;
    AddressCycles(m_a.m_AleStyle, &col, &row);
    const uint64_t rows = row >= 4 ? uint64_t{1} << 32 : uint64_t{1} << (8 * row);
    bool ok = t.area_count <= NAND_OTP_Info::kMaxAreas && m_a.m_PageBytes != 0;
    for (uint32_t i = 0; ok && i < t.area_count; ++i) {
      const NAND_OTP_Area& area = t.area[i];
      ok = area.word[1] != 0 && uint64_t{area.word[0]} + area.word[1] <= rows;
    }
    if (!ok) LM_Phapi::ExceptionThrow(EXC_ALG_FAULT, __LINE__, kSrcFile, "Invalid OTP area description");
  }

  AlgorithmTypes::DEV_OP_E DevOp() const {
    switch (m_op) {
      case OTP_OP_E::PROGRAM:
        return AlgorithmTypes::PROGRAM;
      case OTP_OP_E::VERIFY:
        return AlgorithmTypes::VERIFY;
      case OTP_OP_E::READ:
        return AlgorithmTypes::READ;
      case OTP_OP_E::BLANK:
        break;
    }
    return AlgorithmTypes::BLANK_CHECK;
  }
  uint32_t FailCode() const {
    switch (m_op) {
      case OTP_OP_E::PROGRAM:
        return StdNand::ALG_RES_PROGRAM_FAIL;
      case OTP_OP_E::VERIFY:
        return StdNand::ALG_RES_VERIFY_FAIL;
      case OTP_OP_E::READ:
        return StdNand::ALG_RES_READ_FAIL;
      case OTP_OP_E::BLANK:
        break;
    }
    return StdNand::ALG_RES_BLANK_FAIL;
  }

  // Enters OTP mode before the first page: 0, or the failure code when no socket is left.
  uint32_t Enter() {
    if (m_entered) return 0;
    m_a.SwitchToDie(0, nullptr);
    m_a.CeSet(PIN_LEVEL_LOW);
    m_entered = true;
    return SetArrayMode(MODE_OTP, true) != 0 ? FailCode() : 0;
  }
  uint32_t Leave() {
    if (!m_entered) return 0;
    m_entered = false;
    return SetArrayMode(MODE_MAIN, true) != 0 ? FailCode() : 0;
  }

  // 0 passed; the failure code when no socket is left.
  uint32_t ProgramPage(uint32_t sector, uint32_t page, const uint8_t* data) {
    const uint32_t address = StdNand::DeviceAddrCompute(sector, page);
    m_a.CommandWrite(CMD_PROGRAM);
    Address(page);
    NANDHardwareAPI* hw = m_a.m_nand_hw_p;
    if (m_a.m_DataWidth > 8) {
      hw->DataWriteBuff16(data, m_a.m_PageWords);
    } else {
      hw->DataWriteBuff8(data, m_a.m_PageWords);
    }
    m_a.CommandWrite(CMD_PROGRAM_CONFIRM);
    plat::Pause(kPauseTurns);

    const uint16_t expected = static_cast<uint16_t>(m_a.m_ReadyBitMask | kStatusNotProtected);
    m_a.CompareValueSet(expected);
    m_a.CompareMaskSet(static_cast<uint16_t>(~(m_a.m_ReadyBitMask | kStatusNotProtected | kStatusFail)));
    m_a.CommandWrite(CMD_STATUS);
    const bool statusEachPoll = (m_a.m_DevParmsCopy.flags_c & FLAGC_STATUS_EACH_POLL) != 0;
    const int polls = PollCount(m_a.m_DevParmsCopy.prog_timeout);
    uint16_t failing = 0;
    for (int n = 0; n < polls; ++n) {
      failing = m_a.GangRead();
      if (failing == 0) return 0;
      if (statusEachPoll) m_a.CommandWrite(CMD_STATUS);
      plat::Pause(kPauseTurns);
    }
    ose::dbgprintf("OTP program fail, sector %d, page %d\n", static_cast<int>(sector),
                   static_cast<int>(page));
    return m_a.MisCompare(AlgorithmTypes::PROGRAM, static_cast<uint8_t>(failing & kDutBits), address,
                          expected) != 0
               ? 0
               : FailCode();
  }

  // The read sequence of an OTP page on every active socket: 0 the page is ready to be read out.
  uint32_t ReadPage(uint32_t sector, uint32_t page) {
    if (!m_settled) {
      m_host_p->Delay(kOtpSettleTime);
      m_settled = true;
    }
    const uint32_t address = StdNand::DeviceAddrCompute(sector, page);
    const uint32_t flags = m_a.m_DevParmsCopy.flags_a;
    m_a.CommandWrite(CMD_READ);
    Address(page);
    if ((flags & FLAGA_TWO_CMD_READ) != 0) m_a.CommandWrite(CMD_READ_CONFIRM);
    if (m_a.BusyWait(PollCount(m_a.m_read_timeout), AlgorithmTypes::READ, address) != 0) return FailCode();
    // Back from the status to the data output.
    m_a.CommandWrite(CMD_READ);
    if ((flags & FLAGA_READ_CONFIRM_AGAIN) != 0) m_a.CommandWrite(CMD_READ_CONFIRM);
    plat::Pause(kPauseTurns);
    return 0;
  }

  // Compares the page read out with `expect` on every active socket.
  uint32_t ComparePage(uint32_t sector, uint32_t page, const uint8_t* expect) {
    NANDHardwareAPI* hw = m_a.m_nand_hw_p;
    m_a.CompareMaskSet(m_a.m_DataCompMask);
    const uint16_t mask =
        static_cast<uint16_t>((m_a.m_DataWidth > 8 ? hw->DataCompareBuff16(expect, m_a.m_PageWords)
                                                   : hw->DataCompareBuff8(expect, m_a.m_PageWords)) &
                              kDutBits);
    if (mask == 0) return 0;
    const uint16_t value =
        m_op == OTP_OP_E::BLANK ? kErased : plat::Reg16(m_host_p->CompareValueAddrGet()).Read();
    ose::dbgprintf("OTP %s fail, sector %d, page %d\n", m_op == OTP_OP_E::BLANK ? "blank check" : "verify",
                   static_cast<int>(sector), static_cast<int>(page));
    return m_a.MisCompare(DevOp(), static_cast<uint8_t>(mask), StdNand::DeviceAddrCompute(sector, page),
                          value) != 0
               ? 0
               : FailCode();
  }

 private:
  // The array operation mode of every active socket; 0, or 1 when no socket is left (only with
  // report).
  uint32_t SetArrayMode(uint8_t mode, bool report) {
    m_a.CommandWrite(CMD_SET_FEATURES);
    m_a.AddressWrite(FEAT_ARRAY_MODE);
    m_a.DataWrite(mode);
    for (int i = 0; i < 3; ++i) m_a.DataWrite(0);
    return m_a.BusyWait(PollCount(m_a.m_read_timeout), DevOp(), 0, report);
  }

  void Address(uint32_t page) {
    uint32_t col = 0;
    uint32_t row = 0;
    AddressCycles(m_a.m_AleStyle, &col, &row);
    for (uint32_t c = 0; c < col; ++c) m_a.AddressWrite(0);
    for (uint32_t r = 0; r < row; ++r) m_a.AddressWrite(static_cast<uint8_t>(page >> (8 * r)));
  }

  StdNand& m_a;
  FlashProgAPI* m_host_p;
  OTP_OP_E m_op;
  bool m_entered = false;
  bool m_settled = false;
};

uint64_t OtpPageOffset(const StdNand& a, const NAND_OTP_Area& area, uint32_t k) {
  return uint64_t{area.word[2]} + uint64_t{k} * a.m_PageBytes;
}

// True when the image range of `bytes` from `offset` lies inside the `span` bytes from `start`.
bool Inside(uint64_t offset, uint64_t bytes, uint64_t start, uint64_t span) {
  return offset >= start && offset - start < span && bytes <= span - (offset - start);
}

// The bytes of OTP page k of an area inside the host's window, or null when the window does not
// hold the whole page.
uint8_t* PageInWindow(const StdNand& a, const ImagePageInfo& w, const NAND_OTP_Area& area, uint32_t k) {
  if (w.beg_data_p == nullptr || w.end_data_p == nullptr || w.end_data_p < w.beg_data_p) return nullptr;
  const uint64_t start = static_cast<uint64_t>(w.img_offset_hi) << 32 | w.img_offset;
  const uint64_t span = static_cast<uint64_t>(w.end_data_p - w.beg_data_p) + 1;
  const uint64_t offset = OtpPageOffset(a, area, k);
  if (!Inside(offset, a.m_PageBytes, start, span)) return nullptr;
  return const_cast<uint8_t*>(w.beg_data_p) + (offset - start);
}

// The image data of OTP page k for a Program or Verify call: inside the window's data, or, for a
// window without data (the host only streams the image), from the host's image when the page
// lies in the image range of the window's blocks. Null: the page is not this call's.
const uint8_t* PageOfCall(const StdNand& a, FlashProgAPI* host, const ImagePageInfo& w,
                          const NAND_OTP_Area& area, uint32_t k) {
  if (w.beg_data_p != nullptr && w.end_data_p != nullptr) return PageInWindow(a, w, area, k);
  const uint32_t stride = a.m_bb_mgr_p->m_page_sz_bytes != 0 ? a.m_bb_mgr_p->m_page_sz_bytes : a.m_PageBytes;
  const uint64_t start = static_cast<uint64_t>(w.img_offset_hi) << 32 | w.img_offset;
  const uint64_t span = uint64_t{w.num_sectors} * a.m_PagesPerBlk * stride;
  const uint64_t offset = OtpPageOffset(a, area, k);
  if (!Inside(offset, a.m_PageBytes, start, span) || offset > 0xFFFFFFFFu) return nullptr;
  void* src = nullptr;
  const uint32_t got = host->ImageBufGet(static_cast<uint32_t>(offset), &src, a.m_PageBytes);
  return got < a.m_PageBytes ? nullptr : static_cast<const uint8_t*>(src);
}

}  // namespace

uint32_t StdNand::ProgramOTP(ImagePageInfo& info) {
  if (m_OtpInfo_p == nullptr) return ALG_RES_PASS;
  FlashProgAPI* host = m_FlashProgAPI_p;
  OtpPass pass(*this, host, OTP_OP_E::PROGRAM);
  pass.CheckTable();
  ose::dbgprintf("StdNand::ProgramOTP()\n");
  for (uint32_t i = 0; i < m_OtpInfo_p->area_count; ++i) {
    const NAND_OTP_Area& area = m_OtpInfo_p->area[i];
    if (!host->SectorSelGet(SECT_SEL_PROGRAM, area.sector)) continue;
    for (uint32_t k = 0; k < area.word[1]; ++k) {
      const uint8_t* data = PageOfCall(*this, host, info, area, k);
      if (data == nullptr || AllErased(data, m_PageBytes)) continue;
      uint32_t r = pass.Enter();
      if (r == 0) r = pass.ProgramPage(area.sector, area.word[0] + k, data);
      if (r != 0) return r;
    }
  }
  return pass.Leave();
}

uint32_t StdNand::VerifyOTP(ImagePageInfo& info) {
  if (m_OtpInfo_p == nullptr) return ALG_RES_PASS;
  FlashProgAPI* host = m_FlashProgAPI_p;
  OtpPass pass(*this, host, OTP_OP_E::VERIFY);
  pass.CheckTable();
  ose::dbgprintf("StdNand::VerifyOTP()\n");
  for (uint32_t i = 0; i < m_OtpInfo_p->area_count; ++i) {
    const NAND_OTP_Area& area = m_OtpInfo_p->area[i];
    if (!host->SectorSelGet(SECT_SEL_PROGRAM, area.sector)) continue;
    for (uint32_t k = 0; k < area.word[1]; ++k) {
      const uint8_t* data = PageOfCall(*this, host, info, area, k);
      if (data == nullptr || AllErased(data, m_PageBytes)) continue;
      const uint32_t page = area.word[0] + k;
      uint32_t r = pass.Enter();
      if (r == 0) r = pass.ReadPage(area.sector, page);
      if (r == 0) r = pass.ComparePage(area.sector, page, data);
      if (r != 0) return r;
    }
  }
  return pass.Leave();
}

uint32_t StdNand::ReadOTP(ImagePageInfo& info) {
  if (m_OtpInfo_p == nullptr) return ALG_RES_PASS;
  FlashProgAPI* host = m_FlashProgAPI_p;
  OtpPass pass(*this, host, OTP_OP_E::READ);
  pass.CheckTable();
  ose::dbgprintf("StdNand::ReadOTP()\n");
  const plat::Reg16 port(host->SinglePortAddrGet());
  const bool wide = m_DataWidth > 8;
  for (uint32_t i = 0; i < m_OtpInfo_p->area_count; ++i) {
    const NAND_OTP_Area& area = m_OtpInfo_p->area[i];
    if (!host->SectorSelGet(SECT_SEL_PROGRAM, area.sector)) continue;
    for (uint32_t k = 0; k < area.word[1]; ++k) {
      uint8_t* buffer = PageInWindow(*this, info, area, k);
      if (buffer == nullptr) continue;
      uint32_t r = pass.Enter();
      if (r == 0) {
        host->CmdPhaseSet(1);
        r = pass.ReadPage(area.sector, area.word[0] + k);
        host->CmdPhaseSet(2);
      }
      if (r != 0) return r;
      for (uint32_t w = 0; w < m_PageWords; ++w) {
        const uint16_t v = port.Read();
        if (wide) {
          plat::StoreBe16(buffer + 2 * static_cast<size_t>(w), v);
        } else {
          buffer[w] = static_cast<uint8_t>(v);
        }
      }
    }
  }
  return pass.Leave();
}

uint32_t StdNand::BlankCheckOTP() {
  if (m_OtpInfo_p == nullptr) return ALG_RES_PASS;
  FlashProgAPI* host = m_FlashProgAPI_p;
  OtpPass pass(*this, host, OTP_OP_E::BLANK);
  pass.CheckTable();
  ose::dbgprintf("StdNand::BlankCheckOTP()%s\n", m_bForceOTPBlankCheck != 0 ? " - every page" : "");
  for (uint32_t i = 0; i < m_OtpInfo_p->area_count; ++i) {
    const NAND_OTP_Area& area = m_OtpInfo_p->area[i];
    if (!host->SectorSelGet(SECT_SEL_PROGRAM, area.sector)) continue;
    for (uint32_t k = 0; k < area.word[1]; ++k) {
      if (m_bForceOTPBlankCheck == 0) {
        // Only a page the image programs must be blank.
        const uint64_t offset = OtpPageOffset(*this, area, k);
        void* src = nullptr;
        const uint32_t got =
            offset > 0xFFFFFFFFu ? 0 : host->ImageBufGet(static_cast<uint32_t>(offset), &src, m_PageBytes);
        if (got < m_PageBytes || src == nullptr || AllErased(static_cast<const uint8_t*>(src), m_PageBytes))
          continue;
      }
      const uint32_t page = area.word[0] + k;
      uint32_t r = pass.Enter();
      if (r == 0) r = pass.ReadPage(area.sector, page);
      if (r == 0) r = pass.ComparePage(area.sector, page, m_PageBuf_p);
      if (r != 0) return r;
    }
  }
  return pass.Leave();
}
