#include "ecc/Crc.h"

#include "platform/bus/ByteOrder.h"

namespace ecc {

namespace {

uint32_t Reflect(uint32_t v, uint32_t bits) {
  uint32_t r = 0;
  for (uint32_t k = 0; k < bits; ++k) {
    r = r << 1 | (v & 1u);
    v >>= 1;
  }
  return r;
}

uint32_t WidthMask(uint32_t width) {
  return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

}  // namespace

// A reflected CRC runs in a right-shifting register holding the reflected polynomial; a plain
// one in a left-shifting register aligned to the top of 32 bits, so that widths below 32 share
// the byte step. Table k is table k - 1 followed by one zero byte.
Crc::Crc(const CrcParams& params) : m_params(params), m_mask(WidthMask(params.width)), m_table{} {
  const uint32_t w = m_params.width;
  std::array<uint32_t, 256>& t = m_table[0];
  if (m_params.refin) {
    const uint32_t poly = Reflect(m_params.poly & m_mask, w);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? (c >> 1) ^ poly : c >> 1;
      t[i] = c;
    }
    for (size_t k = 1; k < m_table.size(); ++k) {
      for (uint32_t i = 0; i < 256; ++i)
        m_table[k][i] = (m_table[k - 1][i] >> 8) ^ t[m_table[k - 1][i] & 0xFFu];
    }
  } else {
    const uint32_t poly = (m_params.poly & m_mask) << (32 - w);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ poly : c << 1;
      t[i] = c;
    }
    for (size_t k = 1; k < m_table.size(); ++k) {
      for (uint32_t i = 0; i < 256; ++i)
        m_table[k][i] = (m_table[k - 1][i] << 8) ^ t[m_table[k - 1][i] >> 24];
    }
  }
}

uint32_t Crc::Begin() const {
  const uint32_t init = m_params.init & m_mask;
  return m_params.refin ? Reflect(init, m_params.width) : init << (32 - m_params.width);
}

// Sixteen bytes a step: the register is XORed into the first four (it is linear in them), and
// each byte's contribution is taken from the table of the bytes that follow it in the step.
uint32_t Crc::Update(uint32_t reg, const uint8_t* data, size_t n) const {
  const auto& t = m_table;
  size_t k = 0;
  if (m_params.refin) {
    for (; k + 16 <= n; k += 16) {
      const uint8_t* p = data + k;
      const uint32_t a = reg ^ plat::LoadLe32(p);
      const uint32_t b = plat::LoadLe32(p + 4);
      const uint32_t c = plat::LoadLe32(p + 8);
      const uint32_t d = plat::LoadLe32(p + 12);
      reg = t[15][a & 0xFFu] ^ t[14][(a >> 8) & 0xFFu] ^ t[13][(a >> 16) & 0xFFu] ^ t[12][a >> 24] ^
            t[11][b & 0xFFu] ^ t[10][(b >> 8) & 0xFFu] ^ t[9][(b >> 16) & 0xFFu] ^ t[8][b >> 24] ^
            t[7][c & 0xFFu] ^ t[6][(c >> 8) & 0xFFu] ^ t[5][(c >> 16) & 0xFFu] ^ t[4][c >> 24] ^
            t[3][d & 0xFFu] ^ t[2][(d >> 8) & 0xFFu] ^ t[1][(d >> 16) & 0xFFu] ^ t[0][d >> 24];
    }
    for (; k < n; ++k) reg = (reg >> 8) ^ t[0][(reg ^ data[k]) & 0xFFu];
  } else {
    for (; k + 16 <= n; k += 16) {
      const uint8_t* p = data + k;
      const uint32_t a = reg ^ plat::LoadBe32(p);
      const uint32_t b = plat::LoadBe32(p + 4);
      const uint32_t c = plat::LoadBe32(p + 8);
      const uint32_t d = plat::LoadBe32(p + 12);
      reg = t[15][a >> 24] ^ t[14][(a >> 16) & 0xFFu] ^ t[13][(a >> 8) & 0xFFu] ^ t[12][a & 0xFFu] ^
            t[11][b >> 24] ^ t[10][(b >> 16) & 0xFFu] ^ t[9][(b >> 8) & 0xFFu] ^ t[8][b & 0xFFu] ^
            t[7][c >> 24] ^ t[6][(c >> 16) & 0xFFu] ^ t[5][(c >> 8) & 0xFFu] ^ t[4][c & 0xFFu] ^
            t[3][d >> 24] ^ t[2][(d >> 16) & 0xFFu] ^ t[1][(d >> 8) & 0xFFu] ^ t[0][d & 0xFFu];
    }
    for (; k < n; ++k) reg = (reg << 8) ^ t[0][((reg >> 24) ^ data[k]) & 0xFFu];
  }
  return reg;
}

uint32_t Crc::Final(uint32_t reg) const {
  // The register in plain bit order, the width's bits only.
  uint32_t v = m_params.refin ? Reflect(reg, m_params.width) : reg >> (32 - m_params.width);
  if (m_params.refout) v = Reflect(v, m_params.width);
  return (v ^ m_params.xorout) & m_mask;
}

}  // namespace ecc
