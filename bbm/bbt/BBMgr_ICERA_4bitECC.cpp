#include "bbm/bbt/BBMgr_ICERA_4bitECC.h"

#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "ecc/Bch.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ICERA_4bitECC";
constexpr uint32_t kDataBytes = 520;

const ecc::Bch& UnitBch() {
  static const ecc::Bch bch(13, 0x201B, 4);
  return bch;
}
}  // namespace

BBMgr_ICERA_4bitECC::BBMgr_ICERA_4bitECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_ICERA(BB_SCHEME_CTOR_ARGS) {}

const char* BBMgr_ICERA_4bitECC::FileName() const {
  return kFile;
}

void BBMgr_ICERA_4bitECC::Calculate4bitECC(const uint8_t* unit_p, uint8_t* parity_p) {
  ecc::BchPacking pack;
  pack.m_pad_bits = 4;
  std::memset(parity_p, 0, 7);
  UnitBch().Encode(unit_p, kDataBytes, ecc::BchInput{}, pack, parity_p);
}

void BBMgr_ICERA_4bitECC::SpareCode(uint8_t* page_p, uint32_t u) const {
  uint8_t* at = page_p + m_mainarea_sz_bytes + 8 + 16 * u;
  std::memset(at, 0, 7);
  uint8_t parity[7];
  Calculate4bitECC(page_p + kUnit * u, parity);
  std::memcpy(at, parity, 7);
}

BadBlockMgr* BBMgr_ICERA_4bitECC::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_ICERA_4bitECC>(p);
}

BB_SCHEME_REGISTER(0xf0, "BBM ICERA 4bit ECC", kFile, &BBMgr_ICERA_4bitECC::Construct);
