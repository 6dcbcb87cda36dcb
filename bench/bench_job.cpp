// The main job on this build's device: program and verify of a full image into four sockets on
// the simulated programmer, on the standard (plain bus) path and on the FPGA state-machine path.
// Measured: host CPU seconds of program + verify, image MB/s, the modelled time of each operation
// on the virtual clock beside the device limit counted from what the devices received (see
// LimitSeconds), and the process's peak memory; the same for a 16-block job and for 1,024 blocks
// of a device eight times the build's; the memory floor of the full-image job. Also the skip
// scheme's block translation with 20 bad blocks per socket.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "frame/DeviceDescription.h"
#include "platform/bus/Bus.h"
#include "sim/SimProgrammer.h"
#include "stdnand/StdNand.h"

namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double PeakMiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on this system
}

std::vector<uint8_t> RandomImage(uint64_t bytes, uint32_t seed) {
  std::vector<uint8_t> img(bytes);
  std::mt19937_64 gen(seed);
  for (size_t i = 0; i + 8 <= img.size(); i += 8) {
    const uint64_t v = gen();
    for (int k = 0; k < 8; ++k) img[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  return img;
}

// The full image of the build's device with an erased spare area in every page (an image may
// not carry bad-block marks).
std::vector<uint8_t> FullImage(const TestDeviceDescription& d, uint32_t blocks) {
  const uint32_t bpw = d.m_Parms.data_width / 8u;
  const uint32_t main = d.m_Params.main_words * bpw;
  const uint32_t page = (d.m_Params.main_words + d.m_Params.spare_words) * bpw;
  const uint64_t pages = uint64_t{blocks} * d.m_Params.pages_per_blk;
  std::vector<uint8_t> img = RandomImage(pages * page, 1);
  for (uint64_t p = 0; p < pages; ++p)
    std::fill_n(img.begin() + static_cast<ptrdiff_t>(p * page + main), page - main, 0xFF);
  return img;
}

// The device limit of one operation, counted from what the devices received: for every socket
// the bus cycles it saw (commands, address cycles, data in and out; the status polls and their
// 0x70 commands left out, since they overlap the busy time they wait for) at one bus cycle each,
// plus tR for every page read and tPROG for every page programmed (tBERS for every erase). A die
// is busy or on the bus, never both, so no driver can do it faster. The four sockets run in
// parallel: the limit is that of the slowest socket.
struct Counts {
  uint64_t bus_cycles = 0;
  uint64_t reads = 0;
  uint64_t programs = 0;
  uint64_t erases = 0;
};

Counts CountsOf(const sim::SimNandStats& st) {
  Counts c;
  for (uint64_t n : st.m_Commands) c.bus_cycles += n;
  c.bus_cycles -= st.m_Commands[0x70];
  c.bus_cycles += st.m_AddressCycles + st.m_DataInCycles + st.m_DataOutCycles - st.m_StatusOutCycles;
  c.reads = st.m_PageReads + st.m_OtpPageReads;
  c.programs = st.m_PagePrograms;
  c.erases = st.m_BlockErases;
  return c;
}

double LimitSeconds(sim::SimProgrammer& prog) {
  double worst = 0;
  for (int s = 1; s <= 4; ++s) {
    const sim::SimNand* nand_p = prog.Device(s);
    if (nand_p == nullptr) continue;
    const Counts c = CountsOf(nand_p->Stats());
    const sim::SimNandTimings& t = nand_p->Config().m_Timings;
    const double ns = static_cast<double>(c.bus_cycles * plat::kBusCycleNs + c.reads * t.m_ReadNs +
                                          c.programs * t.m_ProgramNs + c.erases * t.m_EraseNs);
    worst = std::max(worst, ns * 1e-9);
  }
  return worst;
}

void ResetCounts(sim::SimProgrammer& prog) {
  for (int s = 1; s <= 4; ++s) {
    if (sim::SimNand* nand_p = prog.Device(s)) nand_p->ResetStats();
  }
}

sim::SimProgrammer::Options JobOptions(sim::FPGA_KIND_E fpga, std::vector<uint8_t> image) {
  sim::SimProgrammer::Options o;
  o.board = sim::SimProgrammer::BoardConfig(fpga);
  o.values["Bad block handling type"] = 1;
  o.image = std::move(image);
  o.reply_timeout_ms = 10000;
  return o;
}

// The build's device, or the build's device with `blocks` blocks (0: as built).
TestDeviceDescription Device(uint32_t blocks) {
  const TestDeviceDescription b = TestDeviceDescription::Build();
  if (blocks == 0) return b;
  TestDeviceDescription::SmallOptions o;
  o.blocks = blocks;
  o.pages = b.m_Params.pages_per_blk;
  o.mainWords = b.m_Params.main_words;
  o.spareWords = b.m_Params.spare_words;
  o.width = static_cast<uint8_t>(b.m_Parms.data_width);
  o.maxBad = blocks / 50;  // the build's share of bad blocks
  return TestDeviceDescription::Small(o);
}

// Program + verify of an image of `image_blocks` blocks (0: the whole device) into four sockets
// of a device of `device_blocks` blocks (0: the build's device). The counters: host CPU seconds
// and CPU per programmed page, modelled seconds of each operation beside the limit counted from
// the devices, their ratios, and whether the model kept the limit (ok = 1).
void ProgramVerify(benchmark::State& state, sim::FPGA_KIND_E fpga, uint32_t image_blocks,
                   uint32_t device_blocks) {
  const TestDeviceDescription d = Device(device_blocks);
  const uint32_t blocks = image_blocks != 0 ? image_blocks : d.m_Params.dev_blocks;
  uint64_t image_bytes = 0, pages = 0;
  double cpu = 0, prog_s = 0, verify_s = 0, prog_limit = 0, verify_limit = 0;
  bool ok = true;
  for (auto _ : state) {
    std::vector<uint8_t> image = FullImage(d, blocks);
    image_bytes = image.size();
    sim::SimProgrammer::Options o = JobOptions(fpga, std::move(image));
    if (device_blocks != 0) o.test_device = d;
    sim::SimProgrammer prog(std::move(o));
    ok = prog.Start() != nullptr && prog.Initialize().Passed() && prog.PowerUp().Passed();

    ResetCounts(prog);
    const double t0 = CpuSeconds();
    const sim::OpResult p = prog.Program();
    const double t1 = CpuSeconds();
    prog_limit = LimitSeconds(prog);
    pages = prog.Device(1)->Stats().m_PagePrograms;
    ResetCounts(prog);
    const double t2 = CpuSeconds();
    const sim::OpResult v = prog.Verify();
    cpu = (t1 - t0) + (CpuSeconds() - t2);
    verify_limit = LimitSeconds(prog);
    state.SetIterationTime(cpu);

    ok = ok && p.Passed() && v.Passed() && prog.PowerDown().Passed();
    for (int s = 1; s <= 4; ++s) ok = ok && v.Socket(s) == sim::SKT_RESULT_E::PASS;
    prog_s = static_cast<double>(p.time_ns) * 1e-9;
    verify_s = static_cast<double>(v.time_ns) * 1e-9;
    prog.Teardown();
  }
  if (!ok) state.SkipWithError("program + verify did not pass on all four sockets");
  const uint64_t page_bytes =
      uint64_t{d.m_Params.main_words + d.m_Params.spare_words} * (d.m_Parms.data_width / 8u);
  state.counters["cpu_s"] = cpu;
  state.counters["cpu_us_per_page"] = cpu * 1e6 / static_cast<double>(pages);
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["image_MBps"] = static_cast<double>(image_bytes) / 1e6 / cpu;
  state.counters["modelled_s"] = prog_s + verify_s;
  state.counters["prog_s"] = prog_s;
  state.counters["verify_s"] = verify_s;
  state.counters["prog_limit_s"] = prog_limit;
  state.counters["verify_limit_s"] = verify_limit;
  state.counters["limit_s"] = prog_limit + verify_limit;
  state.counters["ratio"] = (prog_s + verify_s) / (prog_limit + verify_limit);
  state.counters["prog_ratio"] = prog_s / prog_limit;
  state.counters["verify_ratio"] = verify_s / verify_limit;
  state.counters["model_ok"] = (prog_s >= prog_limit && verify_s >= verify_limit && pages > 0) ? 1 : 0;
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["written_MiB"] = 4.0 * static_cast<double>(pages * page_bytes) / 1048576.0;
}

// Arguments: image blocks (0: the whole device), device blocks (0: the build's device).
void BM_ProgramVerify_Standard(benchmark::State& state) {
  ProgramVerify(state, sim::FPGA_KIND_E::STANDARD, static_cast<uint32_t>(state.range(0)),
                static_cast<uint32_t>(state.range(1)));
}
void BM_ProgramVerify_StateMachine(benchmark::State& state) {
  ProgramVerify(state, sim::FPGA_KIND_E::STATE_MACHINE, static_cast<uint32_t>(state.range(0)),
                static_cast<uint32_t>(state.range(1)));
}
// The full image, a 16-block job, and 1,024 blocks of a device of 8,192 blocks (the scaling row).
BENCHMARK(BM_ProgramVerify_Standard)
    ->Args({0, 0})
    ->Args({16, 0})
    ->Args({1024, 8192})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramVerify_StateMachine)
    ->Args({0, 0})
    ->Args({16, 0})
    ->Args({1024, 8192})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The floor of the full-image job: what its data cost in memory alone. Each of the four devices'
// pages is copied from the image into fresh memory (program) and compared with it (verify).
void BM_MemoryFloor(benchmark::State& state) {
  const TestDeviceDescription d = TestDeviceDescription::Build();
  const std::vector<uint8_t> image = FullImage(d, d.m_Params.dev_blocks);
  double cpu = 0;
  bool same = true;
  for (auto _ : state) {
    const double t0 = CpuSeconds();
    for (int s = 0; s < 4; ++s) {
      std::unique_ptr<uint8_t[]> dev(new uint8_t[image.size()]);
      std::memcpy(dev.get(), image.data(), image.size());
      benchmark::DoNotOptimize(dev.get());
      benchmark::ClobberMemory();
      same = same && std::memcmp(dev.get(), image.data(), image.size()) == 0;
    }
    cpu = CpuSeconds() - t0;
    state.SetIterationTime(cpu);
  }
  if (!same) state.SkipWithError("compare failed");
  state.counters["cpu_s"] = cpu;
}
BENCHMARK(BM_MemoryFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The algorithm's block translation through "Skip Bad Blocks", every logical block of the image,
// with 20 factory bad blocks in each socket (each socket its own).
void BM_SkipTranslate(benchmark::State& state) {
  const TestDeviceDescription d = TestDeviceDescription::Build();
  const uint32_t bad = 20;
  const uint32_t blocks = d.m_Params.dev_blocks - bad;
  sim::SimProgrammer::Options o = JobOptions(sim::FPGA_KIND_E::STATE_MACHINE, FullImage(d, blocks));
  std::mt19937 gen(7);
  for (auto& s : o.sockets) {
    std::set<uint32_t> chosen;
    while (chosen.size() < bad) chosen.insert(1 + static_cast<uint32_t>(gen() % (d.m_Params.dev_blocks - 1)));
    s.factory_bad.assign(chosen.begin(), chosen.end());
  }
  sim::SimProgrammer prog(std::move(o));
  StdNand* alg_p = dynamic_cast<StdNand*>(prog.Start());
  if (alg_p == nullptr || !prog.Initialize().Passed() || !prog.PowerUp().Passed()) {
    state.SkipWithError("the algorithm did not power up");
    return;
  }
  uint32_t phys[4], dieblk[4], die[4];
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t l = 0; l < blocks; ++l) {
      alg_p->BlockNumTranslate(l, phys, dieblk, die);
      sum += phys[0] + phys[3];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blocks);
  // The last logical block lands 20 blocks further on in every socket.
  if (phys[0] != blocks - 1 + bad || phys[3] != blocks - 1 + bad)
    state.SkipWithError("unexpected translation");
  prog.PowerDown();
  prog.Teardown();
}
BENCHMARK(BM_SkipTranslate)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
