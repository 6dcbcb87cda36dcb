// Spare-area ECC generators shared by the bad-block schemes.
//
// All functions are pure computations on the caller's buffer: no allocation, no state other than
// the shared 3-byte result `ecc_gen`. Buffers are plain byte arrays in the controller's memory order
// and are read byte by byte, so the results are the same on any host and at any alignment.
//
// ---------------------------------------------------------------------------------------------
// The 512-byte Hamming code (EccGen3, make_ecc_512, EccGen_S)
//
// Sector bytes d[0..511]; p is the byte index (9 bits), j the bit index inside the byte
// (0 = least significant, 3 bits).
//   LP(2k)   (k = 0..8): XOR of every data bit of the bytes whose index p has bit k = 0
//   LP(2k+1) (k = 0..8): XOR of every data bit of the bytes whose index p has bit k = 1
//   CP(2m)   (m = 0..2): XOR over all bytes of the bits whose index j has bit m = 0
//   CP(2m+1) (m = 0..2): XOR over all bytes of the bits whose index j has bit m = 1
// The three code bytes, bit 7 first:
//   byte 0 = LP7  LP6  LP5  LP4  LP3  LP2  LP1  LP0
//   byte 1 = LP15 LP14 LP13 LP12 LP11 LP10 LP9  LP8
//   byte 2 = CP5  CP4  CP3  CP2  CP1  CP0  LP17 LP16
// A single flipped bit at (p, j) flips exactly one bit of every pair (LP2k, LP2k+1) and
// (CP2m, CP2m+1): the odd member when bit k of p (bit m of j) is 1. So the XOR of the stored and
// the recomputed code has 12 bits set, and its odd bits spell p and j. The code corrects one bit
// error and detects two per sector. An all-0x00 and an all-0xFF sector both give 00 00 00, or
// FF FF FF complemented (the spare bytes of an erased page).
// ---------------------------------------------------------------------------------------------
#pragma once

#include <array>
#include <cstdint>

// Result of EccGen3 and make_ecc_512: code bytes 0, 1, 2. Overwritten by every call of either
// function; the caller copies it right after the call. Single-threaded use only.
extern uint8_t ecc_gen[3];

// Column-parity table of one byte value v:
//   bit 0 = parity of v (1 when v has an odd number of set bits)
//   bit 1 = 0
//   bit 2 = parity of v's bits j with bit 0 of j = 0 (bits 0, 2, 4, 6)   -> CP0
//   bit 3 = parity of v's bits j with bit 0 of j = 1 (bits 1, 3, 5, 7)   -> CP1
//   bit 4 = parity of v's bits j with bit 1 of j = 0 (bits 0, 1, 4, 5)   -> CP2
//   bit 5 = parity of v's bits j with bit 1 of j = 1 (bits 2, 3, 6, 7)   -> CP3
//   bit 6 = parity of v's bits j with bit 2 of j = 0 (bits 0, 1, 2, 3)   -> CP4
//   bit 7 = parity of v's bits j with bit 2 of j = 1 (bits 4, 5, 6, 7)   -> CP5
// Bits 2..7 of the entry of the XOR of all sector bytes are bits 2..7 of code byte 2.
// The table starts 00 55 59 0C 65 30 3C 69.
extern const std::array<uint8_t, 256> kEccColumnParityTable;

// Hamming code of the 512 bytes at data_p (sector byte p = data_p[p]) into ecc_gen[0..2];
// with invert each of the three bytes is complemented.
void EccGen3(const uint8_t* data_p, bool invert);

// The same code (never complemented) into ecc_gen[0..2], with the 512 bytes read as the controller
// reads 128 little-endian 32-bit words through its big-endian bus: the byte at address q of the
// buffer counts as sector byte q XOR 3 (addresses 0, 1, 2, 3 are sector bytes 3, 2, 1, 0). Only the
// line parities LP0..LP3 differ from EccGen3 (pairs swapped); a buffer whose four-byte groups are
// all palindromic gives the same code as EccGen3 without inversion.
void make_ecc_512(const uint8_t* data_p);

// The complemented code of the 512 bytes at data_p (what EccGen3 with invert gives) into
// out_p[0..2]; ecc_gen is not touched.
void EccGen_S(const uint8_t* data_p, uint8_t* out_p);

// Splits 256 16-bit words into two 256-byte bit planes: odd_p[i] bit k = bit 2k+1 of words_p[i],
// even_p[i] bit k = bit 2k of words_p[i] (k = 0..7, bit 0 = least significant).
void stream_split(const uint16_t* words_p, uint8_t* odd_p, uint8_t* even_p);

// Packed 256-byte codes of two streams a_p and b_p (256 bytes each) into out_p[0..15].
// For each stream s, with T the column-parity table above:
//   C(s)  = XOR of T[s[i]] over i = 0..255
//   L(s)  = XOR of the indices i whose byte s[i] has odd parity (T[s[i]] bit 0 set)
//   L'(s) = XOR of 255 - i over the same indices
// With a = a_p, b = b_p and x.n = bit n of x, bit 7 first (nothing is complemented):
//   out[0..7] = FF, out[14] = out[15] = FF
//   out[8]  = L'a.4 L'b.4 L'a.3 L'b.3 L'a.2 L'b.2 L'a.1 L'b.1
//   out[9]  = L'a.0 L'b.0 Ca.6  Cb.6  Ca.4  Cb.4  Ca.2  Cb.2
//   out[10] = La.1  Lb.1  La.0  Lb.0  Ca.7  Cb.7  Ca.5  Cb.5
//   out[11] = Ca.3  Cb.3  L'a.7 L'b.7 L'a.6 L'b.6 L'a.5 L'b.5
//   out[12] = 0     0     0     0     La.7  Lb.7  La.6  Lb.6
//   out[13] = La.5  Lb.5  La.4  Lb.4  La.3  Lb.3  La.2  Lb.2
void yaffs_ECCCalculate(const uint8_t* a_p, const uint8_t* b_p, uint8_t* out_p);

// 16-byte spare image of 512 data bytes taken as 256 little-endian 16-bit words
// (word i = data_p[2i] + 256 * data_p[2i+1]): the words are split by stream_split and the odd plane
// (a) and the even plane (b) are coded by yaffs_ECCCalculate into out_p[0..15].
void EccGen_IMI6B(const uint8_t* data_p, uint8_t* out_p);

// The SmartMedia 3-byte Hamming code of the 256 bytes at data_p into out_p[0..2] (ecc_gen is not
// touched): with LP and CP over 256 bytes as above (byte index p of 8 bits, so LP0..LP15),
//   out[0] = ~(LP7  .. LP0)
//   out[1] = ~(LP15 .. LP8)
//   out[2] = ~(CP5 CP4 CP3 CP2 CP1 CP0 0 0), so its two low bits are 1.
// 256 bytes of 0xFF (or of 0x00) give FF FF FF.
void SmartMediaEcc21(const uint8_t* data_p, uint8_t* out_p);
