// Throughput of the spare-area ECC generators and the code engines over 512-byte sectors (bytes/s
// of sector data), each beside a reference in the same run: a Hamming code that works a 32-bit word
// a step, zlib's crc32, a byte-table CRC, and libfec's Reed-Solomon encoder.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "ecc/Bch.h"
#include "ecc/Crc.h"
#include "ecc/LineColumnParity.h"
#include "ecc/ReedSolomon.h"
#include "platform/bus/ByteOrder.h"

extern "C" {
#include <fec.h>
#include <zlib.h>
}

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

void BM_EccGen_S(benchmark::State& state) {
  const auto data = RandomSectors(256);
  uint8_t out[3];
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += kSector) {
      EccGen_S(data.data() + off, out);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_EccGen_S);

// Reference: the same 512-byte Hamming code (EccGen3's bytes, not complemented) a 32-bit word a
// step: the XOR of all words, and for each of the 7 word index bits the XOR of the words that
// have it; the two low byte index bits and the column bits come from the four byte lanes at the end.
inline uint32_t Par(uint32_t v) {
  return static_cast<uint32_t>(__builtin_parity(v));
}
void HammingWords(const uint8_t* d, uint8_t* out) {
  uint32_t all = 0, acc[7] = {};
  for (uint32_t c = 0; c < 16; ++c) {  // 16 runs of 8 words: index bits 0..2 inside a run
    const uint8_t* p = d + 32 * c;
    const uint32_t w0 = plat::LoadLe32(p), w1 = plat::LoadLe32(p + 4), w2 = plat::LoadLe32(p + 8),
                   w3 = plat::LoadLe32(p + 12), w4 = plat::LoadLe32(p + 16), w5 = plat::LoadLe32(p + 20),
                   w6 = plat::LoadLe32(p + 24), w7 = plat::LoadLe32(p + 28);
    acc[0] ^= w1 ^ w3 ^ w5 ^ w7;
    acc[1] ^= w2 ^ w3 ^ w6 ^ w7;
    acc[2] ^= w4 ^ w5 ^ w6 ^ w7;
    const uint32_t run = w0 ^ w1 ^ w2 ^ w3 ^ w4 ^ w5 ^ w6 ^ w7;
    all ^= run;
    for (uint32_t b = 0; b < 4; ++b) acc[3 + b] ^= run & (0u - ((c >> b) & 1u));
  }
  const uint32_t parity = Par(all);
  uint32_t p1 = 0;  // bit k: the XOR of the bits whose byte index has bit k
  p1 |= Par(all & 0xFF00FF00u) << 0;
  p1 |= Par(all & 0xFFFF0000u) << 1;
  for (uint32_t b = 0; b < 7; ++b) p1 |= Par(acc[b]) << (2 + b);
  const uint32_t x = (all ^ all >> 8 ^ all >> 16 ^ all >> 24) & 0xFFu;
  const uint32_t c1 = Par(x & 0xAAu) | Par(x & 0xCCu) << 1 | Par(x & 0xF0u) << 2;
  uint32_t v = 0;  // LP0..LP17, then CP0..CP5
  for (uint32_t k = 0; k < 9; ++k)
    v |= (((p1 >> k) & 1u) ^ parity) << (2 * k) | ((p1 >> k) & 1u) << (2 * k + 1);
  for (uint32_t m = 0; m < 3; ++m)
    v |= ((((c1 >> m) & 1u) ^ parity) << (2 * m) | ((c1 >> m) & 1u) << (2 * m + 1)) << 18;
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
}

void BM_HammingReference(benchmark::State& state) {
  const auto data = RandomSectors(256);
  uint8_t out[3];
  for (size_t off = 0; off < data.size(); off += kSector) {
    HammingWords(data.data() + off, out);
    EccGen3(data.data() + off, false);
    if (std::memcmp(out, ecc_gen, 3) != 0) {
      state.SkipWithError("the reference and EccGen3 differ");
      return;
    }
  }
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += kSector) {
      HammingWords(data.data() + off, out);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_HammingReference);

// ecc::Crc over 512-byte sectors for each parameter set; the 32-bit ones beside zlib's crc32, the
// narrower ones beside a byte-table loop.
void BM_Crc(benchmark::State& state, ecc::CrcParams params) {
  const ecc::Crc crc(params);
  const auto data = RandomSectors(256);
  uint32_t sum = 0;
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += kSector) sum ^= crc.Compute(data.data() + off, kSector);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK_CAPTURE(BM_Crc, Crc32IsoHdlc, ecc::kCrc32IsoHdlc);
BENCHMARK_CAPTURE(BM_Crc, Crc32Bzip2, ecc::kCrc32Bzip2);
BENCHMARK_CAPTURE(BM_Crc, Crc32Mpeg2, ecc::kCrc32Mpeg2);
BENCHMARK_CAPTURE(BM_Crc, Crc32HccEffs, ecc::kCrc32HccEffs);
BENCHMARK_CAPTURE(BM_Crc, Crc16IbmSdlc, ecc::kCrc16IbmSdlc);
BENCHMARK_CAPTURE(BM_Crc, Crc16Arc, ecc::kCrc16Arc);
BENCHMARK_CAPTURE(BM_Crc, Crc8Smbus, ecc::kCrc8Smbus);

