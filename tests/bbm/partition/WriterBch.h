// A bit-serial model of the partition-table writers' BCH code, written from its definition: the
// remainder of m(x) * x^104 divided by g(x) = 0x115F914E07B0C138741C5C4FB23 over GF(2), the first
// bit fed being the highest coefficient of m(x).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace writer_test {

inline std::array<bool, 105> Generator() {
  const std::string hex = "115F914E07B0C138741C5C4FB23";
  std::array<bool, 105> g{};
  size_t bit = 0;
  for (size_t i = hex.size(); i-- > 0;) {
    const char c = hex[i];
    const int v = c <= '9' ? c - '0' : c - 'A' + 10;
    for (int b = 0; b < 4 && bit < g.size(); ++b, ++bit) g[bit] = ((v >> b) & 1) != 0;
  }
  return g;
}

// Coefficients r[0..103] of the remainder: a shift register of 104 bits, fed one message bit at a
// time.
inline std::array<bool, 104> Remainder(const std::vector<bool>& bits) {
  static const std::bitset<104> g = [] {
    const std::array<bool, 105> all = Generator();
    std::bitset<104> low;  // g(x) without its x^104 term
    for (size_t i = 0; i < 104; ++i) low[i] = all[i];
    return low;
  }();
  std::bitset<104> r;
  for (bool b : bits) {
    const bool fb = b != r[103];
    r <<= 1;
    if (fb) r ^= g;
  }
  std::array<bool, 104> out{};
  for (size_t i = 0; i < 104; ++i) out[i] = r[i];
  return out;
}

// The table pages' form: the 512 bytes with each pair exchanged, then spare[2], spare[1],
// spare[0], each byte bit 0 first; parity byte i holds x^(8i) .. x^(8i+7), x^(8i) in bit 0.
inline std::vector<uint8_t> TableParity(const uint8_t* sector, const uint8_t* spare) {
  std::vector<uint8_t> msg;
  for (size_t i = 0; i < 512; i += 2) {
    msg.push_back(sector[i + 1]);
    msg.push_back(sector[i]);
  }
  msg.push_back(spare[2]);
  msg.push_back(spare[1]);
  msg.push_back(spare[0]);
  std::vector<bool> bits;
  for (uint8_t byte : msg) {
    for (int b = 0; b < 8; ++b) bits.push_back(((byte >> b) & 1) != 0);
  }
  const auto r = Remainder(bits);
  std::vector<uint8_t> out(13, 0);
  for (size_t i = 0; i < 104; ++i) {
    if (r[i]) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (1u << (i % 8)));
  }
  return out;
}

// The partition head's form: bytes in order, bit 7 first; parity byte i holds x^(103-8i) ..
// x^(96-8i), the highest in bit 7.
inline std::vector<uint8_t> HeadParity(const uint8_t* data) {
  std::vector<bool> bits;
  for (size_t i = 0; i < 512; ++i) {
    for (int b = 7; b >= 0; --b) bits.push_back(((data[i] >> b) & 1) != 0);
  }
  const auto r = Remainder(bits);
  std::vector<uint8_t> out(13, 0);
  for (size_t i = 0; i < 13; ++i) {
    for (int k = 0; k < 8; ++k) {
      if (r[103 - 8 * i - k]) out[i] = static_cast<uint8_t>(out[i] | (0x80u >> k));
    }
  }
  return out;
}

}  // namespace writer_test
