#include "bbm/reserved/BBMgr_Samsung_GBBM2_XSR.h"

#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/LineColumnParity.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Samsung_GBBM2_XSR";
}  // namespace

int BW_X08 = 8;

void ECC_GenM(uint8_t* out, const uint32_t* data, uint8_t bw) {
  // Bit b of word w has address 32w + b: the words laid out low byte first are a byte buffer in
  // the byte address form.
  uint8_t bytes[512];
  for (uint32_t w = 0; w < 128; ++w)
    for (uint32_t i = 0; i < 4; ++i) bytes[4 * w + i] = static_cast<uint8_t>(data[w] >> (8 * i));
  const ecc::LcpSums sums =
      ecc::LineColumnParity<512>(bytes, bw == BW_X08 ? ecc::kLcpBytes : ecc::kLcpWordsLowFirst);
  const uint32_t n = ~sums.HammingPairs(12) & 0xFFFFFFu;
  out[0] = static_cast<uint8_t>(n);
  out[1] = static_cast<uint8_t>(n >> 8);
  out[2] = static_cast<uint8_t>(n >> 16);
}

void ECC_GenS(uint8_t* out, const uint8_t* in, uint8_t bw) {
  // Five address bits: pairs from bit 3 on (bytes) or from bit 4 on (16-bit words).
  const ecc::LcpSums sums =
      ecc::LineColumnParity(in, 3, bw == BW_X08 ? ecc::kLcpBytes : ecc::kLcpWordsLowFirst);
  const uint32_t n = ~sums.HammingPairs(5) & 0x3FFu;
  out[0] = static_cast<uint8_t>(n);
  out[1] = static_cast<uint8_t>(0xFC | (n >> 8));
}

const BBMgr_XsrReservedArea::XSR_DESC BBMgr_Samsung_GBBM2_XSR::kDesc = {
    .class_name = "BBMgr_Samsung_GBBM2_XSR",
    .file = kFile,
    .ctrl_blocks = 3,
    .map_limit = 127,
    .in_work_space = false,
    .os_settings = false,
    .eqrs = false,
    .part = PART_UNTIL_MISSING,
    .part_count = COUNT_NONZERO_START,
    .part_version = 0x00011000,
    .part_signature = "PARTI",
    .max_page_index = 4,
    .rebuild_at_block0 = false,
    .read_ctrl_blocks = false,
    .small_spare_ff = true,
    .rows = {xsr_rows::R(xsr_rows::kSxsr_512x8), xsr_rows::R(xsr_rows::kSxsr_512x16),
             xsr_rows::R(xsr_rows::kSxsr_1024x16), xsr_rows::kNone},
};

BBMgr_Samsung_GBBM2_XSR::BBMgr_Samsung_GBBM2_XSR(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_XsrReservedArea(kDesc, BB_SCHEME_CTOR_ARGS) {}

void BBMgr_Samsung_GBBM2_XSR::QuarterCode(const uint8_t* quarter, uint8_t out[3]) const {
  // The quarter's bytes with the 16-bit pairs exchanged and every 4-byte group reversed, read as
  // big-endian words: bytes a b c d give the word c d a b.
  uint32_t words[128];
  for (uint32_t w = 0; w < 128; ++w) {
    const uint8_t* q = quarter + 4 * w;
    words[w] = (uint32_t{q[2]} << 24) | (uint32_t{q[3]} << 16) | (uint32_t{q[0]} << 8) | q[1];
  }
  ECC_GenM(out, words, 0);
}

BadBlockMgr* BBMgr_Samsung_GBBM2_XSR::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Samsung_GBBM2_XSR>(p);
}

BB_SCHEME_REGISTER(0x106, "Samsung GBBM2 XSR", kFile, &BBMgr_Samsung_GBBM2_XSR::Construct);
