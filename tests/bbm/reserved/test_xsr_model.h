// What a device of the reserved-block-area family must hold, written from the layout's own
// definitions (control blocks, replacement, page formats, spare layouts, composition) and
// independent of the schemes' code. The Hamming codes come from a bit-by-bit model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace xsr_model {

using Bytes = std::vector<uint8_t>;

// ---- Codes ----

// Parity value V of `bits` pairs: pair k = (P1, P0) of address bit (k + shift) mod bits.
inline uint32_t ParityValue(const uint8_t* d, uint32_t n, uint32_t bits, uint32_t shift,
                            const std::function<uint32_t(uint32_t, uint32_t)>& addr) {
  uint32_t p1[16] = {}, p0[16] = {};
  for (uint32_t q = 0; q < n; ++q) {
    if (d[q] == 0) continue;
    for (uint32_t j = 0; j < 8; ++j) {
      if (((d[q] >> j) & 1u) == 0) continue;
      const uint32_t a = addr(q, j);
      for (uint32_t b = 0; b < bits; ++b) ((a >> b) & 1u ? p1 : p0)[b] ^= 1u;
    }
  }
  uint32_t v = 0;
  for (uint32_t k = 0; k < bits; ++k) {
    const uint32_t b = (k + shift) % bits;
    v |= (p1[b] << (2 * k + 1)) | (p0[b] << (2 * k));
  }
  return v;
}
inline uint32_t ByteAddr(uint32_t q, uint32_t j) {
  return 8 * q + j;
}
inline uint32_t Le16Addr(uint32_t q, uint32_t j) {
  return 16 * (q / 2) + 8 * (q % 2) + j;
}
inline uint32_t Be16Addr(uint32_t q, uint32_t j) {
  return 16 * (q / 2) + 8 * (1 - q % 2) + j;
}

// The 512-byte Hamming code bytes (LP7..0, LP15..8, CP5..0 LP17 LP16), optionally complemented.
inline Bytes Ham3(const uint8_t* d, bool invert) {
  uint32_t v = ParityValue(d, 512, 12, 3, ByteAddr);
  if (invert) v = ~v & 0xFFFFFF;
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}
inline Bytes AdiCode(const uint8_t* d, bool x16) {
  const uint32_t n =
      ~(x16 ? ParityValue(d, 512, 12, 4, Le16Addr) : ParityValue(d, 512, 12, 3, ByteAddr)) & 0xFFFFFF;
  return {static_cast<uint8_t>(n >> 4), static_cast<uint8_t>(n >> 12),
          static_cast<uint8_t>(((n & 0xF) << 4) | ((n >> 20) & 0xF))};
}
inline Bytes QrsCode(const uint8_t* d) {
  Bytes c = Ham3(d, true);
  uint32_t t = 0;
  for (int i = 0; i < 512; ++i) t ^= static_cast<uint32_t>(__builtin_popcount(d[i])) & 1u;
  c.push_back(t ? 0xA0 : 0xF0);
  return c;
}
// The 16-bit word form over big-endian words in page order.
inline Bytes Be16Code(const uint8_t* d) {
  const uint32_t n = ~ParityValue(d, 512, 12, 4, Be16Addr) & 0xFFFFFF;
  return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)};
}

// ---- Layout ----

enum class Kind { ZOLT, QRS, ADI, GBBM2, UPCB, SXSR };

inline bool Line20(Kind k) {
  return k == Kind::GBBM2 || k == Kind::UPCB || k == Kind::SXSR;
}
inline uint32_t CtrlBlocks(Kind k) {
  return Line20(k) ? 3 : 6;
}

struct Geo {
  uint32_t blocks, pages, main, spare, width;
  uint32_t WordBytes() const { return width / 8; }
  uint32_t MainBytes() const { return main * WordBytes(); }
  uint32_t PageBytes() const { return (main + spare) * WordBytes(); }
  bool Large() const { return MainBytes() == 2048; }
};

struct Areas {
  uint32_t rbaStart, rbaBlocks, uba, unlocked;
};

// Control blocks and replacements of one socket.
struct Ctrl {
  uint32_t head0 = 0, head1 = 0, upcb1 = 0, upcb2 = 0, lpcb1 = 0, lpcb2 = 0;
  std::map<uint32_t, uint32_t> repl;
  uint32_t Block(uint32_t t, bool line20) const {
    const uint32_t b6[6] = {head0, head1, upcb1, upcb2, lpcb1, lpcb2};
    const uint32_t b3[3] = {head0, head1, lpcb1};
    return line20 ? b3[t] : b6[t];
  }
};

