// The simulated programmer: the OS runtime, the host, the controller board with its FPGA and up
// to four NAND devices, and the load module running on its own process. It wires them together
// (the bus to the board, the host to the board, each populated socket's device into the board),
// starts the module's main process, performs the handshake from the calling thread (which
// becomes the host's process), runs the operations from the host side as a host program does,
// and at the end destroys the algorithm with the destroy signal and ends the module's process.
//
// Operations: each RunOp call is one host operation on the algorithm object, run on the calling
// thread. An error raised inside (the host's HostError, the module's own ModuleError, or any
// other exception of the simulation) is caught at the call boundary and comes back in the result
// record, so the job can go on (typically with PowerDown) or end cleanly.
//
// Host's current-operation codes (what CurrentOpGet answers while an operation runs); schemes and
// the algorithm tell program, verify and read jobs apart by them:
//   0 Initialize, 1 PowerUp, 2 IDCheck, 3 Program, 4 Erase, 5 BlankCheck,
//   10 Verify after a Program since the last PowerUp (a program job's verify),
//   11 Verify without a Program before it (a verify-only job), 13 Read, 15 PowerDown.
// The job type (JobTypeGet) is Options::job_type for the whole session.
//
// Read: the host chooses the socket the module reads (the board's read DUT); the pages land in
// the host's writable read-back buffer, whose windows the Read calls get.
//
// One started programmer per process at a time: the bus, the OS runtime, the module's
// process-wide state and its creation hook are process-wide. Start gives the module a fresh load
// (its process-wide state is put back to its start-up values); with a test description it sets
// the module's creation hook (replacing one set before) and Teardown clears it. Teardown leaves
// nothing of this programmer behind.
//
// The calling thread that runs Start must also run the operations and Teardown (or the
// destructor): the host's signals are received on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/DeviceDescription.h"
#include "include/ImagePageInfo.h"
#include "platform/ose/ose.h"
#include "sim/board/SimBoard.h"
#include "sim/host/SimHost.h"
#include "sim/nand/SimNand.h"
#include "sim/nand/SimNandConfig.h"

class QVAlgorithm;

namespace sim {

// The operations a host runs on the algorithm.
enum class PROG_OP_E : uint8_t {
  INITIALIZE,
  POWER_UP,
  ID_CHECK,
  ERASE,
  BLANK_CHECK,
  PROGRAM,
  VERIFY,
  READ,
  POWER_DOWN,
};
// "Initialize", "PowerUp", "IDCheck", "Erase", "BlankCheck", "Program", "Verify", "Read", "PowerDown".
const char* ProgOpName(PROG_OP_E op);

// Host's current-operation codes, as listed above.
inline constexpr uint32_t kCurOpInitialize = 0;
inline constexpr uint32_t kCurOpPowerUp = 1;
inline constexpr uint32_t kCurOpIdCheck = 2;
inline constexpr uint32_t kCurOpProgram = 3;
inline constexpr uint32_t kCurOpErase = 4;
inline constexpr uint32_t kCurOpBlankCheck = 5;
inline constexpr uint32_t kCurOpVerifyAfterProgram = 10;
inline constexpr uint32_t kCurOpVerify = 11;
inline constexpr uint32_t kCurOpRead = 13;
inline constexpr uint32_t kCurOpPowerDown = 15;

// The FPGA the board carries: plain bus cycles only, the program/verify state machine, or the
// state machine with the streaming block.
enum class FPGA_KIND_E : uint8_t {
  STANDARD,       // version 0x0100
  STATE_MACHINE,  // version 0xF116, revision 6
  STREAMING,      // version 0xF117, revision 2
};

// What became of one socket in one operation.
enum class SKT_RESULT_E : uint8_t {
  EMPTY,  // no device in the socket
  OUT,    // populated, but not active when the operation began (failed or disabled before)
  PASS,   // active, and no failure reported for it
  FAIL,   // the module reported it failed during the operation
};
const char* SktResultName(SKT_RESULT_E r);  // "empty", "out", "pass", "fail"

// Where an error that ended an operation came from.
enum class ERROR_SOURCE_E : uint8_t {
  NONE,
  HOST,    // raised through the host's ExceptionRaise
  MODULE,  // raised by the module without a host
  OTHER,   // anything else: no algorithm, bad windows, a fault of the simulation
};

struct OpResult {
  PROG_OP_E op = PROG_OP_E::INITIALIZE;
  // The module answered (every call of the operation returned). IDCheck answers 1 for pass and
  // 0 for fail, Initialize 0; the others 0 for pass or their result code (the first non-zero
  // answer over the windows).
  bool returned = false;
  uint32_t code = 0;
  ERROR_SOURCE_E error_source = ERROR_SOURCE_E::NONE;
  HostError error;  // code, line, file and text of what was raised (OTHER: code 0 and the text)
  // Per socket 1..4 (index socket - 1).
  std::array<SKT_RESULT_E, SimHost::kSockets> sockets{};
  std::vector<SimHost::FailReport> reports;  // the failure reports made during the operation
  std::vector<std::string> event_log;        // the event-log lines posted during it
  uint64_t time_ns = 0;                      // modelled time on the virtual clock
  uint32_t current_op = 0;                   // the current-operation code the host showed
  uint32_t calls = 0;                        // module calls made (one per image window)
  int read_socket = 0;                       // Read: the socket read
  std::vector<uint8_t> read_data;            // Read: what it delivered (unless not kept)

