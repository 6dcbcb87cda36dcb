// The main job on this build's device: program and verify of a full image into four sockets on
// the simulated programmer, on the standard (plain bus) path and on the FPGA state-machine path.
// Measured: host CPU seconds of program + verify, image MB/s, the modelled time on the virtual
// clock beside the device limit, and the process's peak memory. Also the skip scheme's block
// translation with 20 bad blocks per socket.
//
// The device limit is what the devices themselves need, whatever drives them: for every page the
// bus cycles of its transfer (command, address, data and confirm cycles, one bus cycle each) and
// tPROG; for a verify tR and the read transfer. The four sockets run in parallel, so four
// sockets have the limit of one.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <ctime>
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

struct Limit {
  double program_s = 0;
  double verify_s = 0;
};

// The device limit of programming and verifying `pages` pages.
Limit DeviceLimit(const TestDeviceDescription& d, uint64_t pages) {
  const sim::SimNandConfig c = sim::SimProgrammer::DeviceConfigFor(d);
  const double cycle = static_cast<double>(plat::kBusCycleNs) * 1e-9;
  const double addr = c.m_ColumnCycles + c.m_RowCycles;
  const double words = c.PageWords();
  // 0x80, address, data, 0x10, then tPROG.
  const double prog = (1 + addr + words + 1) * cycle + static_cast<double>(c.m_Timings.m_ProgramNs) * 1e-9;
  // 0x00, address, 0x30, tR, then the data out.
  const double verify =
      (1 + addr + 1) * cycle + static_cast<double>(c.m_Timings.m_ReadNs) * 1e-9 + words * cycle;
  return Limit{prog * static_cast<double>(pages), verify * static_cast<double>(pages)};
}

sim::SimProgrammer::Options JobOptions(sim::FPGA_KIND_E fpga, std::vector<uint8_t> image) {
  sim::SimProgrammer::Options o;
  o.board = sim::SimProgrammer::BoardConfig(fpga);
  o.values["Bad block handling type"] = 1;
  o.image = std::move(image);
  o.reply_timeout_ms = 10000;
  return o;
}

void ProgramVerify(benchmark::State& state, sim::FPGA_KIND_E fpga) {
  const TestDeviceDescription d = TestDeviceDescription::Build();
  const uint32_t blocks = d.m_Params.dev_blocks;
  const uint64_t pages = uint64_t{blocks} * d.m_Params.pages_per_blk;
  const Limit limit = DeviceLimit(d, pages);
  uint64_t image_bytes = 0;
  double cpu = 0, prog_s = 0, verify_s = 0;
  bool ok = true;
  for (auto _ : state) {
    std::vector<uint8_t> image = FullImage(d, blocks);
    image_bytes = image.size();
    sim::SimProgrammer prog(JobOptions(fpga, std::move(image)));
    ok = prog.Start() != nullptr && prog.Initialize().Passed() && prog.PowerUp().Passed();

    const double t0 = CpuSeconds();
    const sim::OpResult p = prog.Program();
    const sim::OpResult v = prog.Verify();
    cpu = CpuSeconds() - t0;
    state.SetIterationTime(cpu);

    ok = ok && p.Passed() && v.Passed() && prog.PowerDown().Passed();
    for (int s = 1; s <= 4; ++s) ok = ok && v.Socket(s) == sim::SKT_RESULT_E::PASS;
    prog_s = static_cast<double>(p.time_ns) * 1e-9;
    verify_s = static_cast<double>(v.time_ns) * 1e-9;
    prog.Teardown();
  }
  if (!ok) state.SkipWithError("program + verify did not pass on all four sockets");
  const double device_mib = 4.0 * static_cast<double>(pages) *
                            static_cast<double>((d.m_Params.main_words + d.m_Params.spare_words) * 2u) /
                            1048576.0;
  state.counters["cpu_s"] = cpu;
  state.counters["image_MBps"] = static_cast<double>(image_bytes) / 1e6 / cpu;
  state.counters["modelled_s"] = prog_s + verify_s;
  state.counters["limit_s"] = limit.program_s + limit.verify_s;
  state.counters["ratio"] = (prog_s + verify_s) / (limit.program_s + limit.verify_s);
  state.counters["prog_ratio"] = prog_s / limit.program_s;
  state.counters["verify_ratio"] = verify_s / limit.verify_s;
  state.counters["peak_MiB"] = PeakMiB();
  state.counters["devices_MiB"] = device_mib;
}

void BM_ProgramVerify_Standard(benchmark::State& state) {
  ProgramVerify(state, sim::FPGA_KIND_E::STANDARD);
}
void BM_ProgramVerify_StateMachine(benchmark::State& state) {
  ProgramVerify(state, sim::FPGA_KIND_E::STATE_MACHINE);
}
BENCHMARK(BM_ProgramVerify_Standard)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramVerify_StateMachine)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
