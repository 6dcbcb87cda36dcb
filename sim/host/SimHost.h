// The simulated host program: a complete implementation of the host's programming interface,
// plus the test-side controls a job runner or a test uses to set it up and to inspect what the
// module did through it.
//
// Conventions of this host:
// - Settings: a name holds either a number or a text. SFValueGet answers numeric settings only,
//   SFStringGet text settings only; the other kind, or no setting, answers false and leaves the
//   out value untouched. Setting a name replaces whatever it held before. Names are exact.
// - The image is read-only memory (a private copy of a file's or of handed-in bytes): a module
//   that writes into it faults at once. Read jobs store what they read in a separate writable
//   read-back buffer (PrepareReadBack), and their windows point there.
// - Sockets are 1..4; DUT d (1..4, mask bit d - 1) sits in socket 5 - d. States: ACTIVE (1),
//   FAILED (2), EMPTY (3), DISABLED (4). A failed or empty socket stays so whatever the module
//   sets; only the test side (SetPopulated, ResetSockets) brings it back. Every change between
//   active and not active is forwarded to an attached board.
// - SocketFailReport answers 0 when no socket is ACTIVE after the report (disabled sockets do
//   not count), else 1.
// - Sector selection: two kinds (0 erase, 1 program/verify/read/blank/OTP), SectorCount()
//   sectors each, all selected at first. SectorSelSet changes a pending copy; SectorSelApply
//   makes the pending copy the applied one; SectorSelGet answers the applied state. A sector
//   outside the table reads as not selected and is not changed.
// - SysEvtPoll: StopAfterPolls(n) lets the next n polls answer 0 and every later poll 1.
// - Delay(time) advances the virtual clock by `time` microseconds.
// - HSStreamCtrl streams the image from a current position (0 after every image change):
//     1 query:   *state = HS_STATE_DATA (1) while bytes remain, else HS_STATE_END (0);
//                *position = the position; *extra = the bytes left (at most 0xFFFFFFFF).
//     2 advance: the position moves on by *extra bytes; false (position kept) past the end.
//     3 seek:    the position becomes *position; false (position kept) beyond the end.
//   Commands 2 and 3 then answer state, position and bytes left as the query does.
//   RefuseStreamSeeks makes every seek answer false (position kept). The host is its board's
//   stream source (HostStreamSource): the streaming block reads the image from the position on.
// - Misuse of a slot (null pointers, socket or kind out of range, unknown command) never
//   crashes the host: it is recorded in UsageErrors() and answered harmlessly. Buffer misuse
//   (double free, foreign pointer, leaks found by CheckLeaks) is recorded in BufferErrors().
//
// Threading: operations come from one thread at a time, but the module's own thread may post
// event-log lines, raise errors and use buffers meanwhile; the event log, the error lists, the
// buffer table and the failure reports are guarded. Test-side setters are meant to be called
// while no operation runs; the stop request (StopAfterPolls, RequestStop) may come at any time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "include/ImagePageInfo.h"
#include "include/ProgAPI.h"
#include "sim/host/HostBoardLink.h"

namespace sim {

// What the host's ExceptionRaise throws (and records). The strings are copies.
struct HostError {
  uint32_t code = 0;
  uint16_t line = 0;
  std::string file;
  std::string text;       // empty when the raise carried no text
  bool has_text = false;  // false: the raise passed a null text

  // "error <code> at <file>:<line>" followed by ": <text>" when there is one.
  std::string Describe() const;
  bool operator==(const HostError&) const = default;
};

class SimHost final : public FlashProgAPI, public HostStreamSource {
 public:
  enum SKT_STATE_E : int {
    SKT_STATE_ACTIVE = 1,
    SKT_STATE_FAILED = 2,
    SKT_STATE_EMPTY = 3,
    SKT_STATE_DISABLED = 4,
  };
  enum SECT_SEL_E : int {
    SECT_SEL_ERASE = 0,
    SECT_SEL_PROGRAM = 1,
  };
  enum HS_CMD_E : int {
    HS_CMD_QUERY = 1,
    HS_CMD_ADVANCE = 2,
    HS_CMD_SEEK = 3,
  };
  enum HS_STATE_E : uint32_t {
    HS_STATE_END = 0,
    HS_STATE_DATA = 1,
  };
  static constexpr int kSockets = 4;
  static constexpr int kInfoImageSize = 18;
  static constexpr int kOptionByteSwap = 8;
  static constexpr uint32_t kDefaultWorkSpaceBytes = 64 * 1024;
  static constexpr uint32_t kDefaultSectors = 1024;
  // New host buffers and the work space start with this byte: their contents are undefined.
  static constexpr uint8_t kFreshFill = 0xA5;

