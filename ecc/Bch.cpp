// Binary BCH codes by parameters (see Bch.h).

#include "ecc/Bch.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "platform/bus/ByteOrder.h"

namespace ecc {

namespace {

constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> t{};
  for (uint32_t v = 0; v < 256; ++v) {
    uint32_t r = 0;
    for (uint32_t j = 0; j < 8; ++j) r |= ((v >> j) & 1u) << (7 - j);
    t[v] = static_cast<uint8_t>(r);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kReverse = MakeReverseTable();

void SetBit(BchPoly& p, uint32_t i) {
  if (p.size() <= i / 64) p.resize(i / 64 + 1, 0);
  p[i / 64] |= uint64_t{1} << (i % 64);
}

// a(x) * b(x) over GF(2).
BchPoly Multiply(const BchPoly& a, const BchPoly& b) {
  const int da = BchPolyDegree(a);
  const int db = BchPolyDegree(b);
  if (da < 0 || db < 0) return {};
  BchPoly out(static_cast<size_t>(da + db) / 64 + 1, 0);
  for (int i = 0; i <= da; ++i) {
    if (BchPolyBit(a, static_cast<uint32_t>(i)) == 0) continue;
    for (int j = 0; j <= db; ++j) {
      if (BchPolyBit(b, static_cast<uint32_t>(j)) != 0) {
        const auto k = static_cast<uint32_t>(i + j);
        out[k / 64] ^= uint64_t{1} << (k % 64);
      }
    }
  }
  return out;
}

// One message bit into the aligned register (top bit = coefficient of x^(D-1)).
void StepBit(uint64_t* r, uint32_t words, const uint64_t* low_p, uint32_t in_bit) {
  const uint32_t fb = static_cast<uint32_t>(r[words - 1] >> 63) ^ in_bit;
  for (uint32_t k = words - 1; k > 0; --k) r[k] = r[k] << 1 | r[k - 1] >> 63;
  r[0] <<= 1;
  if (fb != 0)
    for (uint32_t k = 0; k < words; ++k) r[k] ^= low_p[k];
}

}  // namespace

int BchPolyDegree(const BchPoly& p) {
  for (size_t k = p.size(); k-- > 0;) {
    if (p[k] != 0) return static_cast<int>(64 * k) + 63 - std::countl_zero(p[k]);
  }
  return -1;
}

uint32_t BchPolyBit(const BchPoly& p, uint32_t i) {
  return i / 64 < p.size() ? static_cast<uint32_t>(p[i / 64] >> (i % 64)) & 1u : 0u;
}

BchPoly BchPolyFromHex(std::string_view hex) {
  if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.remove_prefix(2);
  BchPoly p;
  uint32_t bit = 0;
  for (size_t k = hex.size(); k-- > 0; bit += 4) {
    const char c = hex[k];
    uint32_t v;
    if (c >= '0' && c <= '9') {
      v = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      throw std::invalid_argument("BchPolyFromHex: not a hexadecimal digit");
    }
    for (uint32_t j = 0; j < 4; ++j)
      if (((v >> j) & 1u) != 0) SetBit(p, bit + j);
  }
  return p;
}

BchPoly BchPolyFromBitText(std::string_view text) {
  BchPoly p;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '1') {
      SetBit(p, static_cast<uint32_t>(i));
    } else if (text[i] != '0') {
      throw std::invalid_argument("BchPolyFromBitText: not a '0' or '1'");
    }
  }
  return p;
}