inline Ctrl ControlOf(Kind k, const Geo& /*g*/, const Areas& a, std::vector<uint32_t> bad) {
  std::sort(bad.begin(), bad.end());
  auto isBad = [&](uint32_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); };
  Ctrl c;
  uint32_t top = a.rbaStart + a.rbaBlocks - 1;  // the RBA's last block
  while (isBad(top)) --top;
  c.lpcb1 = top--;
  if (!Line20(k)) {
    while (isBad(top)) --top;
    c.lpcb2 = top--;
  }
  uint32_t bot = a.rbaStart;
  auto nextUp = [&]() {
    while (isBad(bot)) ++bot;
    return bot++;
  };
  c.head0 = nextUp();
  c.head1 = nextUp();
  if (!Line20(k)) {
    c.upcb1 = nextUp();
    c.upcb2 = nextUp();
  }
  for (uint32_t b : bad) {
    if (b < a.unlocked) {
      while (isBad(top)) --top;
      c.repl[b] = top--;
    } else if (b < a.rbaStart) {
      c.repl[b] = nextUp();
    } else {
      c.repl[b] = b;
    }
  }
  return c;
}

// ---- Pages (main area then spare; unwritten bytes FF) ----

inline void Le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline Bytes PoolPage(const Geo& g, const char* name, uint32_t partner) {
  Bytes p(g.PageBytes(), 0xFF);
  std::memcpy(p.data(), name, 8);
  p[8] = 1;
  p[9] = 0;
  Le16(&p[10], partner);
  std::fill(p.begin() + 12, p.begin() + 20, 0x00);
  return p;
}

struct Part {
  uint32_t id, attr, start, length;
};
inline Bytes PartitionPage(const Geo& g, const std::string& sig, uint32_t version, uint32_t count,
                           const std::vector<Part>& parts) {
  Bytes p(g.PageBytes(), 0xFF);
  std::fill(p.begin(), p.begin() + 8, 0x00);
  std::memcpy(p.data(), sig.data(), sig.size());
  Le32(&p[8], version);
  Le32(&p[12], count);
  for (size_t i = 0; i < parts.size(); ++i) {
    Le32(&p[16 + 16 * i], parts[i].id);
    Le32(&p[20 + 16 * i], parts[i].attr);
    Le32(&p[24 + 16 * i], parts[i].start);
    Le32(&p[28 + 16 * i], parts[i].length);
  }
  return p;
}

// A block-map page: `sectors` headers, entries (bad, replacement - RBA start) sector after sector.
inline Bytes MapPage(const Geo& g, uint32_t sectors,
                     const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  Bytes p(g.PageBytes(), 0xFF);
  for (uint32_t s = 0; s < sectors; ++s) {
    p[512 * s] = 0xFE;
    p[512 * s + 1] = 0xFC;
    p[512 * s + 2] = 0x01;
    p[512 * s + 3] = 0x00;
  }
  for (size_t n = 0; n < entries.size(); ++n) {
    uint8_t* e = &p[512 * (n / 127) + 4 + 4 * (n % 127)];
    Le16(e, entries[n].first);
    Le16(e + 2, entries[n].second);
  }
  return p;
}

inline Bytes InfoPage(const Geo& g, uint32_t id, uint32_t size, const std::string& t1,
                      const std::string& t2) {
  Bytes p(g.PageBytes(), 0xFF);
  Le32(&p[0], id);
  Le32(&p[4], size);
  std::fill(p.begin() + 8, p.begin() + 512, 0x00);
  std::memcpy(&p[8], t1.data(), std::min<size_t>(252, t1.size()));
  std::memcpy(&p[260], t2.data(), std::min<size_t>(252, t2.size()));
  return p;
}

