// Helpers the code tests share: bytes from a "00 11 22" text (as published check values are
// written), random messages, and the published BCH generator constants the engines are checked
// against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ecc_test {

constexpr const char* kGf13T8 = "0x115F914E07B0C138741C5C4FB23";
constexpr const char* kGf13T4 = "0x14523043AB86AB";

// The bytes of a text of two-digit hex numbers, each followed by one separator.
inline std::vector<uint8_t> FromHexBytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 3)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::vector<uint8_t> Random(size_t n, std::mt19937& rng) {
  std::vector<uint8_t> b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace ecc_test