  // One SocketFailReport call, as the module made it.
  struct FailReport {
    DEV_OP_E op;
    uint8_t dut_mask;
    uint32_t address;
    uint16_t data;
    bool operator==(const FailReport&) const = default;
  };
  struct SupplyCall {
    int supply;  // 1..3
    uint16_t level;
    bool last;
    bool operator==(const SupplyCall&) const = default;
  };
  struct NandPinsCall {
    int count;
    PIN_NAME_E we, oe, ale, cle;
    bool operator==(const NandPinsCall&) const = default;
  };
  struct PinMode {
    int mode;
    int level;
    bool operator==(const PinMode&) const = default;
  };

  SimHost();
  ~SimHost() override;
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  // ---- The host's programming interface ----
  void Supply1Set(uint16_t level, bool last) override;
  void Supply2Set(uint16_t level, bool last) override;
  void Supply3Set(uint16_t level, bool last) override;
  void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int a, int b) override;
  int SysEvtPoll() override;
  void PinModeSet(PIN_NAME_E pin, int mode, int level) override;
  void Delay(uint32_t time) override;
  BusAddr AuxAddrGet() override;
  BusAddr GangPortAddrGet() override;
  BusAddr CompareValueAddrGet() override;
  BusAddr CompareMaskAddrGet() override;
  const char* InfoStrGet(int index) override;
  int OptionGet(int index) override;
  BusAddr SinglePortAddrGet() override;
  void NandPinsSet(int count, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) override;
  uint8_t SocketFailReport(DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t data) override;
  bool SectorSelGet(int kind, uint32_t sector) override;
  void SectorSelSet(int kind, uint32_t sector, bool selected) override;
  void HwParamSet(uint32_t value) override;
  void* MemBufGet(uint32_t bytes) override;
  void MemBufFree(void* buffer) override;
  bool SFValueGet(const char* name, uint32_t* value) override;
  bool SFStringGet(const char* name, const char** value) override;
  void EvtLogPost(const char* line) override;
  bool PinCheck(PIN_NAME_E pin) override;
  [[noreturn]] void ExceptionRaise(uint32_t code, uint16_t line, const char* file, const char* text) override;
  void SocketStateSet(int state, uint16_t socket) override;
  uint32_t* CurrentOpGet() override;
  int SocketStateGet(uint16_t socket) override;
  uint32_t WorkSpaceGet(void** out) override;
  uint32_t ImageBufGet(uint32_t addr, void** buffer, uint32_t length) override;
  void CmdPhaseSet(int phase) override;
  BusAddr ResourceAddrGet(int index) override;
  void BBScanStateSet(int state) override;
  void DevicePoweredSet(int powered) override;
  void SectorSelApply() override;
  int JobTypeGet() override;
  bool HSStreamCtrl(int cmd, uint32_t* state, uint64_t* position, uint32_t* extra) override;

  // ---- Board ----
  // The board that answers register addresses and follows sockets, pins and supplies (null
  // detaches; not owned). Attaching tells the board the current active state of every socket
  // and makes the host its stream source; detaching takes the source away again.
  void AttachBoard(HostBoardLink* board);
  HostBoardLink* Board() const { return m_board_p; }

  // Addresses answered while no board is attached (unregistered: 0).
  void SetResourceAddr(int index, BusAddr addr);
  void SetAuxAddr(BusAddr addr) { m_aux_addr = addr; }
  void SetGangPortAddr(BusAddr addr) { m_gang_port_addr = addr; }
  void SetCompareValueAddr(BusAddr addr) { m_compare_value_addr = addr; }
  void SetCompareMaskAddr(BusAddr addr) { m_compare_mask_addr = addr; }
  void SetSinglePortAddr(BusAddr addr) { m_single_port_addr = addr; }

