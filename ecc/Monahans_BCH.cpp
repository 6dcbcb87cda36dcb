// The boot-ROM page code (see Monahans_BCH.h).

#include "ecc/Monahans_BCH.h"

#include <new>

#include "ecc/Bch.h"
#include "platform/ose/ose.h"

namespace {

constexpr int kFieldBits = 15;
constexpr int kFieldPoly = 0x8003;  // x^15 + x + 1
constexpr int kOrder = BCH::kFieldSize - 1;
constexpr int kMessageBytes = 2080;

constexpr std::array<int, BCH::kFieldSize> MakeExpTable() {
  std::array<int, BCH::kFieldSize> t{};
  int v = 1;
  for (int e = 0; e < kOrder; ++e) {
    t[static_cast<size_t>(e)] = v;
    v <<= 1;
    if ((v >> kFieldBits) != 0) v ^= kFieldPoly;
  }
  t[kOrder] = 0;
  return t;
}

// Every exponent of the cyclotomic cosets of 1, 3, .., 31 modulo 32767, ascending.
constexpr std::array<int, BCH::kRoots> MakeRootTable() {
  std::array<bool, kOrder> in_coset{};
  for (int odd = 1; odd <= 31; odd += 2) {
    int c = odd;
    do {
      in_coset[static_cast<size_t>(c)] = true;
      c = (2 * c) % kOrder;
    } while (c != odd);
  }
  std::array<int, BCH::kRoots> roots{};
  size_t n = 0;
  for (int e = 1; e < kOrder; ++e)
    if (in_coset[static_cast<size_t>(e)] && n < roots.size()) roots[n++] = e;
  return roots;
}

}  // namespace

constinit const std::array<int, BCH::kFieldSize> BCH::exp2IntConversionTable = MakeExpTable();
constinit const std::array<int, BCH::kRoots> BCH::root = MakeRootTable();

BCH::BCH() {
  for (int e = 0; e < kFieldSize; ++e)
    int2ExpConversionTable[exp2IntConversionTable[static_cast<size_t>(e)]] = e;

  int work[kRoots + 1];
  for (int i = 0; i <= kRoots; ++i) {
    generatorPoly[i] = kZero;
    work[i] = kZero;
  }
  generatorPoly[0] = 0;
  // Multiply in one factor alpha^root[i] + x at a time.
  for (int i = 0; i < kRoots; ++i) {
    const int factor[2] = {root[static_cast<size_t>(i)], 0};
    polyMult(factor, 1, generatorPoly, i, work);
    for (int j = 0; j < i + 2; ++j) generatorPoly[j] = work[j];
  }
  // Log form to bits: every coefficient of a product of a coset's factors is 0 or 1.
  for (int i = 0; i <= kRoots; ++i) {
    if (generatorPoly[i] == 0) {
      generatorPoly[i] = 1;
    } else if (generatorPoly[i] == kZero) {
      generatorPoly[i] = 0;
    } else {
      ose::dbgprintf("BCH constructor error!\n");
    }
  }
}

void BCH::polyMult(const int* a, int degA, const int* b, int degB, int* out) const {
  for (int k = 0; k <= degA + degB; ++k) out[k] = kZero;
  for (int i = 0; i <= degA; ++i)
    for (int j = 0; j <= degB; ++j) out[i + j] = add(out[i + j], multiply(a[i], b[j]));
}

int BCH::multiply(int a, int b) const {
  if (a == kZero || b == kZero) return kZero;
  return (a + b) % kOrder;
}

int BCH::add(int a, int b) const {
  return int2ExpConversionTable[exp2IntConversionTable[static_cast<size_t>(a)] ^
                                exp2IntConversionTable[static_cast<size_t>(b)]];
}

void BCH::findRemainderGF2(const int* msg, int msgDeg, const int* gen, int genDeg, int* rem) const {
  for (int j = 0; j < genDeg; ++j) rem[j] = 0;
  if (msgDeg < genDeg) {
    for (int j = 0; j <= msgDeg; ++j) rem[j] = msg[j];
    return;
  }
  for (int k = 0; k < genDeg; ++k) rem[genDeg - 1 - k] = msg[msgDeg - k];
  for (int cur = msgDeg - genDeg; cur >= 0; --cur) {
    const int fb = rem[genDeg - 1];
    for (int j = genDeg - 1; j >= 1; --j) rem[j] = gen[j] != 0 ? rem[j - 1] ^ fb : rem[j - 1];
    rem[0] = msg[cur] ^ fb;
  }
}

void BCH::encode(int* msg, int* rem) const {
  for (int i = 0; i < kRoots; ++i) msg[i] = 0;
  findRemainderGF2(msg, kCodeBits - 1, generatorPoly, kRoots, rem);
}

namespace {

// The code object and the table-driven divider by its generator, built together on first use.
struct BootRomCode {
  BCH m_bch;
  ecc::Bch m_engine;

  static ecc::BchPoly Generator(const BCH& bch) {
    ecc::BchPoly g((BCH::kRoots + 64) / 64, 0);
    for (int i = 0; i <= BCH::kRoots; ++i)
      if (bch.generatorPoly[i] != 0) g[static_cast<size_t>(i) / 64] |= uint64_t{1} << (i % 64);
    return g;
  }

  BootRomCode() : m_engine(Generator(m_bch)) {}
};

// Static storage, never destroyed; the pointer marks that the object exists.
alignas(BootRomCode) unsigned char g_code_storage[sizeof(BootRomCode)];
BootRomCode* g_code_p = nullptr;

}  // namespace

void CalBootRomEcc(const uint8_t* data, uint8_t* ecc) {
  if (g_code_p == nullptr) g_code_p = new (g_code_storage) BootRomCode();
  // Bytes least significant bit first, from the highest power down; parity x^0 first, each byte
  // filled from bit 7 down.
  static constexpr ecc::BchInput kInput{.m_lsb_first = true};
  static constexpr ecc::BchPacking kPacking{.m_high_first = false};
  g_code_p->m_engine.Encode(data, kMessageBytes, kInput, kPacking, ecc);
}
