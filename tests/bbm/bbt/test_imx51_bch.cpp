// The i.MX51 page codes against a bit-serial model of their definition (BbtModel.h): random,
// constant and single-bit data for both parameter sets, and the erased code.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "bbm/bbt/BbtModel.h"
#include "bbm/bbt/Imx51Bch.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct CodeCase {
  const char* name;
  size_t data_bytes;
  size_t code_bytes;
  std::function<void(const uint8_t*, uint8_t*)> code;
  std::function<Bytes(const uint8_t*)> model;
};

const CodeCase kCodes[] = {
    {"14-byte", 524, 14, imx51_bch::ECC_Skip_MX51_14BYTE, bbt_model::Imx51Bch14},
    {"8-byte", 520, 8, imx51_bch::ECC_Skip_iMX51_8BYTE, bbt_model::Imx51Bch8},
};

Bytes Code(const CodeCase& c, const Bytes& d) {
  Bytes out(c.code_bytes + 2, 0xA5);
  c.code(d.data(), out.data());
  // Nothing is written past the code.
  EXPECT_EQ(out[c.code_bytes], 0xA5);
  EXPECT_EQ(out[c.code_bytes + 1], 0xA5);
  out.resize(c.code_bytes);
  return out;
}

TEST(Imx51Bch, ErasedDataGivesAnErasedCode) {
  for (const CodeCase& c : kCodes) {
    SCOPED_TRACE(c.name);
    const Bytes erased(c.data_bytes, 0xFF);
    EXPECT_EQ(Code(c, erased), Bytes(c.code_bytes, 0xFF));
    EXPECT_EQ(c.model(erased.data()), Bytes(c.code_bytes, 0xFF));
  }
}

TEST(Imx51Bch, MatchesTheBitSerialModel) {
  std::mt19937 rng(51);
  for (const CodeCase& c : kCodes) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> inputs;
    inputs.emplace_back(c.data_bytes, 0x00);
    inputs.emplace_back(c.data_bytes, 0x5A);
    // One cleared bit at each end and in the middle: the first, a middle and the last bit fed.
    for (size_t at : {size_t{1}, c.data_bytes / 2, c.data_bytes - 2}) {
      for (int bit : {7, 0}) {
        Bytes d(c.data_bytes, 0xFF);
        d[at] = static_cast<uint8_t>(~(1u << bit));
        inputs.push_back(d);
      }
    }
    for (int t = 0; t < 20; ++t) {
      Bytes d(c.data_bytes);
      for (auto& b : d) b = static_cast<uint8_t>(rng());
      inputs.push_back(d);
    }
    for (size_t i = 0; i < inputs.size(); ++i) ASSERT_EQ(Code(c, inputs[i]), c.model(inputs[i].data())) << i;
  }
}

// Data bytes past the coded length do not enter the code.
TEST(Imx51Bch, CodesExactlyItsDataBytes) {
  for (const CodeCase& c : kCodes) {
    SCOPED_TRACE(c.name);
    Bytes d(c.data_bytes + 16, 0x3C);
    const Bytes before = Code(c, d);
    for (size_t i = c.data_bytes; i < d.size(); ++i) d[i] = 0xC3;
    EXPECT_EQ(Code(c, d), before);
    d[c.data_bytes - 1] ^= 0x80;
    EXPECT_NE(Code(c, d), before);
  }
}

}  // namespace