  // Returned, with the pass answer of the operation, and nothing raised.
  bool Passed() const;
  SKT_RESULT_E Socket(int socket) const;
  // One line: the operation, its answer or the error.
  std::string Describe() const;
};

// Per-operation choices.
struct OpOptions {
  // Program, Verify, Read: the image handed over in windows of this many blocks; empty: the
  // programmer's Options::window_blocks (0 = the whole image in one window).
  std::optional<uint32_t> window_blocks;
  // Read: the socket to read (1..4, an active one); 0 = the first active socket in order 1..4.
  int read_socket = 0;
  // Read: bytes of the read-back buffer; 0 = the image's size when there is an image, else the
  // description's image blocks.
  uint64_t read_bytes = 0;
  // Read: copy what was read into the result (else it stays in Host().ReadBack() until the
  // next Read).
  bool keep_read_data = true;
  // The current-operation code to show instead of the operation's own.
  std::optional<uint32_t> current_op;
};

class SimProgrammer {
 public:
  // One socket of the job.
  struct SocketOptions {
    bool populated = true;
    // The device in the socket; empty: DeviceConfigFor() of the programmer's description.
    std::optional<SimNandConfig> device;
    // Factory bad blocks added to the device, with its default mark.
    std::vector<uint32_t> factory_bad;
    // What every die answers to read ID instead of its own words (a wrong device).
    std::optional<std::vector<uint16_t>> id_words;
    // A saved device loaded into the array (a dump of DeviceBytes(), each page's main area then
    // its spare area, in page order): the bytes, or a file (not both).
    std::vector<uint8_t> dump;
    std::string dump_file;
  };

  struct Options {
    // How long the host waits for the module's answer to the host pointer and for the
    // acknowledgement of the destroy request, in real milliseconds.
    uint32_t reply_timeout_ms = 2000;
    // The module's main process; empty: the load module's own entry, lm_alg_main.
    std::function<void()> module_entry;
    // Echo the module's debug print to stderr as it is written (it is captured either way).
    bool echo_debug = false;