  // ---- Settings ----
  void SetValue(const std::string& name, uint32_t value);
  void SetString(const std::string& name, const std::string& value);
  void Remove(const std::string& name);
  void Clear();
  // Every name the module asked for (either kind), found or not.
  std::set<std::string> QueriedSettings() const;
  // The names the module asked for as a number (SFValueGet), and as a text (SFStringGet).
  std::set<std::string> QueriedValues() const;
  std::set<std::string> QueriedStrings() const;

  // ---- Image ----
  // A private read-only copy of the bytes becomes the image.
  void SetImage(const std::vector<uint8_t>& bytes);
  void SetImage(const uint8_t* data, size_t size);
  // The file (a regular file) is read once into a private read-only copy, kept until the image
  // changes or the host ends; later changes to the file do not reach it. False (image left
  // empty) when it cannot be opened or read; *error says why.
  bool MapImageFile(const std::string& path, std::string* error = nullptr);
  void ClearImage();
  const uint8_t* ImageData() const { return m_image_p; }
  uint64_t ImageSize() const { return m_image_size; }
  // Information strings other than the image size (index 18 always answers the image size);
  // an index never set answers an empty text. Options never set answer 0.
  void SetInfoStr(int index, const std::string& text);
  void SetOption(int index, int value) { m_options[index] = value; }
  // How often the module asked OptionGet for an option, and WorkSpaceGet for the work space.
  uint32_t OptionQueries(int index) const;
  uint32_t WorkSpaceQueries() const { return m_work_space_queries; }
  uint32_t ImageBufCalls() const { return m_image_buf_calls; }

  // ---- Image windows, as the host hands them to Program, Verify and Read ----
  // Sectors are blocks of `block_bytes`; a partial last block counts as a sector. A window
  // covers blocks [first_block, first_block + num_blocks) clipped to the data; end_data_p is
  // its last valid byte. Windows stay valid until the image or read-back buffer changes.
  // Bad arguments (block_bytes 0, no data, first block beyond the data, 0 blocks) throw
  // std::invalid_argument.
  ImagePageInfo ImageWindow(uint32_t block_bytes) const;
  ImagePageInfo ImageWindow(uint32_t block_bytes, uint32_t first_block, uint32_t num_blocks) const;
  std::vector<ImagePageInfo> ImageWindows(uint32_t block_bytes, uint32_t blocks_per_window) const;
  // A writable buffer of `bytes`, filled with 0xFF, where a Read stores what it reads.
  void PrepareReadBack(uint64_t bytes);
  const std::vector<uint8_t>& ReadBack() const { return m_read_back; }
  ImagePageInfo ReadWindow(uint32_t block_bytes) const;
  ImagePageInfo ReadWindow(uint32_t block_bytes, uint32_t first_block, uint32_t num_blocks) const;
  std::vector<ImagePageInfo> ReadWindows(uint32_t block_bytes, uint32_t blocks_per_window) const;
  // page_mode of the windows built from now on (default 0; 4 asks for the streaming path).
  void SetWindowPageMode(uint32_t mode) { m_window_page_mode = mode; }

  // ---- Streaming ----
  uint64_t StreamPosition() const { return m_stream_pos; }
  uint32_t StreamRead(uint8_t* dst, uint32_t n) override;
  void RefuseStreamSeeks(bool refuse) { m_refuse_seeks = refuse; }
  // HSStreamCtrl calls with command 1, 2 or 3 (answered true or false).
  uint32_t StreamCalls(int cmd) const { return cmd >= 1 && cmd <= 3 ? m_stream_calls[cmd] : 0; }

  // ---- Buffers ----
  // The total of live buffer bytes above which MemBufGet answers null (0 = no limit).
  void SetMemLimit(uint64_t bytes) { m_mem_limit = bytes; }
  // The n-th MemBufGet from now (1 = the next) answers null; 0 switches this off.
  void FailMemBufGetAt(uint32_t n);
  size_t LiveBuffers() const;
  uint64_t LiveBufferBytes() const;
  uint32_t MemBufGetCalls() const;
  std::vector<std::string> BufferErrors() const;
  // Records every live buffer as a leak in BufferErrors() and answers all buffer errors.
  std::vector<std::string> CheckLeaks();
  void SetWorkSpaceSize(uint32_t bytes);
  uint32_t WorkSpaceSize() const { return static_cast<uint32_t>(m_work_space.size()); }
  uint8_t* WorkSpace() { return m_work_space.data(); }

