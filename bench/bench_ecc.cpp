// Throughput of the spare-area ECC generators and the code engines over 512-byte sectors (bytes/s
// of sector data).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "ecc/Bch.h"
#include "ecc/LineColumnParity.h"
#include "ecc/ReedSolomon.h"

namespace {

constexpr size_t kSector = 512;

// A page-sized run of random sectors, so the loop does not see one sector in cache lines only.
std::vector<uint8_t> RandomSectors(size_t sectors) {
  std::mt19937 rng(1);
  std::vector<uint8_t> data(sectors * kSector);
  for (auto& v : data) v = static_cast<uint8_t>(rng());
  return data;
}

void BM_EccGen3(benchmark::State& state) {
  const auto data = RandomSectors(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += kSector) {
      EccGen3(data.data() + off, true);
      benchmark::DoNotOptimize(ecc_gen);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_EccGen3)->Arg(1)->Arg(4)->Arg(256);

void BM_make_ecc_512(benchmark::State& state) {
  const auto data = RandomSectors(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += kSector) {
      make_ecc_512(data.data() + off);
      benchmark::DoNotOptimize(ecc_gen);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_make_ecc_512)->Arg(1)->Arg(4)->Arg(256);

void BM_EccGen_IMI6B(benchmark::State& state) {
  const auto data = RandomSectors(4);
  uint8_t out[16];
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += kSector) {
      EccGen_IMI6B(data.data() + off, out);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_EccGen_IMI6B);

// The line/column parity engine with a run-time length (the generators use the fixed-length entry).
void BM_LineColumnParity(benchmark::State& state) {
  const auto data = RandomSectors(256);
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += kSector) {
      ecc::LcpSums sums = ecc::LineColumnParity(data.data() + off, kSector);
      benchmark::DoNotOptimize(sums);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_LineColumnParity);

// BCH parity of 512-byte sectors: field bits m, t, and the division step (0 = bytes, 1 = 32 bits).
void BM_Bch(benchmark::State& state) {
  const ecc::Bch code(static_cast<uint32_t>(state.range(0)), state.range(0) == 13 ? 0x201Bu : 0x8003u,
                      static_cast<uint32_t>(state.range(1)),
                      state.range(2) != 0 ? ecc::BchStep::kWord32 : ecc::BchStep::kByte);
  const auto data = RandomSectors(256);
  const ecc::BchInput in{};
  const ecc::BchPacking pack{};
  uint8_t out[64];
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += kSector) {
      code.Encode(data.data() + off, kSector, in, pack, out);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Bch)->Args({13, 8, 1})->Args({13, 8, 0})->Args({13, 4, 1})->Args({15, 16, 1});

// Reed-Solomon parity of 512-byte sectors, each byte a symbol: GF(2^m), 8 parity symbols, packed.
void BM_ReedSolomon(benchmark::State& state) {
  const uint32_t m = static_cast<uint32_t>(state.range(0));
  const ecc::ReedSolomon rs({m, m == 10 ? 0x409u : m == 9 ? 0x211u : 0x11Du, 1, 1, 8});
  const auto data = RandomSectors(256);
  uint16_t parity[8];
  uint8_t out[16];
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += kSector) {
      rs.EncodeBytes(data.data() + off, kSector, parity);
      ecc::RsPack(parity, 8, m, {}, out);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ReedSolomon)->Arg(9)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
