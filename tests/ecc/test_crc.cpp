// The CRC engine against published check values: the catalogue's "123456789" values for each
// parameter set, a well-known sentence, the empty message, and computing in pieces; long buffers
// (the engine's multi-byte steps) against a bit-serial model written from the definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ecc/Crc.h"

namespace {

uint32_t CrcOf(const ecc::CrcParams& p, const std::string& text) {
  return ecc::Crc(p).Compute(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Crc, CatalogueCheckValues) {
  struct Case {
    const char* name;
    ecc::CrcParams params;
    uint32_t check;
  } cases[] = {
      {"CRC-32/ISO-HDLC", ecc::kCrc32IsoHdlc, 0xCBF43926u},
      {"CRC-32/BZIP2", ecc::kCrc32Bzip2, 0xFC891918u},
      {"CRC-32/MPEG-2", ecc::kCrc32Mpeg2, 0x0376E6E7u},
      {"CRC-16/IBM-SDLC", ecc::kCrc16IbmSdlc, 0x906Eu},
      {"CRC-16/ARC", ecc::kCrc16Arc, 0xBB3Du},
      {"CRC-8/SMBUS", ecc::kCrc8Smbus, 0xF4u},
      // Not in the catalogue: the value python3-crcmod gives for its parameters.
      {"HCC EFFS", ecc::kCrc32HccEffs, 0x04FC6C0Au},
      // Parameter sets a scheme may name without a constant of their own.
      {"CRC-16/IBM-3740", {16, 0x1021u, 0xFFFFu, false, false, 0}, 0x29B1u},
      {"CRC-16/XMODEM", {16, 0x1021u, 0, false, false, 0}, 0x31C3u},
      {"CRC-32C", {32, 0x1EDC6F41u, 0xFFFFFFFFu, true, true, 0xFFFFFFFFu}, 0xE3069283u},
      {"CRC-32/POSIX", {32, 0x04C11DB7u, 0, false, false, 0xFFFFFFFFu}, 0x765E7680u},
      {"CRC-8/MAXIM-DOW", {8, 0x31u, 0, true, true, 0}, 0xA1u},
      {"CRC-24/OPENPGP", {24, 0x864CFBu, 0xB704CEu, false, false, 0}, 0x21CF02u},
  };
  for (const Case& c : cases) EXPECT_EQ(CrcOf(c.params, "123456789"), c.check) << c.name;
}

TEST(Crc, OtherKnownMessages) {
  EXPECT_EQ(CrcOf(ecc::kCrc32IsoHdlc, "The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  // The empty message is the initial register, finished.
  EXPECT_EQ(CrcOf(ecc::kCrc32IsoHdlc, ""), 0u);
  EXPECT_EQ(CrcOf(ecc::kCrc32Mpeg2, ""), 0xFFFFFFFFu);
  EXPECT_EQ(CrcOf(ecc::kCrc16Arc, ""), 0u);
}

TEST(Crc, PiecesGiveTheWholeMessagesValue) {
  const std::string text = "123456789";
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  for (const ecc::CrcParams& params :
       {ecc::kCrc32IsoHdlc, ecc::kCrc32Bzip2, ecc::kCrc16Arc, ecc::kCrc8Smbus}) {
    const ecc::Crc crc(params);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      const uint32_t reg = crc.Update(crc.Update(crc.Begin(), p, cut), p + cut, text.size() - cut);
      EXPECT_EQ(crc.Final(reg), crc.Compute(p, text.size())) << cut;
    }
  }
}

// The CRC by its definition: each message bit (low bit of a byte first when refin) shifted into a
// register of the width's bits, the polynomial XORed in whenever a one falls out of the top.
uint32_t BitSerialCrc(const ecc::CrcParams& p, const uint8_t* data, size_t n) {
  const uint32_t mask = p.width >= 32 ? 0xFFFFFFFFu : (1u << p.width) - 1u;
  uint32_t reg = p.init & mask;
  for (size_t k = 0; k < n; ++k) {
    for (int b = 0; b < 8; ++b) {
      const uint32_t bit = (data[k] >> (p.refin ? b : 7 - b)) & 1u;
      const uint32_t top = ((reg >> (p.width - 1)) & 1u) ^ bit;
      reg = (reg << 1) & mask;
      if (top != 0) reg ^= p.poly & mask;
    }
  }
  if (p.refout) {
    uint32_t r = 0;
    for (uint32_t b = 0; b < p.width; ++b) r |= ((reg >> b) & 1u) << (p.width - 1 - b);
    reg = r;
  }
  return (reg ^ p.xorout) & mask;
}

TEST(Crc, LongBuffersMatchTheBitSerialModel) {
  std::mt19937 rng(5);
  std::vector<uint8_t> data(1100);
  for (auto& v : data) v = static_cast<uint8_t>(rng());
  const ecc::CrcParams odd_width{12, 0x80Fu, 0x5A5u, true, false, 0x123u};
  const ecc::CrcParams odd_width_plain{24, 0x864CFBu, 0xB704CEu, false, false, 0};
  for (const ecc::CrcParams& params :
       {ecc::kCrc32IsoHdlc, ecc::kCrc32Bzip2, ecc::kCrc32Mpeg2, ecc::kCrc32HccEffs, ecc::kCrc16IbmSdlc,
        ecc::kCrc16Arc, ecc::kCrc8Smbus, odd_width, odd_width_plain}) {
    const ecc::Crc crc(params);
    for (size_t n : {0, 15, 16, 17, 31, 32, 33, 47, 64, 100, 255, 512, 513, 1100}) {
      for (size_t start : {0, 1, 3}) {
        if (start + n > data.size()) continue;
        const uint8_t* p = data.data() + start;
        const uint32_t want = BitSerialCrc(params, p, n);
        EXPECT_EQ(crc.Compute(p, n), want) << params.width << " " << n << " " << start;
        const size_t cut = n / 3 + 1 > n ? n : n / 3 + 1;
        EXPECT_EQ(crc.Final(crc.Update(crc.Update(crc.Begin(), p, cut), p + cut, n - cut)), want) << n;
      }
    }
  }
}

}  // namespace