  // ---- Event log, errors, misuse ----
  std::vector<std::string> EventLog() const;
  void ClearEventLog();
  // Called with every posted line as well (null: none).
  void SetEventLogSink(std::function<void(const std::string&)> sink);
  std::vector<HostError> Errors() const;
  // The last raised error; a default HostError (code 0) when none was raised.
  HostError LastError() const;
  void ClearErrors();
  std::vector<std::string> UsageErrors() const;

  // ---- Sockets ----
  // Populated: active, failure cleared. Not populated: empty. All four are populated at first.
  void SetPopulated(int socket, bool populated);
  bool Populated(int socket) const;
  // Every populated socket active again, every empty one empty; reports are kept.
  void ResetSockets();
  int SocketState(int socket) const;
  bool SocketFailed(int socket) const;
  std::vector<FailReport> FailReports() const;
  // The reports whose mask holds the socket's DUT, in order.
  std::vector<FailReport> FailReportsOf(int socket) const;
  void ClearFailReports();

  // ---- Sector selection ----
  // Resizes both tables to `count` sectors, all selected (pending and applied).
  void SetSectorCount(uint32_t count);
  uint32_t SectorCount() const { return m_sector_count; }
  // Sets both the pending and the applied state (a job's own selection).
  void PresetSectorSel(int kind, uint32_t sector, bool selected);
  void PresetAllSectors(int kind, bool selected);
  // The state SectorSelSet has prepared but no SectorSelApply has taken yet.
  bool PendingSectorSel(int kind, uint32_t sector) const;
  uint32_t SectorSelApplyCalls() const { return m_apply_calls; }

  // ---- Stop polling ----
  void StopAfterPolls(uint32_t n);
  void RequestStop() { StopAfterPolls(0); }
  void ClearStop();
  uint64_t Polls() const { return m_polls.load(); }

  // ---- Current operation, job type ----
  void SetCurrentOp(uint32_t op) { m_current_op = op; }
  uint32_t CurrentOp() const { return m_current_op; }
  void SetJobType(int type) { m_job_type = type; }

  // ---- Supplies, pins, phases, timing ----
  uint16_t SupplyLevel(int supply) const;  // 1..3; 0 = off or never set
  const std::vector<SupplyCall>& SupplyCalls() const { return m_supply_calls; }
  // Last level set on a pin; false when the pin was never set.
  bool PinLevel(PIN_NAME_E pin, PIN_LEVEL_E* level) const;
  bool PinModeOf(PIN_NAME_E pin, PinMode* mode) const;
  uint32_t PinLevelCalls() const { return m_pin_level_calls; }
  const std::vector<NandPinsCall>& NandPinsCalls() const { return m_nand_pins_calls; }
  // Answer of PinCheck while no board is attached (default true).
  void SetPinCheck(PIN_NAME_E pin, bool ok) { m_pin_check[pin] = ok; }
  uint32_t HwParam() const { return m_hw_param; }
  uint32_t HwParamCalls() const { return m_hw_param_calls; }
  int CmdPhase() const { return m_cmd_phase; }  // 0 before the first call
  uint32_t CmdPhaseCalls(int phase) const;      // calls with phase 1 or 2
  const std::vector<int>& BBScanStates() const { return m_bb_scan_states; }
  const std::vector<int>& PoweredStates() const { return m_powered_states; }
  uint32_t DelayCalls() const { return m_delay_calls; }
  uint64_t DelayTotal() const { return m_delay_total; }
  uint32_t LastDelay() const { return m_last_delay; }

 private:
  struct Buffer {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size;
    uint64_t serial;
  };
  struct Freed {
    std::unique_ptr<uint8_t[]> bytes;  // kept so that the address is not handed out again
    uint32_t size;
    uint64_t serial;
  };

