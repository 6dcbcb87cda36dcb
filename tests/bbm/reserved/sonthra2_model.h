// What a device of the "Sonthra2" schemes (0x41, 0x33) must hold, written from the layout's own
// tables and independent of the schemes' code: the code of the management page (a byte-by-byte
// model of its definition), each socket's translation, the management page, the image blocks with
// their block addresses moved, and an image that exercises the folds and the rewrite. The geometry
// is 4 pages of 512 + 16 bytes a block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/bus/ByteOrder.h"

namespace sonthra2_model {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPages = 4;
constexpr uint32_t kMainBytes = 512;
constexpr uint32_t kPageBytes = 528;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kUnit = kMainBytes * kPages;  // a block address: block x main bytes a block
constexpr uint32_t kNone = 0xFFFFFFFF;
const char kName[] = "SONTHRA2  ";

inline bool Listed(const std::vector<uint32_t>& v, uint32_t b) {
  return std::find(v.begin(), v.end(), b) != v.end();
}

// ---- The code, as the definition computes it ----

struct EccModel {
  uint8_t c = 0, rl = 0, rh = 0, x = 0;
  uint8_t set[7] = {}, clear[7] = {};
};
inline uint8_t Parity(uint8_t v) {
  uint8_t p = 0;
  for (int b = 0; b < 8; ++b) p ^= (v >> b) & 1;
  return p;
}
inline uint8_t Reverse(uint8_t v) {
  uint8_t r = 0;
  for (int b = 0; b < 8; ++b)
    if ((v >> b) & 1) r |= static_cast<uint8_t>(1 << (7 - b));
  return r;
}
inline uint32_t EccOf(const uint8_t* d, uint32_t len) {
  EccModel m;
  for (uint32_t i = 0; i < len; ++i) {
    m.x ^= d[i];
    const uint32_t bits = len > 4 ? 7 : 2;
    for (uint32_t j = 0; j < bits; ++j) ((i >> j) & 1 ? m.set : m.clear)[j] ^= d[i];
  }
  auto b = [&](int n) { return (m.x >> n) & 1; };
  m.c = static_cast<uint8_t>((b(0) ^ b(2) ^ b(4) ^ b(6)) << 7 | (b(1) ^ b(3) ^ b(5) ^ b(7)) << 6 |
                             (b(0) ^ b(1) ^ b(4) ^ b(5)) << 5 | (b(2) ^ b(3) ^ b(6) ^ b(7)) << 4 |
                             (b(0) ^ b(1) ^ b(2) ^ b(3)) << 3 | (b(4) ^ b(5) ^ b(6) ^ b(7)) << 2);
  for (int j = 0; j < 4; ++j)
    m.rl |= static_cast<uint8_t>(Parity(m.clear[j]) << (7 - 2 * j) | Parity(m.set[j]) << (6 - 2 * j));
  for (int j = 4; j < 7; ++j)
    m.rh |=
        static_cast<uint8_t>(Parity(m.clear[j]) << (7 - 2 * (j - 4)) | Parity(m.set[j]) << (6 - 2 * (j - 4)));
  return static_cast<uint32_t>(Reverse(m.c)) << 16 | Reverse(m.rh) << 8 | Reverse(m.rl);
}

// ---- The layout, from the tables ----

class BadSet {
 public:
  explicit BadSet(std::vector<uint32_t> b) : m_b(std::move(b)) {}
  bool Bad(uint32_t b) const { return Listed(m_b, b); }
  uint32_t FirstGood(uint32_t b) const {
    while (Bad(b)) ++b;
    return b;
  }
  uint32_t Run(uint32_t b, uint32_t n) const {
    for (;;) {
      uint32_t k = 0;
      for (uint32_t j = 0; j < n; ++j)
        if (Bad(b + j)) k = j + 1;
      b += k;
      if (k == 0) return b;
    }
  }
  // The skip walk of L from S.
  uint32_t Walk(uint32_t L, uint32_t S) const {
    uint64_t lo = S, cur = L;
    for (;;) {
      uint32_t n = 0;
      for (uint32_t b : m_b)
        if (b >= lo && b <= cur) ++n;
      if (n == 0) return static_cast<uint32_t>(cur);
      lo = cur + 1;
      cur += n;
    }
  }
  const std::vector<uint32_t>& List() const { return m_b; }

