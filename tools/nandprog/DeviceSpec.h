// Devices of one's own geometry and the host's answers, as a job gives them:
//
//   device = { blocks = 2048, pages = 64, main_bytes = 2048, spare_bytes = 64, width = 8, max_bad = 40 }
//   --device blocks=2048,pages=64,main=2048,spare=64,width=8[,max_bad=40]
//   [host] byte_swap = 1, work_space = "128 KiB";  --byte-swap N, --work-space BYTES
//
// A geometry is checked against what the algorithm and the simulated device can hold before
// anything runs; a refusal is a JobError that names the field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame/DeviceDescription.h"
#include "sim/SimProgrammer.h"
#include "sim/host/SimHost.h"

namespace nandprog {

struct DeviceGeometry {
  uint32_t blocks = 0;
  uint32_t pages = 0;  // per block
  uint32_t main_bytes = 0;
  uint32_t spare_bytes = 0;
  uint32_t width = 0;               // 8 or 16
  std::optional<uint32_t> max_bad;  // empty: blocks / 8 (at least 1)
  uint32_t dies = 1;
  std::optional<uint32_t> id1;         // empty: this build's ID words
  std::optional<uint32_t> id2;         // of die 0; die d answers id2 + d
  std::optional<uint32_t> row_cycles;  // empty: the fewest that hold a die's pages (2 or 3)

  // The command-line form, "blocks=2048,pages=64,...,max_bad=40" (the other optional keys only
  // when set).
  std::string CommandLineForm() const;
  // The description the module and the simulated devices are built from (checked first).
  TestDeviceDescription Description() const;
  uint32_t MaxBad() const;
};

// The job file's device table and [host] table are read by ReadDeviceTable and ReadHostTable
// (DeviceSpecToml.h).

// A refusal: the job-file key of the field, and why.
struct GeometryProblem {
  std::string field;
  std::string text;
};

// What the algorithm or the simulated device cannot hold: zero sizes, odd sizes, a main area that
// is not a whole number of words, a spare area without room for the factory mark, a page too
// long for the column address, more pages than the row address cycles reach, a device larger
// than the 32-bit word addresses of the device records, more bad blocks than blocks, dies the
// blocks do not split into. Empty when it can be built.
std::optional<GeometryProblem> CheckGeometry(const DeviceGeometry& g);

// A page the board's FPGA cannot move: the state-machine and streaming paths carry each page
// through the FPGA's page RAM, so a page larger than it is refused (field "main_bytes") before the
// module starts. Empty when the board carries the device's pages.
std::optional<GeometryProblem> CheckPageRam(const TestDeviceDescription& d, sim::FPGA_KIND_E fpga);

// --device's key=value list (keys blocks, pages, main, spare, width, max_bad, dies, id1, id2,
// row_cycles; main_bytes and spare_bytes also).
DeviceGeometry ParseDeviceOption(const std::string& arg);
// Whether --device names a geometry rather than a device.
bool IsGeometryOption(const std::string& arg);

// The host's side of the job: what OptionGet answers for the byte order, and the work space.
struct HostSpec {
  int32_t byte_swap = 0;
  uint32_t work_space = sim::SimHost::kDefaultWorkSpaceBytes;
};

inline constexpr uint32_t kMaxWorkSpaceBytes = 1u << 30;

// --byte-swap N and --work-space BYTES (a size: bytes, or with KiB, MiB).
int32_t ParseByteSwapOption(const std::string& arg);
uint32_t ParseWorkSpaceOption(const std::string& arg);

}  // namespace nandprog
