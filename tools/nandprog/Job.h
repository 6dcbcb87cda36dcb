// A job of `nandprog run`: the device, board, image, settings, sockets and operations, read from a
// TOML job file and the command line, checked before anything runs.
//
// Every problem found while reading or checking a job is a JobError whose text is one line that
// names where it was found: "<file>:<line>:<column>: <what>" for the job file, "--option: <what>"
// for the command line, "<path>: <what>" for an input file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/DeviceDescription.h"
#include "sim/SimProgrammer.h"
#include "sim/board/SimBoard.h"
#include "sim/nand/SimNandConfig.h"
#include "tools/nandprog/DeviceSpec.h"

namespace nandprog {

struct JobError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A setting's value: a 32-bit number or a text, as the host hands it to the module.
struct SettingValue {
  bool is_text = false;
  uint32_t number = 0;
  std::string text;
  bool operator==(const SettingValue&) const = default;
};

// Synthetic image contents. Every pattern leaves the spare area of each page erased (0xFF), so
// the image carries no bad-block marks.
enum class PATTERN_E : uint8_t {
  COUNTER,  // main area: the page's byte offset in the image, as big-endian 32-bit words, + word index
  RANDOM,   // main area: pseudo-random bytes from the seed
  ZEROS,    // main area: 0x00
  ONES,     // main area: 0xFF (an erased image)
};

struct ImageSpec {
  std::string file;  // set: the image is this file (raw bytes), read once into memory at the start
  PATTERN_E pattern = PATTERN_E::COUNTER;
  uint64_t bytes = 0;   // synthetic: size in bytes (a whole number of pages)
  uint32_t blocks = 0;  // synthetic: size in blocks (when bytes is 0)
  uint32_t seed = 1;
  bool given = false;  // the job names an image at all
};

// How factory bad blocks are chosen for a socket: listed, or drawn.
struct BadBlockSpec {
  std::vector<uint32_t> list;
  uint32_t count = 0;  // > 0: `count` distinct blocks drawn with `seed` (block 0 is never drawn)
  uint32_t seed = 1;
};

// A factory mark chosen by the job instead of the one the module reads (to test wrong marks):
// this value in this spare word (x8: byte) of the listed pages (empty: the pages the module
// reads).
struct MarkSpec {
  uint32_t spare_word = 0;
  uint16_t value = 0x0000;
  std::vector<uint32_t> pages;
};

struct SocketSpec {
  bool populated = false;
  BadBlockSpec bad;
  std::optional<MarkSpec> mark;  // none: each factory mark where the module looks for it
  std::vector<sim::SimProgramFault> program_faults;
  std::vector<sim::SimEraseFault> erase_faults;
  std::vector<sim::SimWearOut> wear_outs;
  std::vector<sim::SimBitFlip> bit_flips;
  bool stuck_busy = false;
  bool absent = false;      // the socket is populated in the job, but no device answers
  bool otp_locked = false;  // the device's OTP area comes locked: every OTP program fails
  std::optional<std::vector<uint16_t>> id_words;
  std::string load;  // a saved device (raw dump) loaded into the array before the job
};

// The device every socket holds.
struct DeviceChoice {
  std::string name;  // "build", "small16", "small8", "small16_otp", "small8_otp", "geometry"
  std::optional<DeviceGeometry> geometry;  // the geometry form the device came from
  TestDeviceDescription desc;
  bool is_build = true;
  uint32_t otp_pages = 0;  // pages of the simulated devices' OTP area (0: none)
};

// The test devices with an OTP area ("small16_otp", "small8_otp"): the small geometry, the main
// array taking the image's first kOtpImageBlocks blocks, and one OTP area of kOtpAreaPages pages
// (OTP pages 0 ..), host sector kOtpSector, whose data are the pages of the image right behind
// those blocks (image block kOtpImageBlocks).
inline constexpr uint32_t kOtpImageBlocks = 12;
inline constexpr uint32_t kOtpAreaPages = 4;
inline constexpr uint32_t kOtpSector = 16;

struct Job {
  std::string name = "job";
  std::string source = "<command line>";  // the job file, as given
  std::string base_dir = ".";             // relative paths of the job file are taken from here
  std::string device = "build";
  std::optional<DeviceGeometry> geometry;  // set: the device is this geometry ("geometry")
  HostSpec host;
  sim::FPGA_KIND_E fpga = sim::FPGA_KIND_E::STATE_MACHINE;
  sim::BOARD_KIND_E board_kind = sim::BOARD_KIND_E::FPGA_CS3;
  ImageSpec image;
  std::map<std::string, SettingValue> settings;
  std::array<SocketSpec, 4> sockets{};  // socket 1..4 at index socket - 1
  std::vector<sim::PROG_OP_E> operations;
  uint32_t window_blocks = 0;        // 0: the whole image in one window
  uint32_t page_mode = 0;            // page_mode of the windows: 4 asks for the streaming path
  std::vector<int> read_sockets;     // empty: every populated socket
  std::string output;                // empty: "nandprog-out" in the current folder
  bool dumps = true;                 // write socketN.bin
  uint32_t reply_timeout_ms = 5000;  // host wait for the module's answers
};

// The operations a job runs when it names none.
std::vector<sim::PROG_OP_E> DefaultOperations();

// Parses an operation name: "power_up", "id_check", "erase", "blank_check", "program", "verify",
// "read", "power_down" (also the module's own names "PowerUp", ... and with '-' for '_').
std::optional<sim::PROG_OP_E> ParseOperation(const std::string& name);
// The job file's name of an operation ("power_up", ...).
const char* OperationKey(sim::PROG_OP_E op);

const char* FpgaKindName(sim::FPGA_KIND_E kind);  // "standard", "state_machine", "streaming"
std::optional<sim::FPGA_KIND_E> ParseFpgaKind(const std::string& name);
const char* BoardKindName(sim::BOARD_KIND_E kind);  // "cs3", "cs0", "unknown"
const char* PatternName(PATTERN_E p);

// Reads a job file. Relative paths in it are relative to the file's folder.
Job LoadJobFile(const std::string& path);

// "Name=Value" of --set: the value is a number (decimal or 0x hex, up to 0xFFFFFFFF), or a text
// (anything else; quotes around it are removed, so "\"12\"" is the text 12).
std::pair<std::string, SettingValue> ParseSetOption(const std::string& arg);

// "N[:key=value...]" of --socket: keys bad=B,B,..., bad-count=C, seed=S, mark=WORD,VALUE,
// load=FILE, empty.
// Applied over what the job says about socket N.
void ApplySocketOption(Job& job, const std::string& arg);

// A size: a number of bytes, or a number with a unit (KiB, MiB, GiB, K, M, G; powers of 1024).
std::optional<uint64_t> ParseSize(const std::string& text);
// A number: decimal or 0x hex, at most `max`.
std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t max);

// The device a name stands for; nullopt for an unknown name.
std::optional<DeviceChoice> ChooseDevice(const std::string& name);
// The device of the job: its geometry, or the device its name stands for.
std::optional<DeviceChoice> ChooseDevice(const Job& job);

// Checks the job against the device (blocks and pages of faults, sockets, windows), resolves the
// drawn bad blocks and answers each socket's factory bad blocks, sorted.
std::array<std::vector<uint32_t>, 4> ResolveJob(const Job& job, const DeviceChoice& device);

}  // namespace nandprog