void BM_ZlibCrc32(benchmark::State& state) {
  const auto data = RandomSectors(256);
  const ecc::Crc crc(ecc::kCrc32IsoHdlc);
  if (crc32(0, data.data(), kSector) != crc.Compute(data.data(), kSector)) {
    state.SkipWithError("zlib and ecc::Crc differ");
    return;
  }
  uLong sum = 0;
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += kSector) sum ^= crc32(0, data.data() + off, kSector);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ZlibCrc32);

// A byte a step through one table (the reflected CRC-16 of x^16 + x^12 + x^5 + 1).
void BM_CrcByteTable(benchmark::State& state) {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? (c >> 1) ^ 0x8408u : c >> 1;
    table[i] = static_cast<uint16_t>(c);
  }
  const auto data = RandomSectors(256);
  uint32_t sum = 0;
  for (auto _ : state) {
    for (size_t off = 0; off < data.size(); off += kSector) {
      uint32_t reg = 0xFFFF;
      const uint8_t* p = data.data() + off;
      for (size_t k = 0; k < kSector; ++k) reg = (reg >> 8) ^ table[(reg ^ p[k]) & 0xFFu];
      sum ^= reg ^ 0xFFFFu;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_CrcByteTable);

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

// BCH parity of 512-byte sectors: field bits m, t, and the division step (0 = bytes, 1 = 64 bits).
void BM_Bch(benchmark::State& state) {
  const ecc::Bch code(static_cast<uint32_t>(state.range(0)), state.range(0) == 13 ? 0x201Bu : 0x8003u,
                      static_cast<uint32_t>(state.range(1)),
                      state.range(2) != 0 ? ecc::BchStep::kWord64 : ecc::BchStep::kByte);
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

// Reed-Solomon parity of the codes in use, 8 parity symbols, fcr 1, prim 1: GF(2^10) over the
// 512 bytes of a sector as symbols, GF(2^9) over 462 nine-bit symbols (a sector unpacked). Bytes
// per second count the sector's 512 bytes. The symbols are prepared before the loop.
struct RsCase {
  uint32_t m, poly, k;
};
RsCase RsCaseOf(int64_t m) {
  return m == 9 ? RsCase{9, 0x211u, 462} : RsCase{10, 0x409u, 512};
}

void BM_ReedSolomon(benchmark::State& state) {
  const RsCase c = RsCaseOf(state.range(0));
  const ecc::ReedSolomon rs({c.m, c.poly, 1, 1, 8});
  const auto data = RandomSectors(256);
  std::vector<uint16_t> symbols(256 * c.k);
  for (size_t i = 0; i < symbols.size(); ++i)
    symbols[i] = static_cast<uint16_t>(data[i] | (c.m == 9 ? (data[i / 2] & 1u) << 8 : 0u));
  uint16_t parity[8];
  for (auto _ : state) {
    for (size_t s = 0; s < 256; ++s) {
      if (c.m == 10) {
        rs.EncodeBytes(data.data() + s * kSector, kSector, parity);
      } else {
        rs.Encode(symbols.data() + s * c.k, c.k, parity);
      }
      benchmark::DoNotOptimize(parity);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ReedSolomon)->Arg(9)->Arg(10);

// libfec's encoder for the same codes (shortened by its pad), checked against the engine first.
void BM_LibfecRs(benchmark::State& state) {
  const RsCase c = RsCaseOf(state.range(0));
  const ecc::ReedSolomon rs({c.m, c.poly, 1, 1, 8});
  const int n = (1 << c.m) - 1;
  void* fec =
      init_rs_int(static_cast<int>(c.m), static_cast<int>(c.poly), 1, 1, 8, n - 8 - static_cast<int>(c.k));
  if (fec == nullptr) {
    state.SkipWithError("init_rs_int failed");
    return;
  }
  const auto data = RandomSectors(256);
  std::vector<unsigned int> symbols(256 * c.k);
  std::vector<uint16_t> mine(symbols.size());
  for (size_t i = 0; i < symbols.size(); ++i) {
    mine[i] = static_cast<uint16_t>(data[i] | (c.m == 9 ? (data[i / 2] & 1u) << 8 : 0u));
    symbols[i] = mine[i];
  }
  unsigned int parity[8];
  uint16_t want[8];
  encode_rs_int(fec, symbols.data(), parity);
  rs.Encode(mine.data(), c.k, want);
  // libfec's parity runs from x^7 down; the engine's parity[i] is the coefficient of x^i.
  for (int i = 0; i < 8; ++i) {
    if (parity[i] != want[7 - i]) {
      state.SkipWithError("libfec and the engine differ");
      free_rs_int(fec);
      return;
    }
  }
  for (auto _ : state) {
    for (size_t s = 0; s < 256; ++s) {
      encode_rs_int(fec, symbols.data() + s * c.k, parity);
      benchmark::DoNotOptimize(parity);
      benchmark::ClobberMemory();
    }
  }
  free_rs_int(fec);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_LibfecRs)->Arg(9)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