    // The device: empty = this build's device description, created by the module's own
    // AlgoCreate; set = this description, created through the module's creation hook.
    std::optional<TestDeviceDescription> test_device;
    // The board: kind, FPGA version and revision, timings.
    SimBoardConfig board = BoardConfig(FPGA_KIND_E::STATE_MACHINE);
    // Sockets 1..4 (index socket - 1).
    std::array<SocketOptions, SimHost::kSockets> sockets{};
    // The job's settings, by their exact names.
    std::map<std::string, uint32_t> values;
    std::map<std::string, std::string> strings;
    // The image: bytes (the host takes its own read-only copy), bytes borrowed for the
    // construction only (image_data/image_size: copied the same way), or a file read once into
    // the host's own read-only copy (only one of them).
    std::vector<uint8_t> image;
    const uint8_t* image_data = nullptr;
    size_t image_size = 0;
    std::string image_file;
    // Program, Verify, Read: blocks per image window (0 = the whole image in one window).
    uint32_t window_blocks = 0;
    // page_mode of those windows (4 asks for the streaming path where the FPGA has it).
    uint32_t window_page_mode = 0;
    // What JobTypeGet answers (1 = program job).
    int job_type = 1;
    // What the host's OptionGet answers, by option index (SimHost::kOptionByteSwap = 8: the
    // byte order the host hands image words in); an index not listed answers 0.
    std::map<int, int> host_options;
    // Bytes of the host's work space (WorkSpaceGet); empty: SimHost::kDefaultWorkSpaceBytes.
    std::optional<uint32_t> work_space_bytes;
  };

  // Builds the board, the devices and the host from the options. Throws std::invalid_argument
  // (naming the socket or file) when a device cannot be built, a dump does not fit its device or
  // the image cannot be read.
  SimProgrammer();
  explicit SimProgrammer(Options options);
  ~SimProgrammer();
  SimProgrammer(const SimProgrammer&) = delete;
  SimProgrammer& operator=(const SimProgrammer&) = delete;

  // ---- Configuration helpers ----
  // A board of the given FPGA kind and board kind, the other values the board's defaults.
  static SimBoardConfig BoardConfig(FPGA_KIND_E fpga, BOARD_KIND_E kind = BOARD_KIND_E::FPGA_CS3);
  // The device a description describes: geometry, width, address cycles (from the address
  // style), read form, dies with their CE pins and ID words, and the factory mark's place (the
  // description's mark position, or `mark_word` when given).
  static SimNandConfig DeviceConfigFor(const TestDeviceDescription& d,
                                       std::optional<uint32_t> mark_word = std::nullopt);

  // ---- The parts ----
  SimHost& Host() { return m_host; }
  // The OS runtime of the module and the host; it exists from Start on (a programmer that could
  // not start throws std::logic_error here).
  ose::Runtime& Runtime();
  SimBoard& Board() { return *m_board_p; }
  // The device in socket 1..4; null for an empty socket.
  SimNand* Device(int socket) const;
  // The description the devices follow (this build's, or the test description).
  const TestDeviceDescription& Description() const { return m_desc; }
  // Bytes of one image block: pages x (main + spare words) x bytes per word.
  uint32_t BlockBytes() const;

  // ---- The module ----
  // Starts the module and performs the handshake. Answers the algorithm's interface, or null
  // when the module did not hand one out; FailureReason() then says why. Runs once; later calls
  // answer the first result.
  QVAlgorithm* Start();
  // Destroys the algorithm (destroy signal, then its acknowledgement), ends the module's process
  // and detaches the host and the bus. False when the acknowledgement did not come
  // (FailureReason() says so); the process is ended either way. Runs once; later calls answer
  // true. What was left behind (pool blocks, host buffers, signal buffers) is in
  // TeardownProblems().
  bool Teardown();

  QVAlgorithm* Algorithm() const { return m_alg_p; }
  bool Started() const { return m_started; }
  // Empty while nothing failed.
  const std::string& FailureReason() const { return m_reason; }
  // Everything the module wrote to the OS debug print so far.
  std::string DebugText() const { return m_runtime_p ? m_runtime_p->DebugText() : std::string(); }
  // After Teardown: one line per thing left behind; empty when everything was given back.
  const std::vector<std::string>& TeardownProblems() const { return m_teardown_problems; }