  void SupplySet(int supply, uint16_t level, bool last);
  void Usage(const std::string& what);
  bool ValidSocket(int socket) const { return socket >= 1 && socket <= kSockets; }
  bool ValidKind(int kind) const { return kind == SECT_SEL_ERASE || kind == SECT_SEL_PROGRAM; }
  void SetSocketStateInternal(int socket, int state);
  bool AnySocketActive() const;
  void ReleaseImage();
  void ImageChanged();
  void StreamAnswer(uint32_t* state, uint64_t* position, uint32_t* extra) const;
  ImagePageInfo BuildWindow(const uint8_t* base, uint64_t size, uint32_t block_bytes, uint32_t first_block,
                            uint32_t num_blocks) const;
  std::vector<ImagePageInfo> BuildWindows(const uint8_t* base, uint64_t size, uint32_t block_bytes,
                                          uint32_t blocks_per_window) const;

  HostBoardLink* m_board_p = nullptr;
  std::map<int, BusAddr> m_resource_addrs;
  BusAddr m_aux_addr = 0;
  BusAddr m_gang_port_addr = 0;
  BusAddr m_compare_value_addr = 0;
  BusAddr m_compare_mask_addr = 0;
  BusAddr m_single_port_addr = 0;

  std::map<std::string, uint32_t> m_values;
  std::map<std::string, std::string> m_strings;
  std::set<std::string> m_queried;
  std::set<std::string> m_queried_values;
  std::set<std::string> m_queried_strings;

  const uint8_t* m_image_p = nullptr;
  uint64_t m_image_size = 0;
  void* m_map_p = nullptr;  // the mapping behind the image (null: none)
  size_t m_map_bytes = 0;
  std::string m_image_size_text = "0";
  std::map<int, std::string> m_info_strings;
  std::map<int, int> m_options;
  std::map<int, uint32_t> m_option_queries;
  uint32_t m_work_space_queries = 0;
  uint32_t m_image_buf_calls = 0;
  uint64_t m_stream_pos = 0;
  bool m_refuse_seeks = false;
  uint32_t m_stream_calls[4] = {0, 0, 0, 0};
  std::vector<uint8_t> m_read_back;
  uint32_t m_window_page_mode = 0;

  mutable std::mutex m_mutex;  // guards the members down to m_usage_errors
  std::map<const void*, Buffer> m_buffers;
  std::map<const void*, Freed> m_freed;
  std::deque<const void*> m_freed_order;
  uint64_t m_freed_bytes = 0;
  uint64_t m_live_bytes = 0;
  uint64_t m_buffer_serial = 0;
  uint32_t m_mem_buf_get_calls = 0;
  uint32_t m_fail_mem_buf_at = 0;
  std::vector<std::string> m_buffer_errors;
  std::vector<std::string> m_event_log;
  std::function<void(const std::string&)> m_event_sink;
  std::vector<HostError> m_errors;
  std::vector<FailReport> m_fail_reports;
  std::vector<std::string> m_usage_errors;
  uint64_t m_mem_limit = 0;

  std::vector<uint8_t> m_work_space;

  int m_state[kSockets + 1] = {0, SKT_STATE_ACTIVE, SKT_STATE_ACTIVE, SKT_STATE_ACTIVE, SKT_STATE_ACTIVE};
  bool m_populated[kSockets + 1] = {false, true, true, true, true};

  uint32_t m_sector_count = kDefaultSectors;
  std::vector<uint8_t> m_sel_applied[2];
  std::vector<uint8_t> m_sel_pending[2];
  uint32_t m_apply_calls = 0;

  std::atomic<uint64_t> m_polls{0};
  std::atomic<uint64_t> m_stop_at{UINT64_MAX};  // polls above this count answer 1

  uint32_t m_current_op = 0;
  int m_job_type = 1;

  uint16_t m_supply_level[4] = {0, 0, 0, 0};
  std::vector<SupplyCall> m_supply_calls;
  std::map<PIN_NAME_E, PIN_LEVEL_E> m_pin_levels;
  std::map<PIN_NAME_E, PinMode> m_pin_modes;
  std::map<PIN_NAME_E, bool> m_pin_check;
  uint32_t m_pin_level_calls = 0;
  std::vector<NandPinsCall> m_nand_pins_calls;
  uint32_t m_hw_param = 0;
  uint32_t m_hw_param_calls = 0;
  int m_cmd_phase = 0;
  uint32_t m_cmd_phase_calls[3] = {0, 0, 0};
  std::vector<int> m_bb_scan_states;
  std::vector<int> m_powered_states;
  uint32_t m_delay_calls = 0;
  uint64_t m_delay_total = 0;
  uint32_t m_last_delay = 0;
};

}  // namespace sim
