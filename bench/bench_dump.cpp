// Device dumps of a large, mostly erased device: 4,096 blocks of 64 pages of 4,096 + 128 bytes
// (x8, 1.1 GB a dump) holding a job of three blocks. Measured: MB/s of WriteDump into a stream
// that discards the bytes (the disk left out), and the device's memory beside the dump's size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <vector>

#include "sim/nand/SimNand.h"
#include "sim/nand/SimNandConfig.h"

namespace {

// A stream buffer that counts what is written and keeps nothing.
class CountingBuf final : public std::streambuf {
 public:
  uint64_t bytes = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    bytes += static_cast<uint64_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) ++bytes;
    return c;
  }
};

sim::SimNandConfig LargeDevice() {
  sim::SimNandConfig c;
  c.m_Blocks = 4096;
  c.m_PagesPerBlock = 64;
  c.m_MainWords = 4096;
  c.m_SpareWords = 128;
  c.m_Width = 8;
  c.m_ColumnCycles = 2;
  c.m_RowCycles = 3;
  c.m_Dies.push_back(sim::SimNandDie{8, 0, 4095, {0x0001, 0x00B1}});
  return c;
}

void BM_WriteDumpLargeSparseDevice(benchmark::State& state) {
  sim::SimNand nand(LargeDevice());
  const sim::SimNandConfig& c = nand.Config();
  std::vector<uint8_t> page(c.PageBytes());
  for (uint32_t b = 0; b < 3; ++b) {
    for (uint32_t p = 0; p < c.m_PagesPerBlock; ++p) {
      for (size_t i = 0; i < c.m_MainWords; ++i) page[i] = static_cast<uint8_t>(b * 131 + p * 7 + i);
      nand.SetPageBytes(b, p, page);
    }
  }
  uint64_t written = 0;
  for (auto _ : state) {
    CountingBuf buf;
    std::ostream out(&buf);
    nand.WriteDump(out);
    written += buf.bytes;
    benchmark::DoNotOptimize(buf.bytes);
  }
  if (written != c.DeviceBytes() * state.iterations())
    state.SkipWithError("the dump is not the device's size");
  state.SetBytesProcessed(static_cast<int64_t>(written));
  state.counters["dump_MB"] = static_cast<double>(c.DeviceBytes()) / 1e6;
  state.counters["stored_pages"] = static_cast<double>(nand.StoredPages());
}
BENCHMARK(BM_WriteDumpLargeSparseDevice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
