// Models of "Quorvel RBA style", written from the scheme's definitions: the spare code bit by bit,
// the replacements, the header and entry pages of a socket over the image's pages, and the block
// each logical block lies on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "remap_model.h"

namespace remap_test::quorvel_model {

constexpr uint32_t kQuo = 0xde;

// CRC-16/X-25 bit by bit: reflected 0x8408, register 0xFFFF, result complemented.
inline uint16_t CrcModel(const uint8_t* d, size_t n) {
  uint32_t r = 0xFFFF;
  for (size_t k = 0; k < n; ++k) {
    r ^= d[k];
    for (int b = 0; b < 8; ++b) r = (r & 1u) != 0 ? (r >> 1) ^ 0x8408u : r >> 1;
  }
  return static_cast<uint16_t>(~r);
}

// The 16 spare bytes: lead, CRC low x3, {H0 H1 H2 CRC high} x3.
inline Bytes SpareModel(const uint8_t* d, uint8_t lead = 0) {
  const uint16_t crc = CrcModel(d, 512);
  const auto h = HammingModel(d);
  Bytes out = {lead, static_cast<uint8_t>(crc), static_cast<uint8_t>(crc), static_cast<uint8_t>(crc)};
  for (int k = 0; k < 3; ++k) out.insert(out.end(), {h[0], h[1], h[2], static_cast<uint8_t>(crc >> 8)});
  return out;
}

// The settings' values: maker and device id, pool size N, data swap mode.
struct Ids {
  uint32_t manuf = 0xEC, device = 0x76, n = 8, mode = 2;
};

inline uint32_t EntryPage(const Geometry& g) {
  return g.MainBytes() == 512 ? 30 : 63;
}
inline uint32_t EntryAt(const Geometry& g) {
  return g.MainBytes() == 512 ? 0 : 1024;
}
inline uint8_t Lead(const Geometry& g) {
  return g.MainBytes() == 512 ? 0x00 : 0xFF;
}

// The entry page's code: over the 512 bytes from the entry area (4-byte groups reversed on
// 2,048-byte pages), at spare 0 or 32.
inline void Recode(const Geometry& g, Bytes& pe) {
  const uint32_t main = g.MainBytes();
  Bytes in(pe.begin() + EntryAt(g), pe.begin() + EntryAt(g) + 512);
  if (main == 2048)
    for (size_t k = 0; k < 512; k += 4) std::reverse(in.begin() + k, in.begin() + k + 4);
  const Bytes ce = SpareModel(in.data(), Lead(g));
  std::copy(ce.begin(), ce.end(), pe.begin() + main + (main == 2048 ? 32 : 0));
}

// A 32-bit word in the byte order of a swap mode: 2 little-endian, 1 in 16-bit halves exchanged,
// 0 big-endian.
inline void Word(uint8_t* p, uint32_t v, uint32_t mode) {
  const uint8_t le[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                         static_cast<uint8_t>(v >> 24)};
  const uint8_t m1[4] = {le[2], le[3], le[0], le[1]};
  const uint8_t be[4] = {le[3], le[2], le[1], le[0]};
  std::copy_n(mode == 2 ? le : mode == 1 ? m1 : be, 4, p);
}

// Replacements: good pool blocks from the top down for the user blocks, a pool block itself.
inline std::vector<uint32_t> Repl(const Geometry& g, const std::vector<uint32_t>& bad, uint32_t n) {
  const uint32_t D = g.blocks;
  std::vector<uint32_t> r;
  uint32_t c = D - 1;
  for (uint32_t b : bad) {
    if (b >= D - n) {
      r.push_back(b);
      continue;
    }
    while (Contains(bad, c)) --c;
    r.push_back(c--);
  }
  return r;
}

// The block logical block `l` lies on.
inline uint32_t PhysOf(const Geometry& g, const std::vector<uint32_t>& bad, uint32_t n, uint32_t l) {
  const std::vector<uint32_t> r = Repl(g, bad, n);
  for (size_t j = 0; j < bad.size(); ++j)
    if (bad[j] == l) return r[j];
  return l;
}

inline Bytes Header(const Geometry& g, const Ids& id, const std::vector<uint32_t>& bad, uint32_t badMax) {
  Bytes t(512, 0xFF);
  const uint32_t words = g.main;
  Word(&t[68], id.manuf | id.device << 8, id.mode);
  Word(&t[72], words * g.pages, id.mode);
  Word(&t[76], g.blocks * words * g.pages, id.mode);
  Word(&t[104], badMax, id.mode);
  Word(&t[108], g.MainBytes() == 512 ? 15360 : 130048, id.mode);
  Word(&t[132], g.MainBytes(), id.mode);
  const std::vector<uint32_t> r = Repl(g, bad, id.n);
  for (size_t j = 0; j < bad.size(); ++j) Word(&t[176 + 4 * j], r[j] | bad[j] << 16, id.mode);
  return t;
}

// The header page and the entry page of a socket: the image's pages with the table put in.
inline Bytes HeaderPage(const Geometry& g, const Bytes& image, const Ids& id,
                        const std::vector<uint32_t>& bad, uint32_t badMax) {
  const Bytes h = Header(g, id, bad, badMax);
  Bytes p0 = PageOf(g, image, 0, 0);
  std::copy(h.begin(), h.end(), p0.begin());
  const Bytes c0 = SpareModel(p0.data(), Lead(g));
  std::copy(c0.begin(), c0.end(), p0.begin() + g.MainBytes());
  return p0;
}
inline Bytes EntryPageBytes(const Geometry& g, const Bytes& image, const Ids& id,
                            const std::vector<uint32_t>& bad, uint32_t badMax) {
  const Bytes h = Header(g, id, bad, badMax);
  Bytes pe = PageOf(g, image, 0, EntryPage(g));
  std::copy(h.begin() + 176, h.begin() + 176 + 256, pe.begin() + EntryAt(g));
  Recode(g, pe);
  return pe;
}

}  // namespace remap_test::quorvel_model
