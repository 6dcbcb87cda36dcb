/*
 * Runs a flash load module against a simulated board: the constructor turns a device description
 * and options into up to one simulated NAND per socket, fills the host object and wires both to
 * the board. Start claims the process-wide state, runs the module on its own thread and swaps the
 * host pointer for the algorithm pointer by signals. RunOp then calls the algorithm on the
 * caller's thread and turns codes, exceptions, fail reports and socket states into one OpResult.
 * Teardown asks the module to destroy itself, joins its thread, notes leftovers and frees the
 * process for the next programmer. Bus, creation hook and module statics are shared by the whole
 * process, so one started programmer at a time may hold them.
 */
#include "sim/SimProgrammer.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "bbm/BBMarkDescriptor.h"
#include "bbm/BadBlockMgr.h"
#include "frame/lm_alg.h"
#include "hwapi/BufPool.h"
#include "hwapi/LM_Phapi.h"
#include "hwapi/ModuleError.h"
#include "include/FlashAlg.h"
#include "include/FlashAlg64.h"
#include "platform/bus/Bus.h"
#include "platform/bus/Clock.h"
#include "stdnand/StdNand.h"

namespace sim {

namespace {

// The main process's name in the load module's configuration: the module's identity.
constexpr const char* kModuleProcessName = "7D4C2A95";

// DEVPARMS bits the device model follows.
constexpr uint32_t kFlagATwoCommandRead = 0x11;  // flags A: the read is 0x00, address, 0x30
// With 0x8006 the flag is set and the mark sits at offset 6; with the flag clear the low bits are
// not used and the offset follows from the device width.
constexpr uint32_t kMarkPosExplicit = 0x8000;    // mark position: bits 0..14 give the offset
constexpr uint32_t kMarkPosOffsetMask = 0x7FFF;
constexpr uint32_t kFlagCMarkPageFirst = 0x40;  // flags C: the mark pages of a block
constexpr uint32_t kFlagCMarkPageLast = 0x10;
constexpr uint32_t kFlagCMarkPageBeforeLast = 0x20;
constexpr uint32_t kFlagCEraseByScheme = 0x01;  // flags C: Erase goes through the scheme
// x16 devices with fewer main words than this read their marks with the built-in small-page
// descriptor.
constexpr uint32_t kSmallPageMainWordsBelow = 1024;

// The board's DUT register: bits 8..9 hold the DUT the single port reads.
constexpr uint16_t kReadDutMask = 0x0300;
constexpr uint32_t kReadDutShift = 8;

// The description the creation hook builds from, while a programmer with a test description runs.
std::atomic<TestDeviceDescription*> g_hook_desc_p{nullptr};
// Whether a started programmer holds the process-wide state.
std::atomic<bool> g_process_taken{false};

// Runs when the module creates its algorithm, so it can only reach the description through the
// global pointer. Null means there is no description to build from.
QVAlgorithm* CreateFromTestDescription() {
  TestDeviceDescription* desc_p = g_hook_desc_p.load();
  if (desc_p == nullptr) return nullptr;
  return CreateStdNand(*desc_p);
}

// Puts the load module's process-wide state back to its start-up values, as a fresh load of the
// module has it.
void FreshModuleState() {
  // Runs both when a programmer starts and when it releases the process, so neither run sees
  // statics of the other.
  LM_Phapi::ResetForTests();
  StdNand::ResetStaticsForTests();
}

// An empty module text leaves has_text false, so a missing text stays distinguishable from a given
// one.
HostError FromModuleError(const ModuleError& e) {
  HostError h;
  h.code = e.code;
  h.line = e.line;
  h.file = e.file;
  h.text = e.text;
  h.has_text = !e.text.empty();
  return h;
}

// Only the text is filled; code, line and file keep the defaults of HostError, since a plain
// exception carries none of them.
HostError Other(const std::string& text) {
  HostError h;
  h.text = text;
  h.has_text = true;
  return h;
}

// A saved device: a regular file of exactly `expected` bytes, checked before anything is read
// (a FIFO, a folder or an endless file is refused without reading it).
std::vector<uint8_t> ReadDumpFile(const std::string& path, const std::string& what, uint64_t expected) {
  // The type is tested before the file is opened, because opening a FIFO for reading can block
  // until a writer appears.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::invalid_argument(what + ": cannot open " + path);
  if (!S_ISREG(st.st_mode)) throw std::invalid_argument(what + ": " + path + " is not a regular file");
  // The size is compared before the buffer is allocated, so memory use follows the device size and
  // not the file.
  if (static_cast<uint64_t>(st.st_size) != expected) {
    throw std::invalid_argument(what + ": " + path + " holds " + std::to_string(st.st_size) +
                                " bytes, the device " + std::to_string(expected));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::invalid_argument(what + ": cannot open " + path);
  std::vector<uint8_t> bytes(expected);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(expected));
  // The count actually read is checked again, as the file can shrink between the size check and
  // the read.
  if (static_cast<uint64_t>(in.gcount()) != expected)
    throw std::invalid_argument(what + ": cannot read " + path);
  return bytes;
}

// Column and row address cycles of an address style: 0 -> 1 + 2, 1 -> 1 + 3, 2 and 4 -> 2 + 2,
// 3, 5, 6 and 7 -> 2 + 3.
void AddressCycles(uint32_t ale_style, uint32_t& column, uint32_t& row) {
  // An unknown style throws instead of guessing cycles. This surfaces from the constructor,
  // through DeviceConfigFor, when a socket takes its device from the description.
  switch (ale_style) {
    case 0:
      column = 1;
      row = 2;
      return;
    case 1:
      column = 1;
      row = 3;
      return;
    case 2:
    case 4:
      column = 2;
      row = 2;
      return;
    case 3:
    case 5:
    case 6:
    case 7:
      column = 2;
      row = 3;
      return;
    default:
      throw std::invalid_argument("the device description's address style " + std::to_string(ale_style) +
                                  " is unknown");
  }
}

// Where a factory mark sits: the spare word (x8: byte) the algorithm looks at first.
uint32_t DefaultMarkWord(const TestDeviceDescription& d) {
  // An explicit position wins over the defaults. Without one, an x8 device uses byte 5, and a
  // wider one uses word 2 with 8-bit marking and word 0 otherwise.
  const uint32_t pos = d.m_Parms.mark_pos;
  if ((pos & kMarkPosExplicit) != 0) return pos & kMarkPosOffsetMask;
  if (d.m_Parms.data_width == 8) return 5;
  return d.m_bUse8BitBBMarking ? 2 : 0;
}

// The flags are tested in a fixed order, so first beats last and last beats the one before. With
// 64 pages, 0x30 gives page 63, 0x20 alone gives page 62 and 0x70 gives page 0. Zero pages also
// answer 0, which keeps pages - 1 from wrapping.
uint32_t DefaultMarkPage(const TestDeviceDescription& d) {
  const uint32_t flags = d.m_Parms.flags_c;
  const uint32_t pages = d.m_Params.pages_per_blk;
  if ((flags & kFlagCMarkPageFirst) != 0 || pages == 0) return 0;
  if ((flags & kFlagCMarkPageLast) != 0) return pages - 1;
  if ((flags & kFlagCMarkPageBeforeLast) != 0 && pages > 1) return pages - 2;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- names and results

const char* ProgOpName(PROG_OP_E op) {
  switch (op) {
    case PROG_OP_E::INITIALIZE:
      return "Initialize";
    case PROG_OP_E::POWER_UP:
      return "PowerUp";
    case PROG_OP_E::ID_CHECK:
      return "IDCheck";
    case PROG_OP_E::ERASE:
      return "Erase";
    case PROG_OP_E::BLANK_CHECK:
      return "BlankCheck";
    case PROG_OP_E::PROGRAM:
      return "Program";
    case PROG_OP_E::VERIFY:
      return "Verify";
    case PROG_OP_E::READ:
      return "Read";
    case PROG_OP_E::POWER_DOWN:
      return "PowerDown";
  }
  // Reached only for a value outside the enumerators; the switch has no default, so the compiler
  // can warn when a new one is not handled.
  return "?";
}

const char* SktResultName(SKT_RESULT_E r) {
  switch (r) {
    case SKT_RESULT_E::EMPTY:
      return "empty";
    case SKT_RESULT_E::OUT:
      return "out";
    case SKT_RESULT_E::PASS:
      return "pass";
    case SKT_RESULT_E::FAIL:
      return "fail";
  }
  return "?";
}

// A call that raised or never returned has not passed. IDCheck reports success as 1 while the
// other operations report it as 0, so the same code means opposite things.
bool OpResult::Passed() const {
  if (!returned || error_source != ERROR_SOURCE_E::NONE) return false;
  return op == PROG_OP_E::ID_CHECK ? code == 1 : code == 0;
}

// Sockets count from 1 and the array from 0. A number outside the range is treated as a socket
// without a device.
SKT_RESULT_E OpResult::Socket(int socket) const {
  if (socket < 1 || socket > SimHost::kSockets) return SKT_RESULT_E::EMPTY;
  return sockets[static_cast<size_t>(socket - 1)];
}

// The code is shown only where no error was raised; the other cases describe the error, because no
// answer came back.
std::string OpResult::Describe() const {
  std::string s = ProgOpName(op);
  switch (error_source) {
    case ERROR_SOURCE_E::NONE:
      return s + " answered " + std::to_string(code);
    case ERROR_SOURCE_E::HOST:
      return s + " raised " + error.Describe();
    case ERROR_SOURCE_E::MODULE:
      return s + " raised (module, no host) " + error.Describe();
    case ERROR_SOURCE_E::OTHER:
      return s + " failed: " + error.text;
  }
  return s;
}

// ---------------------------------------------------------------- configuration

SimBoardConfig SimProgrammer::BoardConfig(FPGA_KIND_E fpga, BOARD_KIND_E kind) {
  // Only the kind, version and revision are set here; the remaining fields keep their
  // SimBoardConfig defaults.
  SimBoardConfig c;
  c.m_Kind = kind;
  switch (fpga) {
    case FPGA_KIND_E::STANDARD:
      c.m_FpgaVersion = 0x0100;
      c.m_FpgaRevision = 0;
      break;
    case FPGA_KIND_E::STATE_MACHINE:
      c.m_FpgaVersion = 0xF116;
      c.m_FpgaRevision = 6;
      break;
    case FPGA_KIND_E::STREAMING:
      c.m_FpgaVersion = 0xF117;
      c.m_FpgaRevision = 2;
      break;
  }
  return c;
}

// Translates the description the algorithm works from into the geometry of the simulated chip, so
// both agree on blocks, pages and address cycles. A given mark_word replaces the default mark
// offset, but not the mark page.
SimNandConfig SimProgrammer::DeviceConfigFor(const TestDeviceDescription& d,
                                             std::optional<uint32_t> mark_word) {
  const StdNandParamsPins& p = d.m_Params;
  SimNandConfig c;
  c.m_Blocks = p.dev_blocks;
  c.m_PagesPerBlock = p.pages_per_blk;
  c.m_MainWords = p.main_words;
  c.m_SpareWords = p.spare_words;
  c.m_Width = d.m_Parms.data_width;
  AddressCycles(p.ale_style, c.m_ColumnCycles, c.m_RowCycles);
  // Either bit of the mask is enough to select the two-command read: flags 0x01, 0x10 and 0x11 all
  // do.
  c.m_ReadForm =
      (d.m_Parms.flags_a & kFlagATwoCommandRead) != 0 ? READ_FORM_E::TWO_COMMAND : READ_FORM_E::ONE_COMMAND;
  // Without a die list the device is one die over all blocks, for instance 0 to 1023 for 1024
  // blocks. Zero blocks give last block 0, as 0 - 1 would wrap.
  if (d.m_Dies.empty()) {
    c.m_Dies.push_back(
        SimNandDie{p.pin_ce, 0, p.dev_blocks == 0 ? 0 : p.dev_blocks - 1, {d.m_Parms.id1, d.m_Parms.id2}});
  } else {
    // The dies share the first ID word and differ in the second, which is cut to 16 bits.
    for (const NandDieInfo& die : d.m_Dies) {
      c.m_Dies.push_back(SimNandDie{
          die.ce_pin, die.first_block, die.last_block, {d.m_Parms.id1, static_cast<uint16_t>(die.id2)}});
    }
  }
  c.m_DefaultMark.m_Pages = {DefaultMarkPage(d)};
  c.m_DefaultMark.m_SpareWord = mark_word.value_or(DefaultMarkWord(d));
  c.m_DefaultMark.m_Value = 0x0000;
  return c;
}

// ---------------------------------------------------------------- construction

SimProgrammer::SimProgrammer() : SimProgrammer(Options{}) {}

// Both m_desc and m_board_p are built from m_options, since the parameter has been moved from.
// Members initialise in declaration order, so m_options must stay declared ahead of them in the
// class.
SimProgrammer::SimProgrammer(Options options)
    : m_options(std::move(options)),
      m_desc(m_options.test_device ? *m_options.test_device : TestDeviceDescription::Build()),
      m_board_p(std::make_unique<SimBoard>(m_options.board)) {
  // The devices must exist before the host is set up, because SetUpHost tells the host and the
  // board which sockets hold one.
  BuildSockets();
  SetUpHost();
}

SimProgrammer::~SimProgrammer() {
  // Harmless after an explicit Teardown or without a Start: Teardown returns at once in both
  // cases.
  Teardown();
}

void SimProgrammer::BuildSockets() {
  // "BB: mark position" moves the mark the algorithm looks for; a device built for the job has
  // its factory marks there.
  std::optional<uint32_t> mark_word;
  auto pos = m_options.values.find("BB: mark position");
  // A position at or beyond the spare area is ignored and the description's default applies. The
  // override reaches only devices derived from the description; a socket with its own device
  // configuration keeps its marks.
  if (pos != m_options.values.end() && pos->second < m_desc.m_Params.spare_words) mark_word = pos->second;

  for (int s = 1; s <= SimHost::kSockets; ++s) {
    SocketOptions& so = m_options.sockets[static_cast<size_t>(s - 1)];
    const std::string who = "socket " + std::to_string(s);
    // The other options of an unpopulated socket are not looked at, and its entry in m_nand stays
    // null.
    if (!so.populated) continue;
    SimNandConfig cfg = so.device ? *so.device : DeviceConfigFor(m_desc, mark_word);
    for (uint32_t b : so.factory_bad) cfg.AddFactoryBad(b);
    // Replaces the ID words on each die alike, which lets a socket hold a device that differs from
    // the description only by its ID.
    if (so.id_words) {
      for (SimNandDie& die : cfg.m_Dies) die.m_IdWords = *so.id_words;
    }
    // Checked after the bad blocks and IDs are applied, so the answer covers the configuration the
    // device is really built from.
    const std::string why = cfg.Check();
    if (!why.empty()) throw std::invalid_argument(who + ": the device cannot be built: " + why);
    auto nand = std::make_unique<SimNand>(cfg);

    if (!so.dump.empty() || !so.dump_file.empty()) {
      if (!so.dump.empty() && !so.dump_file.empty())
        throw std::invalid_argument(who + ": a saved device given both as bytes and as a file");
      std::vector<uint8_t> file_bytes;
      if (!so.dump_file.empty()) file_bytes = ReadDumpFile(so.dump_file, who, cfg.DeviceBytes());
      // Binds to one of the two vectors without copying the device contents. It must not be used
      // after so.dump is emptied below.
      const std::vector<uint8_t>& bytes = so.dump_file.empty() ? so.dump : file_bytes;
      if (!nand->Load(bytes.data(), bytes.size())) {
        const std::string from = so.dump_file.empty() ? "the saved device" : so.dump_file;
        throw std::invalid_argument(who + ": " + from + " holds " + std::to_string(bytes.size()) +
                                    " bytes, the device " + std::to_string(cfg.DeviceBytes()));
      }
      // The device holds its own copy now.
      std::vector<uint8_t>().swap(so.dump);
    }
    // From here m_nand owns the device; the host side and the board work with plain pointers to
    // it.
    m_nand[static_cast<size_t>(s - 1)] = std::move(nand);
  }
}

void SimProgrammer::SetUpHost() {
  // Values, strings and options go in before the module starts, so it finds them complete on its
  // first query.
  for (const auto& [name, value] : m_options.values) m_host.SetValue(name, value);
  for (const auto& [name, text] : m_options.strings) m_host.SetString(name, text);
  for (const auto& [index, value] : m_options.host_options) m_host.SetOption(index, value);
  if (m_options.work_space_bytes) m_host.SetWorkSpaceSize(*m_options.work_space_bytes);

  // Counts the image forms that were given. None is allowed and leaves the host without an image;
  // two or more are refused rather than ranked.
  const int image_forms = int{!m_options.image.empty()} + int{m_options.image_data != nullptr} +
                          int{!m_options.image_file.empty()};
  if (image_forms > 1) throw std::invalid_argument("the image is given in more than one form");
  if (m_options.image_data != nullptr) {
    m_host.SetImage(m_options.image_data, m_options.image_size);
    // Once the host has the pointer, the options keep no second reference to the caller's memory.
    m_options.image_data = nullptr;
    m_options.image_size = 0;
  } else if (!m_options.image_file.empty()) {
    std::string error;
    if (!m_host.MapImageFile(m_options.image_file, &error))
      throw std::invalid_argument("image " + m_options.image_file + ": " + error);
  } else if (!m_options.image.empty()) {
    m_host.SetImage(m_options.image);
    // The host holds its own copy now.
    std::vector<uint8_t>().swap(m_options.image);
  }

  // Sector selection covers every block of the device.
  const uint32_t sectors = std::max(m_desc.m_Parms.sector_cnt, m_desc.m_Params.dev_blocks);
  // The larger of the two counts is used: 1 sector and 1024 blocks give 1024. At least one sector
  // is reported even when both are zero.
  m_host.SetSectorCount(sectors == 0 ? 1 : sectors);
  m_host.SetJobType(m_options.job_type);
  m_host.SetWindowPageMode(m_options.window_page_mode);

  // Sockets: the host knows which hold a device; the board gets the devices. Socket s is DUT
  // index 4 - s.
  for (int s = 1; s <= SimHost::kSockets; ++s) {
    SimNand* nand_p = m_nand[static_cast<size_t>(s - 1)].get();
    m_host.SetPopulated(s, nand_p != nullptr);
    // The order is reversed, so socket 1 becomes DUT 3 and socket 4 becomes DUT 0. Empty sockets
    // pass null. SelectReadSocket and the mask test in RunOp use the same mapping and must change
    // with it.
    m_board_p->SetDevice(static_cast<uint32_t>(SimHost::kSockets - s), nand_p);
  }
  // The host forwards socket states, pins and supplies to the board from now on.
  m_host.AttachBoard(m_board_p.get());
}

ose::Runtime& SimProgrammer::Runtime() {
  // The runtime is created by Start and kept after Teardown, so its debug text can still be read
  // then. A refused Start creates none.
  if (!m_runtime_p) throw std::logic_error("the simulated programmer has no runtime before it is started");
  return *m_runtime_p;
}

// Null covers both a number out of range and an empty socket. The device stays owned by the
// programmer.
SimNand* SimProgrammer::Device(int socket) const {
  if (socket < 1 || socket > SimHost::kSockets) return nullptr;
  return m_nand[static_cast<size_t>(socket - 1)].get();
}

uint32_t SimProgrammer::BlockBytes() const {
  const StdNandParamsPins& p = m_desc.m_Params;
  // Main and spare area both count. On x16, 64 pages of 1024 + 32 words give 64 * 1056 * 2 =
  // 135168 bytes. Image and read windows are cut by this size.
  return p.pages_per_blk * (p.main_words + p.spare_words) * (m_desc.m_Parms.data_width / 8u);
}

// ---------------------------------------------------------------- the module

ose::SIGNAL* SimProgrammer::AwaitReply(ose::SIGSELECT sig_no) {
  // The list holds its count first, then the one number wanted, so other signals stay queued. A
  // non-null result belongs to the caller, who must free it.
  const ose::SIGSELECT sel[] = {1, sig_no};
  return ose::receive_w_tmo(m_options.reply_timeout_ms, sel);
}

QVAlgorithm* SimProgrammer::Start() {
  // One attempt per object: a later call returns the earlier result, null included, and does not
  // try again.
  if (m_started) return m_alg_p;
  m_started = true;

  // The exchange tests and claims in one atomic step, so two threads cannot both win. The loser
  // never sets m_owns_process, and its Teardown leaves the winner's state alone.
  if (g_process_taken.exchange(true)) {
    m_reason = "another simulated programmer is running in this process";
    return nullptr;
  }
  m_owns_process = true;
  // Must come before the first ose call below, as those calls go to the runtime created last.
  m_runtime_p = std::make_unique<ose::Runtime>();
  m_runtime_p->EchoDebug(m_options.echo_debug);

  // A fresh load of the module on this programmer's board.
  FreshModuleState();
  plat::BusAttach(m_board_p.get());
  if (m_options.test_device) {
    // The description is stored before the hook is set, and both before the module process starts,
    // so a creation on the module's thread finds them in place.
    g_hook_desc_p.store(&m_desc);
    LmAlgCreateHookSet(&CreateFromTestDescription);
    m_hook_set = true;
  }

  // Gives the calling thread a process of its own, and with it the queue where the module's
  // replies arrive.
  m_host_pid = m_runtime_p->Attach("host");
  std::function<void()> entry = m_options.module_entry ? m_options.module_entry : [] { lm_alg_main(); };
  m_module_pid = m_runtime_p->Start(kModuleProcessName, std::move(entry));

  ose::SIGNAL* sig_p = ose::alloc(sizeof(LmAlgPtrSignal), LM_ALG_SIG_API_PTR);
  // The address is stored as that of the ProgAPI base, because the receiver must cast back to the
  // very type that was stored; another base of the host could lie at another address.
  reinterpret_cast<LmAlgPtrSignal*>(sig_p)->ptr_p = static_cast<ProgAPI*>(&m_host);
  ose::send(&sig_p, m_module_pid);

  ose::SIGNAL* reply_p = AwaitReply(LM_ALG_SIG_API_PTR);
  // The module thread may still be running here and the hook is still set. Ownership was recorded
  // earlier, so Teardown cleans up after this failure too.
  if (reply_p == nullptr) {
    m_reason = "the module did not answer the host pointer within " +
               std::to_string(m_options.reply_timeout_ms) + " ms: no algorithm exists";
    return nullptr;
  }
  // The pointer is copied out before the buffer that carries it is freed.
  m_alg_p = static_cast<QVAlgorithm*>(reinterpret_cast<LmAlgPtrSignal*>(reply_p)->ptr_p);
  ose::free_buf(&reply_p);
  if (m_alg_p == nullptr) m_reason = "the module answered the host pointer without an algorithm";
  return m_alg_p;
}

bool SimProgrammer::Teardown() {
  // True here means there was nothing to do. A second call does not repeat the first call's
  // result.
  if (!m_started || m_torn_down) return true;
  m_torn_down = true;
  // Start was refused because another programmer held the process; there is no runtime or module
  // to end.
  if (!m_owns_process) return true;

  // Sent also when no algorithm was handed out: the module may still hold one, and it answers
  // the request either way.
  ose::SIGNAL* sig_p = ose::alloc(sizeof(LmAlgDestroySignal), LM_ALG_SIG_DESTROY);
  ose::send(&sig_p, m_module_pid);
  ose::SIGNAL* ack_p = AwaitReply(LM_ALG_SIG_DESTROY);
  bool acknowledged = ack_p != nullptr;
  ose::free_buf(&ack_p);
  // Later operations now fail with an error in CallModule instead of using an algorithm the module
  // was told to destroy.
  m_alg_p = nullptr;

  // Joins the module's thread, so the pool and buffer counts below are read while nothing changes
  // them.
  m_runtime_p->Kill(m_module_pid);
  // Drops whatever the module sent that nobody took (a late answer to the host pointer).
  m_runtime_p->Detach();

  if (!acknowledged) {
    std::string what = "the module did not acknowledge the destroy request within " +
                       std::to_string(m_options.reply_timeout_ms) + " ms";
    // A reason left by Start is kept in front, since the missing reply there often explains the
    // missing acknowledgement here.
    m_reason = m_reason.empty() ? what : m_reason + "; " + what;
  }

  // What the module left behind.
  const uint32_t pool_blocks = LM_Phapi::Pool().LiveBlocks();
  if (pool_blocks != 0)
    m_teardown_problems.push_back(std::to_string(pool_blocks) + " block(s) left in the module's pool");
  for (const std::string& e : m_host.CheckLeaks()) m_teardown_problems.push_back("host buffer: " + e);
  const size_t signals = m_runtime_p->LiveBuffers();
  if (signals != 0) m_teardown_problems.push_back(std::to_string(signals) + " signal buffer(s) not freed");

  ReleaseProcessWideState();
  return acknowledged;
}

void SimProgrammer::ReleaseProcessWideState() {
  // Undone in reverse order: the hook goes first, then the description it reads.
  if (m_hook_set) {
    LmAlgCreateHookSet(nullptr);
    g_hook_desc_p.store(nullptr);
    m_hook_set = false;
  }
  // The bus is detached only if it still points at this board, so a board attached by someone else
  // stays.
  if (plat::BusGet() == m_board_p.get()) plat::BusAttach(nullptr);
  // Nothing of the module keeps pointing at this host.
  FreshModuleState();
  m_owns_process = false;
  // Cleared last: from this moment another programmer may start, and it must find the hook, the
  // bus and the module state already reset.
  g_process_taken.store(false);
}

// ---------------------------------------------------------------- operations

uint32_t SimProgrammer::CurrentOpFor(PROG_OP_E op) const {
  switch (op) {
    case PROG_OP_E::INITIALIZE:
      return kCurOpInitialize;
    case PROG_OP_E::POWER_UP:
      return kCurOpPowerUp;
    case PROG_OP_E::ID_CHECK:
      return kCurOpIdCheck;
    case PROG_OP_E::ERASE:
      return kCurOpErase;
    case PROG_OP_E::BLANK_CHECK:
      return kCurOpBlankCheck;
    case PROG_OP_E::PROGRAM:
      return kCurOpProgram;
    case PROG_OP_E::VERIFY:
      // Verify is the one operation whose number depends on history: m_programmed is set by a
      // Program that returned and cleared by PowerUp.
      return m_programmed ? kCurOpVerifyAfterProgram : kCurOpVerify;
    case PROG_OP_E::READ:
      return kCurOpRead;
    case PROG_OP_E::POWER_DOWN:
      return kCurOpPowerDown;
  }
  return 0;
}

// Works out from the running algorithm which pages, spare words and bits its bad block scan looks
// at for this block, so that LayFactoryMark can put a mark exactly there. It gives nothing for an
// algorithm or marking style it cannot follow.
std::optional<SimProgrammer::MarkPlace> SimProgrammer::ModuleMarkPlace(uint32_t block) {
  auto* nand_p = dynamic_cast<StdNand*>(m_alg_p);
  // The cast also answers null when there is no algorithm at all, so no separate test for an
  // unstarted programmer is needed.
  if (nand_p == nullptr || nand_p->m_bb_mgr_p == nullptr || nand_p->m_SpareWords == 0) return std::nullopt;
  StdNand& a = *nand_p;
  BadBlockMgr& scheme = *a.m_bb_mgr_p;
  if (a.m_BBDetection != 0 && a.m_BBMarkStyle != BadBlockMgr::BBMARK_DEFAULT) return std::nullopt;

  MarkPlace place;
  // Different indexes can name the same page, and an index can give a page outside the block;
  // duplicates and such pages are dropped so each page is marked once.
  const int pages = a.GetBBMarkPages(static_cast<int>(block));
  for (int j = 0; j < pages; ++j) {
    const int page = a.GetRealBBMarkPage(static_cast<int>(block), j);
    if (page >= 0 && static_cast<uint32_t>(page) < a.m_PagesPerBlk &&
        std::find(place.pages.begin(), place.pages.end(), static_cast<uint32_t>(page)) == place.pages.end())
      place.pages.push_back(static_cast<uint32_t>(page));
  }
  // As the scan reads it: a descriptor walks the spare words from `column` on, else the one
  // word at the mark position is compared.
  const uint16_t* codes = nullptr;
  uint32_t column = a.m_BadBlkmarkOffset;
  uint32_t length = a.m_SpareWords;
  // The scheme's own descriptor comes before the built-in small-page one, and it is always walked
  // from spare word 0.
  if (scheme.HasSpecialBBmark() && scheme.GetSpecialBBmark() != nullptr) {
    codes = scheme.GetSpecialBBmark();
    column = 0;
  } else if (a.m_DataWidth == 16 && a.m_MainWords < kSmallPageMainWordsBelow) {
    codes = default_BBmark_16bitsmallpage;
    length = kBBmark16SmallPageCodes;
    // Finds the first code that compares. If other codes precede it, the descriptor does its own
    // positioning and must start at word 0: two leading codes put the compare on word 2. If it
    // comes first, the walk starts at the mark offset.
    uint32_t first = 0;
    while (first < length && codes[first] != BBMARK_CODE_END && !BBMarkIsCompare(codes[first])) ++first;
    if (first != 0) column = 0;
  }
  if (codes == nullptr) {
    place.spare_words.push_back(column);
    uint16_t not_compared = a.m_BBMarkCompMask;
    // 8-bit marking on a 16-bit device: one byte, which by the host's byte-order option 8.
    if (a.m_DataWidth == 16 && a.m_bUse8BitBadBlockMarking != 0)
      not_compared = m_host.OptionGet(8) != 0 ? 0xFF00 : 0x00FF;
    // The mask names ignored bits, so it is inverted: 0xFF00 leaves 0x00FF compared and 0x00FF
    // leaves 0xFF00. On x8 only the low byte can count.
    place.compared_bits.push_back(
        static_cast<uint16_t>(~not_compared & (a.m_DataWidth == 8 ? 0x00FF : 0xFFFF)));
  } else {
    bool first = true;
    // Codes that do not compare still use up a spare word, so i advances for them too. The walk
    // ends at the end code, the descriptor length or the end of the spare area, whichever comes
    // first.
    for (uint32_t i = 0; i < length && codes[i] != BBMARK_CODE_END && column + i < a.m_SpareWords; ++i) {
      if (!BBMarkIsCompare(codes[i])) continue;
      // The first compare code alone decides whether all words must match or one is enough.
      if (first) place.every_word = BBMarkCombinesByAnd(codes[i]);
      first = false;
      place.spare_words.push_back(column + i);
      place.compared_bits.push_back(static_cast<uint16_t>(~BBMarkCompareMask(codes[i])));
    }
  }
  // The special flag value applies only when the flag type is set and not zero; otherwise
  // MarkPlace keeps its default value.
  auto flag = m_options.values.find("Bad Block Flag Type");
  if (flag != m_options.values.end() && flag->second != 0) {
    auto value = m_options.values.find("Special BB flag");
    if (value != m_options.values.end()) place.value = static_cast<uint16_t>(value->second);
  }
  // A place without a page or a word could not be marked, and LayFactoryMark relies on having a
  // first spare word.
  if (place.pages.empty() || place.spare_words.empty()) return std::nullopt;
  return place;
}

bool SimProgrammer::ModuleErasesByScheme() {
  auto* nand_p = dynamic_cast<StdNand*>(m_alg_p);
  if (nand_p == nullptr) return false;
  // Either the copied device flags or the scheme itself can ask for this, and one of them is
  // enough.
  return (nand_p->m_DevParmsCopy.flags_c & kFlagCEraseByScheme) != 0 ||
         (nand_p->m_bb_mgr_p != nullptr && nand_p->m_bb_mgr_p->NeedBBMStyleErase());
}

void SimProgrammer::LayFactoryMark(int socket, uint32_t block, const MarkPlace& place) {
  SimNand* nand_p = Device(socket);
  if (nand_p == nullptr || place.pages.empty() || place.spare_words.empty()) return;
  const SimNandConfig& c = nand_p->Config();
  // Registers the block as factory bad with the first word of the mark; the code below adds the
  // rest where a descriptor compares several words.
  nand_p->AddFactoryBad(
      SimFactoryBadBlock{block, SimBadMark{place.pages, place.spare_words[0], place.value}, true});
  if (place.spare_words.size() == 1) return;
  // The other words of the mark: on a 16-bit device word k of the spare area is the bytes
  // 2k, 2k + 1 after the main area, high byte first.
  const uint32_t bytes_per_word = c.m_Width == 8 ? 1 : 2;
  for (uint32_t page : place.pages) {
    if (page >= c.m_PagesPerBlock) continue;
    // The page is read, patched and written back whole, so bytes outside the mark keep their
    // contents.
    std::vector<uint8_t> bytes = nand_p->PageBytes(block, page);
    for (uint32_t w : place.spare_words) {
      if (w >= c.m_SpareWords) continue;
      // On x16 with 256 main words, spare word 2 starts at byte (256 + 2) * 2 = 516: the high byte
      // goes to 516 and the low byte to 517. On x8 with 512 main bytes, spare byte 5 is byte 517.
      const size_t at = size_t{c.m_MainWords + w} * bytes_per_word;
      if (bytes_per_word == 1) {
        bytes[at] = static_cast<uint8_t>(place.value);
      } else {
        bytes[at] = static_cast<uint8_t>(place.value >> 8);
        bytes[at + 1] = static_cast<uint8_t>(place.value);
      }
    }
    nand_p->SetPageBytes(block, page, bytes);
  }
}

std::vector<ImagePageInfo> SimProgrammer::ImageWindows(uint32_t window_blocks) const {
  // Zero asks for a single window from the host; another value splits the image into windows of
  // that many blocks.
  if (window_blocks == 0) return {m_host.ImageWindow(BlockBytes())};
  return m_host.ImageWindows(BlockBytes(), window_blocks);
}

int SimProgrammer::ChooseReadSocket(int wanted) const {
  // Zero means no wish and takes the lowest-numbered active socket. An explicit wish is never
  // replaced by another socket; it throws if it cannot be met, and RunOp records that as an error.
  if (wanted != 0) {
    if (wanted < 1 || wanted > SimHost::kSockets)
      throw std::invalid_argument("read socket " + std::to_string(wanted) + " is not a socket");
    // A socket out of the job drives no data: its read would answer the floating bus.
    if (m_host.SocketState(wanted) != SimHost::SKT_STATE_ACTIVE)
      throw std::invalid_argument("socket " + std::to_string(wanted) + " is not active: nothing to read");
    return wanted;
  }
  for (int s = 1; s <= SimHost::kSockets; ++s) {
    if (m_host.SocketState(s) == SimHost::SKT_STATE_ACTIVE) return s;
  }
  throw std::invalid_argument("no active socket to read");
}

void SimProgrammer::SelectReadSocket(int socket) {
  // The host picks the socket the single port reads: the board's read DUT.
  SimBoard& board = *m_board_p;
  const plat::BusAddr reg = board.ResourceAddr(HOST_RES_DUT_SELECT);
  const uint16_t dut = static_cast<uint16_t>(SimHost::kSockets - socket);
  const uint16_t v = board.Read16(reg);
  // Only bits 8 and 9 change and the rest of the register is written back as read. Socket 1 is DUT
  // 3 and sets 0x0300; socket 3 is DUT 1 and sets 0x0100.
  board.Write16(reg, static_cast<uint16_t>((v & ~kReadDutMask) | (dut << kReadDutShift)));
}

// Makes the module calls for one operation and answers the first non-zero code, or the module's
// own answer for single calls. r.calls goes up before each call, so a call that raises is counted
// as well.
uint32_t SimProgrammer::CallModule(PROG_OP_E op, const OpOptions& opt, OpResult& r) {
  if (m_alg_p == nullptr) {
    throw std::runtime_error(m_started ? "no algorithm: " + m_reason : "the programmer was not started");
  }
  QVAlgorithm* alg_p = m_alg_p;
  // The interface casts are made only when an operation needs them, so power and initialise calls
  // work on an algorithm that lacks the other interfaces.
  auto flash = [alg_p]() {
    auto* f = dynamic_cast<FlashAlg*>(alg_p);
    if (f == nullptr) throw std::runtime_error("the algorithm offers no flash operations");
    return f;
  };
  auto paged = [alg_p]() {
    auto* p = dynamic_cast<AlgImagePaging*>(alg_p);
    if (p == nullptr) throw std::runtime_error("the algorithm offers no image-paged operations");
    return p;
  };
  // An explicit 0 in the operation's options counts as given and selects the single window, even
  // if the job is set to several.
  const uint32_t per_window = opt.window_blocks.value_or(m_options.window_blocks);

  switch (op) {
    case PROG_OP_E::INITIALIZE:
      ++r.calls;
      alg_p->Initialize();
      return 0;
    case PROG_OP_E::POWER_UP:
      ++r.calls;
      return alg_p->PowerUp();
    case PROG_OP_E::POWER_DOWN:
      ++r.calls;
      return alg_p->PowerDown();
    case PROG_OP_E::ID_CHECK:
      ++r.calls;
      return flash()->IDCheck();
    case PROG_OP_E::ERASE:
      ++r.calls;
      return flash()->Erase();
    case PROG_OP_E::BLANK_CHECK:
      ++r.calls;
      return flash()->BlankCheck();
    case PROG_OP_E::PROGRAM:
    case PROG_OP_E::VERIFY: {
      AlgImagePaging* p = paged();
      for (ImagePageInfo w : ImageWindows(per_window)) {
        ++r.calls;
        const uint32_t code = op == PROG_OP_E::PROGRAM ? p->Program(w) : p->Verify(w);
        // Stops at the first failing window; the windows after it are not handed to the module, so
        // r.calls shows how far the job came.
        if (code != 0) return code;
      }
      return 0;
    }
    case PROG_OP_E::READ: {
      AlgImagePaging* p = paged();
      // The size is the requested one, else the image size, else the description's image blocks.
      // The last product is taken in 64 bits, because 40000 blocks of 135168 bytes exceed 32 bits.
      uint64_t bytes = opt.read_bytes;
      if (bytes == 0) {
        bytes = m_host.ImageSize() != 0 ? m_host.ImageSize()
                                        : uint64_t{m_desc.m_Params.img_blocks} * BlockBytes();
      }
      // Sized before the read windows are requested, since those are to cover the read-back area.
      m_host.PrepareReadBack(bytes);
      const std::vector<ImagePageInfo> windows =
          per_window == 0 ? std::vector<ImagePageInfo>{m_host.ReadWindow(BlockBytes())}
                          : m_host.ReadWindows(BlockBytes(), per_window);
      for (ImagePageInfo w : windows) {
        ++r.calls;
        const uint32_t code = p->Read(w);
        if (code != 0) return code;
      }
      return 0;
    }
  }
  return 0;
}

OpResult SimProgrammer::Read(int socket) {
  OpOptions opt;
  opt.read_socket = socket;
  return RunOp(PROG_OP_E::READ, opt);
}

// Records the host's state, makes the call, then compares. Exceptions from the call end up in the
// result instead of leaving the method, so callers look at OpResult for failures.
OpResult SimProgrammer::RunOp(PROG_OP_E op, const OpOptions& opt) {
  OpResult r;
  r.op = op;

  // Where the job stood when the operation began.
  std::array<bool, SimHost::kSockets> active_before{};
  for (int s = 1; s <= SimHost::kSockets; ++s)
    active_before[static_cast<size_t>(s - 1)] = m_host.SocketState(s) == SimHost::SKT_STATE_ACTIVE;
  // The host's lists run on through the whole job; the lengths noted here let the result take only
  // the entries this operation added.
  const size_t reports_before = m_host.FailReports().size();
  const size_t log_before = m_host.EventLog().size();

  r.current_op = opt.current_op.value_or(CurrentOpFor(op));
  m_host.SetCurrentOp(r.current_op);
  m_host.SetJobType(m_options.job_type);
  // A new power-up begins a new pass, so a Verify in it no longer counts as following a Program.
  if (op == PROG_OP_E::POWER_UP) m_programmed = false;

  // Virtual clock time, so the measured duration is that of the simulated hardware and not of the
  // computer running it.
  uint64_t start_ns = plat::VClock::NowNs();
  try {
    if (op == PROG_OP_E::READ) {
      r.read_socket = ChooseReadSocket(opt.read_socket);
      SelectReadSocket(r.read_socket);
      start_ns = plat::VClock::NowNs();  // choosing the socket is the host's, not the job's
    }
    r.code = CallModule(op, opt, r);
    // Set only when the call came back; a non-zero code is still a return, while an exception
    // leaves this false.
    r.returned = true;
  } catch (const HostError& e) {
    r.error_source = ERROR_SOURCE_E::HOST;
    r.error = e;
  } catch (const ModuleError& e) {
    r.error_source = ERROR_SOURCE_E::MODULE;
    r.error = FromModuleError(e);
  } catch (const std::exception& e) {
    r.error_source = ERROR_SOURCE_E::OTHER;
    r.error = Other(e.what());
  } catch (...) {
    r.error_source = ERROR_SOURCE_E::OTHER;
    r.error = Other("an unknown exception");
  }
  r.time_ns = plat::VClock::NowNs() - start_ns;
  // Depends on the return and not on the code, so a Verify after a Program that answered an error
  // still runs as verify after program.
  if (op == PROG_OP_E::PROGRAM && r.returned) m_programmed = true;

  const std::vector<SimHost::FailReport> reports = m_host.FailReports();
  // The minimum keeps the start iterator inside the list if it has become shorter since the
  // operation began.
  r.reports.assign(reports.begin() + static_cast<std::ptrdiff_t>(std::min(reports_before, reports.size())),
                   reports.end());
  const std::vector<std::string> log = m_host.EventLog();
  r.event_log.assign(log.begin() + static_cast<std::ptrdiff_t>(std::min(log_before, log.size())), log.end());

  for (int s = 1; s <= SimHost::kSockets; ++s) {
    const size_t i = static_cast<size_t>(s - 1);
    // Same reversed mapping as on the board: socket 1 is bit 3 (0x08) and socket 4 is bit 0
    // (0x01).
    const uint8_t dut_bit = static_cast<uint8_t>(1u << (SimHost::kSockets - s));
    // A socket that had already failed earlier is not blamed again through its state, only through
    // a new fail report that names it.
    bool failed = m_host.SocketState(s) == SimHost::SKT_STATE_FAILED && active_before[i];
    for (const SimHost::FailReport& rep : r.reports) failed = failed || (rep.dut_mask & dut_bit) != 0;
    // The order of the tests matters: an empty socket is never a failure, and a failure outranks
    // having been out. PASS means only that nothing was held against the socket; whether the
    // operation itself succeeded is told by Passed.
    if (!m_host.Populated(s)) {
      r.sockets[i] = SKT_RESULT_E::EMPTY;
    } else if (failed) {
      r.sockets[i] = SKT_RESULT_E::FAIL;
    } else if (!active_before[i]) {
      r.sockets[i] = SKT_RESULT_E::OUT;
    } else {
      r.sockets[i] = SKT_RESULT_E::PASS;
    }
  }

  // The read data can be as large as the device, so it is copied only when the caller asked for it
  // and the read returned.
  if (op == PROG_OP_E::READ && r.returned && opt.keep_read_data) r.read_data = m_host.ReadBack();
  return r;
}

}  // namespace sim