BchPoly BchGenerator(uint32_t m, uint32_t field_poly, uint32_t t) {
  if (m < 2 || m > 15 || t == 0 || (field_poly >> m) != 1u)
    throw std::invalid_argument("BchGenerator: field size, polynomial or t out of range");
  const uint32_t n = (1u << m) - 1u;
  std::vector<uint32_t> exp(n);
  std::vector<uint32_t> log(n + 1, 0);
  uint32_t x = 1;
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 0 && x == 1) throw std::invalid_argument("BchGenerator: polynomial is not primitive");
    exp[i] = x;
    log[x] = i;
    x <<= 1;
    if ((x >> m) != 0) x ^= field_poly;
  }
  auto mul = [&](uint32_t a, uint32_t b) -> uint32_t {
    return a == 0 || b == 0 ? 0 : exp[(log[a] + log[b]) % n];
  };

  BchPoly g{1};
  std::vector<bool> covered(n, false);
  for (uint32_t i = 1; i <= 2 * t; ++i) {
    const uint32_t e = i % n;
    if (covered[e]) continue;
    // Minimal polynomial of alpha^e: the product of (x + alpha^c) over e's cyclotomic coset.
    std::vector<uint32_t> mp{1};
    uint32_t c = e;
    do {
      covered[c] = true;
      std::vector<uint32_t> next(mp.size() + 1, 0);
      for (size_t k = 0; k < mp.size(); ++k) {
        next[k + 1] ^= mp[k];
        next[k] ^= mul(mp[k], exp[c]);
      }
      mp = std::move(next);
      c = (2 * c) % n;
    } while (c != e);
    BchPoly bits;
    for (size_t k = 0; k < mp.size(); ++k) {
      if (mp[k] > 1) throw std::invalid_argument("BchGenerator: minimal polynomial not binary");
      if (mp[k] == 1) SetBit(bits, static_cast<uint32_t>(k));
    }
    g = Multiply(g, bits);
  }
  return g;
}

Bch::Bch(const BchPoly& generator, BchStep step) : m_generator(generator) {
  const int degree = BchPolyDegree(m_generator);
  if (degree < 8 || degree > static_cast<int>(kMaxDegree))
    throw std::invalid_argument("Bch: generator degree out of range");
  m_degree = static_cast<uint32_t>(degree);
  m_generator.resize(m_degree / 64 + 1, 0);
  m_words = (m_degree + 63) / 64;
  m_slack = 64 * m_words - m_degree;
  m_word_step = step == BchStep::kWord64;

  // g(x) - x^D, aligned to the top of the register.
  uint64_t low[kMaxWords] = {};
  for (uint32_t i = 0; i < m_degree; ++i) {
    if (BchPolyBit(m_generator, i) != 0) {
      const uint32_t b = i + m_slack;
      low[b / 64] |= uint64_t{1} << (b % 64);
    }
  }

  // Table 0: a byte fed into the empty register; table k: table k - 1 followed by 8 zero bits.
  const uint32_t tables = m_word_step ? kTables : 1;
  const size_t entries = size_t{256} * tables;
  std::vector<uint64_t> full(entries * m_words, 0);
  for (uint32_t k = 0; k < tables; ++k) {
    for (uint32_t v = 0; v < 256; ++v) {
      uint64_t r[kMaxWords] = {};
      if (k == 0) {
        for (uint32_t j = 8; j-- > 0;) StepBit(r, m_words, low, (v >> j) & 1u);
      } else {
        std::copy_n(&full[(size_t{k - 1} * 256 + v) * m_words], m_words, r);
        for (uint32_t j = 0; j < 8; ++j) StepBit(r, m_words, low, 0);
      }
      std::copy_n(r, m_words, &full[(size_t{k} * 256 + v) * m_words]);
    }
  }
  // Stored as the top words of all entries, then the other words entry by entry: the next step's
  // look-ups wait only for the top words, which lie together (16 KiB for eight tables).
  m_table.assign(entries * m_words, 0);
  for (size_t e = 0; e < entries; ++e) {
    m_table[e] = full[e * m_words + m_words - 1];
    std::copy_n(&full[e * m_words], m_words - 1, &m_table[entries + e * (m_words - 1)]);
  }
  m_rest_offset = static_cast<uint32_t>(entries);
}

