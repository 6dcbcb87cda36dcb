#include "ecc/Crc.h"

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
// the byte step.
Crc::Crc(const CrcParams& params) : m_params(params), m_mask(WidthMask(params.width)), m_table{} {
  const uint32_t w = m_params.width;
  if (m_params.refin) {
    const uint32_t poly = Reflect(m_params.poly & m_mask, w);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? (c >> 1) ^ poly : c >> 1;
      m_table[i] = c;
    }
  } else {
    const uint32_t poly = (m_params.poly & m_mask) << (32 - w);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) != 0 ? (c << 1) ^ poly : c << 1;
      m_table[i] = c;
    }
  }
}

uint32_t Crc::Begin() const {
  const uint32_t init = m_params.init & m_mask;
  return m_params.refin ? Reflect(init, m_params.width) : init << (32 - m_params.width);
}

uint32_t Crc::Update(uint32_t reg, const uint8_t* data, size_t n) const {
  if (m_params.refin) {
    for (size_t k = 0; k < n; ++k) reg = (reg >> 8) ^ m_table[(reg ^ data[k]) & 0xFFu];
  } else {
    for (size_t k = 0; k < n; ++k) reg = (reg << 8) ^ m_table[((reg >> 24) ^ data[k]) & 0xFFu];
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
