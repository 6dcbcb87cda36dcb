// Runs a checked job on the simulated programmer as the programmer's host program does: the
// handshake, Initialize, then the job's operations in order, the image handed over window by
// window, and at the end the destroy request. Collects what every operation did to every socket.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimProgrammer.h"
#include "tools/nandprog/Image.h"
#include "tools/nandprog/Job.h"

namespace nandprog {

// One failure report of the module, as the host received it, for one socket.
struct SocketFailure {
  std::string operation;  // the job's operation during which it came ("Program", ...)
  uint32_t dev_op = 0;    // the operation code the module reported (DEV_OP_E)
  uint32_t address = 0;   // device address word: block << 12 | page
  uint16_t data = 0;
  std::vector<std::string> log;     // event-log lines of that operation that name the socket
  bool otp = false;                 // the address is an OTP page: OTP area sector << 12 | OTP page
  std::optional<uint16_t> id_read;  // ID check: the word the socket's device answers there
  // What the address's block counts: "image" (a block of the image, as program, verify, read,
  // blank check and the scheme's erase report it), "device" (the full-device erase, the scan),
  // or empty (ID check, OTP page, a socket the scheme failed).
  std::string block_kind;
  // The device block (and page) where the simulated device saw the failing program or erase.
  std::optional<uint32_t> device_block;
  std::optional<uint32_t> device_page;
};

// One page of a socket's OTP area at the end of the job.
struct OtpPageState {
  uint32_t page = 0;
  uint32_t programs = 0;       // programs the page took (the factory's included)
  bool in_image = false;       // the image carries data for it (not all 0xFF)
  bool matches_image = false;  // its bytes are the image's (an erased page: all 0xFF)
  std::vector<uint8_t> bytes;  // main + spare area, as a dump holds a page
};

struct SocketOutcome {
  int socket = 0;
  bool populated = false;
  std::string device;                      // what the socket holds, in words
  std::vector<uint32_t> factory_bad;       // the job's factory bad blocks of the device
  std::vector<uint32_t> bad_at_start;      // blocks that carry a bad-block mark before the job
  std::vector<uint32_t> marked_bad;        // blocks that carry a bad-block mark at the end
  std::vector<uint32_t> GrownBad() const;  // marked at the end, not at the start
  std::vector<std::string> op_results;     // per operation run: "pass", "fail", "out", "empty", "-"
  std::vector<SocketFailure> failures;
  bool failed = false;
  std::optional<std::vector<uint8_t>> read_data;  // what a Read delivered for it
  std::vector<OtpPageState> otp;                  // the device's OTP area (empty: none)
  bool otp_locked = false;
};

struct OpOutcome {
  sim::PROG_OP_E op = sim::PROG_OP_E::INITIALIZE;
  std::string name;        // "Initialize", "PowerUp", ...
  bool passed = false;     // the module's answer was a pass
  uint32_t code = 0;       // the module's answer (IDCheck: 1 pass, 0 fail; others 0 pass)
  uint64_t time_ns = 0;    // modelled time on the programmer
  uint32_t calls = 0;      // module calls (one per image window, per socket read)
  double cpu_seconds = 0;  // host CPU time the simulation took
  std::vector<int> read_sockets;
};

// An error that ended the job early: raised through the host or by the module, or a failure of
// the simulation itself.
struct JobAbort {
  std::string operation;
  std::string source;  // "host", "module", "simulation"
  uint32_t code = 0;
  uint16_t line = 0;
  std::string file;
  std::string text;
  std::string Describe() const;  // one line
};

struct JobResult {
  std::vector<OpOutcome> ops;
  std::array<SocketOutcome, 4> sockets{};
  std::optional<JobAbort> abort;
  // Set when the tool stopped the job after Initialize, before it touched a device (an image
  // whose spare areas carry marks): why, in one line. The job could not run.
  std::string refused;
  uint64_t total_time_ns = 0;
  uint64_t image_bytes = 0;
  std::vector<std::string> event_log;
  std::string debug_text;
  std::vector<std::string> teardown_problems;
  std::vector<std::string> unused_settings;        // job settings the module never asked for
  std::vector<std::string> setting_warnings;       // settings of the other kind than asked for
  std::unique_ptr<sim::SimProgrammer> programmer;  // kept for the device dumps
  uint16_t fpga_version = 0;
  uint8_t fpga_revision = 0;
  uint32_t byte_swap_queries = 0;   // how often the module asked the host for the byte order
  uint32_t work_space_queries = 0;  // and for the work space
  bool AllPassed() const;
};

// Called before and after each operation (progress on a terminal).
struct RunObserver {
  virtual ~RunObserver() = default;
  virtual void OpStarted(size_t index, size_t count, const std::string& name, uint32_t blocks,
                         const sim::SimHost& host) = 0;
  virtual void OpEnded(size_t index, const OpOutcome& outcome) = 0;
};

struct PreparedJob {
  Job job;
  DeviceChoice device;
  std::array<std::vector<uint32_t>, 4> factory_bad;
  uint64_t image_bytes = 0;    // 0: no image
  std::vector<uint8_t> image;  // the image, read once (or built) before the job runs
  std::string image_sha256;    // of `image`, lower-case hex
  PageGeometry geometry;
};

// Checks the job against its device, reads the image once and checks the saved devices' files
// (regular files of the device's dump size; they are read when the job runs).
PreparedJob PrepareJob(Job job);

// Runs it. Throws JobError when the programmer cannot be built (a dump that does not fit, ...).
JobResult RunJob(const PreparedJob& p, RunObserver* observer = nullptr);

// The simulated device of a socket, with the job's bad blocks and faults.
sim::SimNandConfig SocketDevice(const PreparedJob& p, int socket);

}  // namespace nandprog