// The division steps: the register words are named one by one (the loops over them are
// expanded for W), so the compiler keeps them in scalar registers and a step is a few shifts
// and the XOR of the looked-up entries. The lambdas that touch the register are forced inline:
// GCC otherwise calls them and sends the register through memory every step.
namespace {

// Word K of the register shifted up by S bits (0 < S <= 64), with the bits from word K - 1.
template <uint32_t W, uint32_t S, uint32_t K>
[[gnu::always_inline]] inline uint64_t ShiftedWord(const uint64_t (&r)[W]) {
  if constexpr (S == 64) {
    if constexpr (K == 0) {
      return 0;
    } else {
      return r[K - 1];
    }
  } else if constexpr (K == 0) {
    return r[0] << S;
  } else {
    return r[K] << S | r[K - 1] >> (64 - S);
  }
}

// Word K of table entry e: the top word from the top plane, the others from the rest.
template <uint32_t W, uint32_t K>
[[gnu::always_inline]] inline uint64_t EntryWord(const uint64_t* top_p, const uint64_t* rest_p, size_t e) {
  if constexpr (K == W - 1) {
    return top_p[e];
  } else {
    return rest_p[e * (W - 1) + K];
  }
}

// r = (r << 8S) XOR the entries e[0..S-1] (S = 8, 4 or 1), word W - 1 first.
template <uint32_t W, uint32_t S, size_t... J>
[[gnu::always_inline]] inline void Step(uint64_t (&r)[W], const uint64_t* top_p, const uint64_t* rest_p,
                                        const size_t (&e)[S], std::index_sequence<J...>) {
  auto sum = [&]<uint32_t K>() __attribute__((always_inline)) {
    if constexpr (S == 8) {
      return ((EntryWord<W, K>(top_p, rest_p, e[7]) ^ EntryWord<W, K>(top_p, rest_p, e[6])) ^
              (EntryWord<W, K>(top_p, rest_p, e[5]) ^ EntryWord<W, K>(top_p, rest_p, e[4]))) ^
             ((EntryWord<W, K>(top_p, rest_p, e[3]) ^ EntryWord<W, K>(top_p, rest_p, e[2])) ^
              (EntryWord<W, K>(top_p, rest_p, e[1]) ^ EntryWord<W, K>(top_p, rest_p, e[0])));
    } else if constexpr (S == 4) {
      return (EntryWord<W, K>(top_p, rest_p, e[3]) ^ EntryWord<W, K>(top_p, rest_p, e[2])) ^
             (EntryWord<W, K>(top_p, rest_p, e[1]) ^ EntryWord<W, K>(top_p, rest_p, e[0]));
    } else {
      return EntryWord<W, K>(top_p, rest_p, e[0]);
    }
  };
  ((r[W - 1 - J] = ShiftedWord<W, 8 * S, W - 1 - J>(r) ^ sum.template operator()<W - 1 - J>()), ...);
}

constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFu;

// Eight message bytes as they enter, the first one in bits 63..56: the bytes of each pair
// exchanged (kSwap), each byte's bits reversed (kLsbFirst), complemented by xor8.
template <bool kSwap, bool kLsbFirst>
[[gnu::always_inline]] inline uint64_t Load8(const uint8_t* p, uint64_t xor8) {
  uint64_t v = plat::LoadBe64(p);
  if constexpr (kSwap) v = (v >> 8 & kEvenBytes) | (v & kEvenBytes) << 8;
  if constexpr (kLsbFirst) {
    v = (v >> 1 & 0x5555555555555555u) | (v & 0x5555555555555555u) << 1;
    v = (v >> 2 & 0x3333333333333333u) | (v & 0x3333333333333333u) << 2;
    v = (v >> 4 & 0x0F0F0F0F0F0F0F0Fu) | (v & 0x0F0F0F0F0F0F0F0Fu) << 4;
  }
  return v ^ xor8;
}

}  // namespace