  // ---- Factory marks where the module reads them ----
  // Where the started module's initial scan looks for a block's factory mark, once Initialize
  // has built the scheme and read the settings: the block's mark pages and the spare words (x8:
  // bytes) it compares, from the scheme's mark descriptor, the mark position ("BB: mark
  // position", the scheme's own offset) and the built-in small-page descriptor; and a value
  // every compare finds (0x0000, or "Special BB flag" for flag-value marks). Nothing before
  // Initialize, or when the scan reads marks its own way (the page-check and table styles).
  struct MarkPlace {
    std::vector<uint32_t> pages;
    std::vector<uint32_t> spare_words;
    uint16_t value = 0x0000;
    // Per spare word the bits compared (0x00FF: the low byte), and whether a mark needs every
    // word marked (the descriptor's AND codes) or any one.
    std::vector<uint16_t> compared_bits;
    bool every_word = false;
  };
  std::optional<MarkPlace> ModuleMarkPlace(uint32_t block);
  // Whether the started module's Erase goes through the scheme (image blocks) rather than over
  // the whole device (device blocks).
  bool ModuleErasesByScheme();
  // Makes a block of a socket's device factory bad (its erase fails, the mark stays), with the
  // mark's value in every listed spare word of every listed page.
  void LayFactoryMark(int socket, uint32_t block, const MarkPlace& place);

  // ---- Operations ----
  OpResult RunOp(PROG_OP_E op, const OpOptions& opt = {});
  OpResult Initialize() { return RunOp(PROG_OP_E::INITIALIZE); }
  OpResult PowerUp() { return RunOp(PROG_OP_E::POWER_UP); }
  OpResult IDCheck() { return RunOp(PROG_OP_E::ID_CHECK); }
  OpResult Erase() { return RunOp(PROG_OP_E::ERASE); }
  OpResult BlankCheck() { return RunOp(PROG_OP_E::BLANK_CHECK); }
  OpResult Program() { return RunOp(PROG_OP_E::PROGRAM); }
  OpResult Verify() { return RunOp(PROG_OP_E::VERIFY); }
  OpResult Read(int socket = 0);
  OpResult PowerDown() { return RunOp(PROG_OP_E::POWER_DOWN); }

  // The windows Program and Verify hand over (Read: over the read-back buffer).
  std::vector<ImagePageInfo> ImageWindows(uint32_t window_blocks) const;

 private:
  // Waits for a signal of number `sig_no` from the module; null on time-out.
  ose::SIGNAL* AwaitReply(ose::SIGSELECT sig_no);
  void BuildSockets();
  void SetUpHost();
  uint32_t CurrentOpFor(PROG_OP_E op) const;
  // Runs the module calls of one operation; answers the code (throws what the module raises).
  uint32_t CallModule(PROG_OP_E op, const OpOptions& opt, OpResult& r);
  int ChooseReadSocket(int wanted) const;
  void SelectReadSocket(int socket);
  void ReleaseProcessWideState();

  Options m_options;
  TestDeviceDescription m_desc;
  // Declared before the host and the runtime, so that they outlive the module's process, which
  // may use them until the runtime ends that process.
  std::array<std::unique_ptr<SimNand>, SimHost::kSockets> m_nand;
  std::unique_ptr<SimBoard> m_board_p;
  SimHost m_host;
  // Made by Start once the process-wide state is this programmer's: the OS services of every
  // thread go to the newest runtime, so no other programmer may have one meanwhile.
  std::unique_ptr<ose::Runtime> m_runtime_p;

  bool m_started = false;
  bool m_torn_down = false;
  bool m_owns_process = false;  // this programmer holds the process-wide state
  bool m_hook_set = false;
  bool m_programmed = false;  // a Program ran since the last PowerUp
  ose::PROCESS m_host_pid = 0;
  ose::PROCESS m_module_pid = 0;
  QVAlgorithm* m_alg_p = nullptr;
  std::string m_reason;
  std::vector<std::string> m_teardown_problems;
};

}  // namespace sim