 private:
  std::vector<uint32_t> m_b;
};

// What one socket's layout is: the runs, the regions' pairs and the translation.
struct Model {
  bool is41;
  uint32_t D, regions, first;  // first language region
  BadSet bad;
  uint32_t mgmt = 0;
  std::vector<uint32_t> runs;
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // per region
  std::function<bool(uint32_t)> blank;               // image block blank

  Model(bool s41, uint32_t d, uint32_t langs, std::vector<uint32_t> b, std::function<bool(uint32_t)> bl)
      : is41(s41),
        D(d),
        regions(s41 ? langs : 3),
        first(s41 ? d - 398 * langs : d - 1524),
        bad(std::move(b)),
        blank(std::move(bl)) {
    uint32_t x = 65;
    if (is41) {
      mgmt = bad.FirstGood(65);
      x = mgmt + 1;
    }
    const std::vector<uint32_t> lens = is41 ? std::vector<uint32_t>{2, 2, 2, 2, 2, 2, 2, 4, 4}
                                            : std::vector<uint32_t>{2, 2, 2, 2, 2, 2, 2, 3};
    for (uint32_t len : lens) {
      x = bad.Run(x, len);
      runs.push_back(x);
      x += len;
    }
    for (uint32_t n = 0; n < regions; ++n) {
      const uint32_t R = first + 398 * n;
      const uint32_t p1 = bad.Run(R, 2);
      pairs.emplace_back(p1, bad.Run(p1 + 2, 2));
    }
  }
  // The capped walk of l (walked as v from S) held at X; folded blocks without data get none.
  uint32_t Capped(uint32_t l, uint32_t v, uint32_t S, uint32_t X, uint32_t firstL, uint32_t lastL,
                  std::function<uint32_t(uint32_t)> value) const {
    const uint32_t w = bad.Walk(v, S);
    if (w < X) return w;
    uint32_t members = 0;
    bool pushed = false;
    for (uint32_t m = firstL; m <= lastL; ++m) {
      const uint32_t wm = bad.Walk(value(m), S);
      if (wm >= X) {
        ++members;
        pushed = pushed || wm > X;
      }
    }
    if (members == 1 && !pushed) return X;
    return blank(l) ? kNone : X;
  }
  uint32_t Translate(uint32_t L) const {
    auto id = [](uint32_t m) { return m; };
    if (L == 0) return bad.Walk(0, 0);
    if (L <= 64) return Capped(L, L, 1, 64, 1, 64, id);
    if (is41) {
      if (L == 65) return mgmt;
      if (L <= 79) return runs[(L - 66) / 2] + (L - 66) % 2;
      if (L <= 87) return runs[7 + (L - 80) / 4] + (L - 80) % 4;
      if (L <= 128) return blank(L) ? kNone : 128;
      if (L <= 384) return Capped(L, L, 129, 384, 129, 384, id);
      if (L <= 448) return Capped(L, L, 385, 448, 385, 448, id);
      if (L < first) return Capped(L, L, 449, first - 1, 449, first - 1, id);
    } else {
      if (L <= 78) return runs[(L - 65) / 2] + (L - 65) % 2;
      if (L <= 81) return runs[7] + (L - 79);
      if (L <= 192) return blank(L) ? kNone : 192;
      if (L <= 448) return Capped(L, L, 193, 448, 193, 448, id);
      if (L <= 512) return Capped(L, L, 449, 512, 449, 512, id);
      if (L < first) return Capped(L, L, 513, first - 1, 513, first - 1, id);
      if (L >= D - 330) return Capped(L, L, D - 330, D - 1, D - 330, D - 1, id);
    }
    const uint32_t n = (L - first) / 398, g = (L - first) % 398, R = first + 398 * n;
    const auto [p1, p2] = pairs[n];
    if (g < 2) return p1 + g;
    if (g < 4) return p2 + g - 2;
    if (g < 68)
      return Capped(L, p2 + g - 2, p2 + 2, R + 67, R + 4, R + 67,
                    [&](uint32_t m) { return p2 + (m - R) - 2; });
    return Capped(L, L, R + 68, R + 397, R + 68, R + 397, id);
  }
  // The slots of the management page (block numbers).
  std::map<uint32_t, uint32_t> Slots() const {
    std::map<uint32_t, uint32_t> s;
    s[0] = bad.FirstGood(1);
    s[1] = 65;
    if (is41) {
      s[2] = mgmt;
      for (uint32_t i = 0; i < 7; ++i) {
        s[3 + 2 * i] = runs[i];
        s[4 + 2 * i] = runs[i] + 2;
      }
      s[17] = runs[7];
      s[18] = runs[7] + 4;
      s[19] = runs[8];
      s[20] = s[21] = runs[8] + 4;
      s[22] = 129;
      s[23] = bad.FirstGood(129);
      s[24] = 385;
      s[25] = bad.FirstGood(385);
      s[26] = 449;
    } else {
      for (uint32_t i = 0; i < 7; ++i) {
        s[2 + 2 * i] = runs[i];
        s[3 + 2 * i] = runs[i] + 2;
      }
      s[16] = runs[7];
      s[17] = s[18] = runs[7] + 3;
      s[19] = 193;
      s[20] = bad.FirstGood(193);
      s[21] = 449;
      s[22] = bad.FirstGood(449);
      s[23] = 513;
      s[24] = D - 330;
      s[25] = D;
    }
    for (uint32_t n = 0; n < regions; ++n) {
      const uint32_t R = first + 398 * n;
      s[100 + 6 * n] = pairs[n].first;
      s[101 + 6 * n] = pairs[n].second;
      s[102 + 6 * n] = R + 68;
      s[103 + 6 * n] = bad.FirstGood(R + 68);
      s[104 + 6 * n] = bad.FirstGood(s[103 + 6 * n] + 1);
      s[105 + 6 * n] = R + 398;
    }
    std::vector<uint32_t> list = bad.List();
    std::sort(list.begin(), list.end());
    for (uint32_t m = 0; m < list.size(); ++m) s[200 + m] = list[m];
    return s;
  }
};

// ---- Images and pages ----

inline size_t Offset(uint32_t blk) {
  return static_cast<size_t>(blk) * kBlockBytes;
}
inline void FillBlock(Bytes& image, uint32_t blk, uint8_t v) {
  std::fill_n(image.begin() + static_cast<long>(Offset(blk)), kBlockBytes, v);
}

// Lays into an image of D blocks with data in every block what the layout needs: the folded
// blocks blank (88/82 keeps data, the rest of the fixed fold is blank, and so is the last four
// blocks of every capped walk, which bad blocks may push onto the cap) and address words in the
// blocks whose addresses are rewritten. Answers the blank blocks.
inline std::vector<uint32_t> LayImage(Bytes& image, bool is41, uint32_t D, uint32_t langs) {
  const uint32_t first = is41 ? D - 398 * langs : D - 1524;
  const uint32_t regions = is41 ? langs : 3;
  std::vector<uint32_t> blank;
  for (uint32_t b = is41 ? 89 : 83; b <= (is41 ? 128u : 192u); ++b) blank.push_back(b);
  std::vector<uint32_t> caps = is41 ? std::vector<uint32_t>{64, 384, 448, first - 1}
                                    : std::vector<uint32_t>{64, 448, 512, first - 1, D - 1};
  for (uint32_t n = 0; n < regions; ++n) {
    caps.push_back(first + 398 * n + 67);
    caps.push_back(first + 398 * n + 397);
  }
  for (uint32_t c : caps)
    for (uint32_t k = 0; k < 4; ++k) blank.push_back(c - k);
  for (uint32_t b : blank) FillBlock(image, b, 0xFF);
  auto words = [&](uint32_t blk, const std::vector<std::pair<uint32_t, uint32_t>>& ws) {
    FillBlock(image, blk, 0xFF);
    for (const auto& [at, w] : ws) plat::StoreBe32(image.data() + Offset(blk) + at, w);
  };
  // Region blocks R, R+1, R+68: a word into the region's walk, one onto a pair block, a blank
  // word, a word beyond the device, a word into a block far below with an offset inside it.
  for (uint32_t n = 0; n < regions; ++n) {
    const uint32_t R = first + 398 * n;
    for (uint32_t k : {0u, 1u, 68u})
      words(R + k, {{0, (R + 5) * kUnit},
                    {4, (R + 1) * kUnit},
                    {12, D * kUnit + 16},
                    {16, 300 * kUnit + 100},
                    {2048 + 8, (R + 70) * kUnit + 4}});
  }
  const uint32_t runBlock = is41 ? 80 : 79;
  words(runBlock, {{0, runBlock * kUnit}, {4, runBlock * kUnit + 17}, {20, 2 * kUnit}});
  if (is41) words(84, {{0, 84 * kUnit}, {8, 86 * kUnit + 3}});
  return blank;
}

// Image block L as the socket of model `m` must hold it: address words moved, their codes in the
// code block.
inline Bytes ExpectedBlock(const Model& m, const Bytes& image, uint32_t L) {
  Bytes blk(image.begin() + static_cast<long>(Offset(L)),
            image.begin() + static_cast<long>(Offset(L) + kBlockBytes));
  // (source block, code block, target) of every rewrite.
  struct Rw {
    uint32_t src, code;
    uint32_t run_target;  // kNone: translate
  };
  std::vector<Rw> rws;
  for (uint32_t n = 0; n < m.regions; ++n) {
    const uint32_t R = m.first + 398 * n;
    rws.push_back({R, R + 2, kNone});
    rws.push_back({R + 1, R + 3, kNone});
    rws.push_back({R + 68, R + 69, kNone});
  }
  if (m.is41) {
    rws.push_back({80, 81, m.runs[7] + 2});
    rws.push_back({84, 85, m.runs[8] + 2});
  } else {
    rws.push_back({79, 80, m.runs[7] + 2});
  }
  for (const Rw& rw : rws) {
    if (rw.src != L && rw.code != L) continue;
    for (uint32_t o = 0; o < kBlockBytes; o += 4) {
      const uint32_t w = plat::LoadBe32(image.data() + Offset(rw.src) + o);
      if (w == 0xFFFFFFFF || w / kUnit >= m.D) continue;
      const uint32_t l = w / kUnit;
      const uint32_t t = rw.run_target != kNone ? rw.run_target : m.Translate(l);
      if (t == kNone || t == l) continue;
      const uint32_t moved = w + kUnit * (t - l);
      uint8_t b4[4];
      plat::StoreBe32(b4, moved);
      if (rw.src == L) plat::StoreBe32(blk.data() + o, moved);
      if (rw.code == L) plat::StoreBe32(blk.data() + o, EccOf(b4, 4));
    }
  }
  return blk;
}

// The management page of a socket (page 0 of logical 0 and 65).
inline Bytes MgmtPage(const Model& m) {
  Bytes p(kPageBytes, 0xFF);
  std::copy(kName, kName + 10, p.begin());
  for (const auto& [s, b] : m.Slots()) {
    const uint32_t at = s < 100 ? 10 + 4 * s : s < 200 ? 128 + 4 * (s - 100) : 256 + 4 * (s - 200);
    plat::StoreBe32(p.data() + at, b * kUnit);
  }
  plat::StoreBe32(p.data() + 124, EccOf(p.data(), 128));
  plat::StoreBe32(p.data() + 252, EccOf(p.data() + 128, 128));
  return p;
}

}  // namespace sonthra2_model