template <uint32_t W>
void Bch::UpdateWords(Reg& reg, const uint8_t* data_p, size_t n, const BchInput& in) const {
  uint64_t r[W];
  std::copy_n(reg.m_w.begin(), W, r);
  const uint64_t* const top_p = m_table.data();
  const uint64_t* const rest_p = m_table.data() + m_rest_offset;
  const uint32_t xor_mask = in.m_invert ? 0xFFu : 0u;
  const size_t swap = in.m_swap16 ? 1u : 0u;
  auto byte_at = [&](size_t i) -> uint32_t {
    size_t at = i ^ swap;
    if (at >= n) at = i;  // an odd last byte has no partner
    const uint32_t b = in.m_lsb_first ? kReverse[data_p[at]] : data_p[at];
    return b ^ xor_mask;
  };
  // Entry v of table k.
  auto entry = [](uint32_t k, uint64_t v) __attribute__((always_inline)) {
    return size_t{k} * 256 + static_cast<size_t>(v & 0xFFu);
  };

  size_t i = 0;
  if (m_word_step) {
    // Eight bytes a step; the 16-bit pairs of a full step all lie inside it.
    auto words = [&](auto swap_tag, auto lsb_tag) __attribute__((always_inline)) {
      const uint64_t xor8 = xor_mask * 0x0101010101010101u;
      for (; i + 8 <= n; i += 8) {
        const uint64_t top =
            r[W - 1] ^ Load8<decltype(swap_tag)::value, decltype(lsb_tag)::value>(data_p + i, xor8);
        const size_t e[8] = {entry(0, top),       entry(1, top >> 8),  entry(2, top >> 16), entry(3, top >> 24),
                             entry(4, top >> 32), entry(5, top >> 40), entry(6, top >> 48), entry(7, top >> 56)};
        Step<W, 8>(r, top_p, rest_p, e, std::make_index_sequence<W>{});
      }
    };
    if (swap == 0) {
      if (in.m_lsb_first) {
        words(std::false_type{}, std::true_type{});
      } else {
        words(std::false_type{}, std::false_type{});
      }
    } else if (in.m_lsb_first) {
      words(std::true_type{}, std::true_type{});
    } else {
      words(std::true_type{}, std::false_type{});
    }
    if (i + 4 <= n) {
      const uint32_t top = static_cast<uint32_t>(r[W - 1] >> 32) ^
                           (byte_at(i) << 24 | byte_at(i + 1) << 16 | byte_at(i + 2) << 8 | byte_at(i + 3));
      const size_t e[4] = {entry(0, top), entry(1, top >> 8), entry(2, top >> 16), entry(3, top >> 24)};
      Step<W, 4>(r, top_p, rest_p, e, std::make_index_sequence<W>{});
      i += 4;
    }
  }
  for (; i < n; ++i) {
    const size_t e[1] = {entry(0, (r[W - 1] >> 56) ^ byte_at(i))};
    Step<W, 1>(r, top_p, rest_p, e, std::make_index_sequence<W>{});
  }
  std::copy_n(r, W, reg.m_w.begin());
}

void Bch::Update(Reg& reg, const uint8_t* data_p, size_t n, const BchInput& in) const {
  switch (m_words) {
    case 1:
      return UpdateWords<1>(reg, data_p, n, in);
    case 2:
      return UpdateWords<2>(reg, data_p, n, in);
    case 3:
      return UpdateWords<3>(reg, data_p, n, in);
    case 4:
      return UpdateWords<4>(reg, data_p, n, in);
    case 5:
      return UpdateWords<5>(reg, data_p, n, in);
    case 6:
      return UpdateWords<6>(reg, data_p, n, in);
    case 7:
      return UpdateWords<7>(reg, data_p, n, in);
    default:
      return UpdateWords<8>(reg, data_p, n, in);
  }
}

BchPoly Bch::Remainder(const Reg& reg) const {
  BchPoly p(m_degree / 64 + 1, 0);
  for (uint32_t i = 0; i < m_degree; ++i) {
    const uint32_t b = i + m_slack;
    if (((reg.m_w[b / 64] >> (b % 64)) & 1u) != 0) p[i / 64] |= uint64_t{1} << (i % 64);
  }
  return p;
}

size_t Bch::PackedBytes(const BchPacking& pack) const {
  return (size_t{m_degree} + pack.m_pad_bits + 7) / 8;
}