// The 512-byte x8 spare of page index k (0 UPCB, 1 partition, 2 LPCB, 3 unlocked map, 4 locked
// map, 5 second UPCB, 6 info), page address `a` where the layout has one.
inline void SmallSpare(const Geo& g, Bytes& p, uint32_t k, uint32_t a) {
  uint8_t* s = &p[g.MainBytes()];
  if (k == 1) return;
  const Bytes e = Ham3(p.data(), false);
  uint32_t r = 0;
  if (k == 0 || k == 2 || k == 3) {
    s[0] = static_cast<uint8_t>(a);
    s[1] = static_cast<uint8_t>(a >> 8);
    s[2] = static_cast<uint8_t>(a >> 16);
    r = 3;
  }
  const uint8_t lay[13] = {0xFE, 0xFF, 0xFF, e[0], e[1], e[2], 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (uint32_t i = 0; i < 13 && r + i < g.PageBytes() - g.MainBytes(); ++i) s[r + i] = lay[i];
}

// ---- Placement ----

enum Src : uint8_t { UPCB, PART, LPCB, UMAP, LMAP, UPCB2, INFO, FF, IMAGE, NONE };
struct Place {
  Src a, b;
};

// The page placement of each member, as the layout's tables give it: where page `page` of table
// block t (logical block - user blocks) comes from, row by main bytes and width. 2,048-byte pages
// take quarters 0, 1 from `a` and 2, 3 from `b`; NONE: an erased page.
inline Place PlaceOf(Kind k, const Geo& g, uint32_t t, uint32_t page) {
  const bool small8 = g.MainBytes() == 512;
  const bool small16 = g.main == 512 && g.width == 16;
  auto run = [&](uint32_t first, uint32_t last) { return page >= first && page <= last; };
  if (k == Kind::ZOLT || k == Kind::QRS || k == Kind::ADI) {
    if (small8) {
      if (t == 2) return run(0, 1) ? Place{UPCB, NONE} : run(2, 3) ? Place{FF, NONE} : Place{UMAP, NONE};
      if (t == 4) return run(0, 1) ? Place{LPCB, NONE} : run(2, 3) ? Place{PART, NONE} : Place{LMAP, NONE};
      return {NONE, NONE};
    }
    if (small16) {
      if (t == 2)
        return page == 0   ? Place{UPCB, NONE}
               : page == 1 ? Place{FF, NONE}
               : run(2, 3) ? Place{UMAP, NONE}
                           : Place{NONE, NONE};
      if (t == 4)
        return page == 0   ? Place{LPCB, NONE}
               : page == 1 ? Place{PART, NONE}
               : run(2, 3) ? Place{LMAP, NONE}
                           : Place{NONE, NONE};
      return {NONE, NONE};
    }
    const bool x8row = k == Kind::ZOLT && g.width == 8;
    if (t == 2)
      return page == 0 ? Place{UPCB, x8row ? INFO : FF} : page == 1 ? Place{UMAP, NONE} : Place{NONE, NONE};
    if (t == 3 && x8row)
      return page == 0 ? Place{UPCB2, INFO} : page == 1 ? Place{UMAP, NONE} : Place{NONE, NONE};
    if (t == 4) return page == 0 ? Place{LPCB, PART} : page == 1 ? Place{LMAP, NONE} : Place{NONE, NONE};
    return {NONE, NONE};
  }
  if (k == Kind::SXSR) return PlaceOf(Kind::QRS, g, t == 0 ? 2 : t == 2 ? 4 : 9, page);
  // GBBM 2.0 and UPCB.
  if (g.MainBytes() <= 1024) {
    if (t == 0) return run(0, 1) ? Place{UPCB, NONE} : run(2, 3) ? Place{FF, NONE} : Place{UMAP, NONE};
    if (t == 2) return run(0, 1) ? Place{LPCB, NONE} : run(2, 3) ? Place{IMAGE, NONE} : Place{LMAP, NONE};
    return {NONE, NONE};
  }
  if (k == Kind::GBBM2) {
    if (t == 0) return page == 0 ? Place{UPCB, FF} : page == 1 ? Place{UMAP, NONE} : Place{NONE, NONE};
    if (t == 2) return page == 0 ? Place{LPCB, IMAGE} : page == 1 ? Place{LMAP, NONE} : Place{NONE, NONE};
    return {NONE, NONE};
  }
  if (t <= 1) return page == 0 ? Place{UPCB, IMAGE} : page == 1 ? Place{UMAP, NONE} : Place{NONE, NONE};
  return page == 0 ? Place{LPCB, IMAGE} : page == 1 ? Place{LMAP, NONE} : Place{NONE, NONE};
}

inline void SwapPairs(Bytes& p) {
  for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
}

}  // namespace xsr_model
