// The boot-ROM page code of the Monahans processor family: a binary BCH code over GF(2^15)
// (field polynomial x^15 + x + 1) correcting 16 bit errors in 2,080 bytes (a 2,048-byte main area
// and the first 32 spare bytes), 240 parity bits in 30 bytes.
//
// `BCH` keeps the code's own construction: the field in log form (an int e in 0..32766 stands for
// alpha^e, 32767 for zero, 0 for one), the 240 roots (the cyclotomic cosets of 1, 3, .., 31 modulo
// 32767), the generator as the product of (x + alpha^r) over the roots, and the bit-serial
// remainder. `CalBootRomEcc` is the entry the schemes call; it builds one `BCH` in static storage
// on its first call and divides by that generator with the table-driven engine (ecc/Bch), which
// gives the same remainder many times faster.
//
// `CalBootRomEcc` (data, ecc): the coefficient of x^(16879 - 8j - k) is bit k of data[j] (data[0]
// bit 0 first, the least significant bit of each byte first), followed by 240 zero bits;
// R(x) = M(x) mod G(x); bit k of ecc[j] is the coefficient of x^(8j + 7 - k), so ecc[0] holds
// r7 .. r0 from bit 0 up and ecc[29] r239 .. r232. Callers store the 30 bytes into the spare area
// in reverse order.
//
// Not re-entrant: the object is a shared static (one operation runs at a time).
#pragma once

#include <array>
#include <cstdint>

class BCH {
 public:
  static constexpr int kZero = 32767;  // log form of the field's zero
  static constexpr int kFieldSize = 32768;
  static constexpr int kRoots = 240;       // = the generator's degree
  static constexpr int kCodeBits = 16880;  // 2,080 message bytes and 240 parity bits

  // Entry e (0..32766): alpha^e as a 15-bit vector; entry 32767 is 0.
  static const std::array<int, kFieldSize> exp2IntConversionTable;
  // The generator's roots in log form, ascending.
  static const std::array<int, kRoots> root;

  // Builds int2ExpConversionTable and generatorPoly (entry i = coefficient of x^i, 0 or 1).
  BCH();

  // Product of two polynomials with log-form coefficients: out[0..degA+degB].
  void polyMult(const int* a, int degA, const int* b, int degB, int* out) const;
  // Log-form product and sum.
  int multiply(int a, int b) const;
  int add(int a, int b) const;
  // msg(x) mod gen(x) over GF(2), one int 0 or 1 per coefficient (msg[i] = coefficient of x^i,
  // highest index msgDeg); gen monic of degree genDeg (gen[genDeg] and gen[0] taken as 1);
  // rem receives genDeg coefficients.
  void findRemainderGF2(const int* msg, int msgDeg, const int* gen, int genDeg, int* rem) const;
  // Sets msg[0..239] to 0 and divides the 16,880-coefficient message by generatorPoly into
  // rem[0..239].
  void encode(int* msg, int* rem) const;

  int int2ExpConversionTable[kFieldSize];
  int generatorPoly[kRoots + 1];
};

// The 30 parity bytes of the 2,080 bytes at data.
void CalBootRomEcc(const uint8_t* data, uint8_t* ecc);