namespace {

uint64_t Reverse64(uint64_t v) {
  v = (v >> 1 & 0x5555555555555555u) | (v & 0x5555555555555555u) << 1;
  v = (v >> 2 & 0x3333333333333333u) | (v & 0x3333333333333333u) << 2;
  v = (v >> 4 & 0x0F0F0F0F0F0F0F0Fu) | (v & 0x0F0F0F0F0F0F0F0Fu) << 4;
  v = (v >> 8 & 0x00FF00FF00FF00FFu) | (v & 0x00FF00FF00FF00FFu) << 8;
  v = (v >> 16 & 0x0000FFFF0000FFFFu) | (v & 0x0000FFFF0000FFFFu) << 16;
  return v >> 32 | v << 32;
}

// The packed bit stream: stream bit s is bit 63 - s % 64 of word s / 64.
constexpr uint32_t kStreamWords = (Bch::kMaxDegree + Bch::kMaxPadBits) / 64;
using Stream = std::array<uint64_t, kStreamWords>;

// Stream bits [from, from + count) complemented.
void StreamFlip(Stream& s, uint32_t from, uint32_t count) {
  while (count > 0) {
    const uint32_t bit = from % 64;
    const uint32_t n = std::min(count, 64 - bit);
    const uint64_t ones = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << (64 - bit - n);
    s[from / 64] ^= ones;
    from += n;
    count -= n;
  }
}

// Stream bit s moved to s + by; bits moved past the stream's end are dropped, the first ones are 0.
void StreamShiftBack(Stream& s, uint32_t by) {
  const uint32_t words = by / 64;
  const uint32_t bits = by % 64;
  for (uint32_t k = kStreamWords; k-- > 0;) {
    uint64_t v = 0;
    if (k >= words) {
      v = s[k - words] >> bits;
      if (bits != 0 && k > words) v |= s[k - words - 1] << (64 - bits);
    }
    s[k] = v;
  }
}

}  // namespace

void Bch::Pack(const Reg& reg, const BchPacking& pack, uint8_t* out_p) const {
  if (pack.m_pad_bits > kMaxPadBits) throw std::invalid_argument("Bch: too many pad bits");
  const size_t bytes = PackedBytes(pack);
  // Packed in stream order first; the byte transforms are undone on the bytes kept from out_p.
  std::array<uint8_t, (kMaxDegree + kMaxPadBits) / 8> s;
  std::copy_n(out_p, bytes, s.begin());
  auto transform = [&](bool forward) {
    if (forward && pack.m_reverse_bytes) std::reverse(s.begin(), s.begin() + bytes);
    if (pack.m_swap16)
      for (size_t k = 0; k + 1 < bytes; k += 2) std::swap(s[k], s[k + 1]);
    if (!forward && pack.m_reverse_bytes) std::reverse(s.begin(), s.begin() + bytes);
  };
  transform(false);

  // The remainder as stream bits 0..D-1: the register read from its top (x^(D-1) first), or
  // bit-reversed and moved up past its unused low bits (x^0 first).
  Stream st{};
  if (pack.m_high_first) {
    for (uint32_t j = 0; j < m_words; ++j) st[j] = reg.m_w[m_words - 1 - j];
  } else {
    for (uint32_t j = 0; j < m_words; ++j) st[j] = Reverse64(reg.m_w[j]);
    if (m_slack != 0) {
      for (uint32_t j = 0; j < m_words; ++j)
        st[j] = st[j] << m_slack | (j + 1 < m_words ? st[j + 1] >> (64 - m_slack) : 0);
    }
  }
  if (pack.m_invert) StreamFlip(st, 0, m_degree);
  if (pack.m_pad_front) {
    StreamShiftBack(st, pack.m_pad_bits);
    if (pack.m_pad_ones) StreamFlip(st, 0, pack.m_pad_bits);
  } else if (pack.m_pad_ones) {
    StreamFlip(st, m_degree, pack.m_pad_bits);
  }

  const uint32_t total = m_degree + pack.m_pad_bits;
  auto stream_byte = [&](uint32_t k) {
    const auto v = static_cast<uint8_t>(st[k / 8] >> (56 - 8 * (k % 8)));
    return pack.m_msb_first ? v : kReverse[v];
  };
  for (uint32_t k = 0; k < total / 8; ++k) s[k] = stream_byte(k);
  if (const uint32_t tail = total % 8; tail != 0) {
    // The stream's last bits fill the byte from bit 7 down or from bit 0 up.
    const auto mask = static_cast<uint8_t>(pack.m_msb_first ? 0xFF00u >> tail : (1u << tail) - 1u);
    s[total / 8] = static_cast<uint8_t>((s[total / 8] & ~mask) | (stream_byte(total / 8) & mask));
  }

  transform(true);
  std::copy_n(s.begin(), bytes, out_p);
}

void Bch::Encode(const uint8_t* data_p, size_t n, const BchInput& in, const BchPacking& pack,
                 uint8_t* out_p) const {
  Reg reg = Begin();
  Update(reg, data_p, n, in);
  Pack(reg, pack, out_p);
}

}  // namespace ecc
