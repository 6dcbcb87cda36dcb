// The special bad-block mark descriptor: a list of 16-bit codes, one per spare-area word in read
// order (word 0 is the first word after the main area; on an 8-bit device a word is one byte),
// that says which spare words are compared with the good-mark value, under which byte mask, and
// how the per-socket mismatches combine into the mask of sockets whose block is bad. The list
// ends at the first end code.
//
// Schemes build a descriptor (BBMarkDescriptor, usually with BBMarkBuildCommon) and hand its codes
// out from GetSpecialBBmark; StdNand reads it with BBMarkEvaluate.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "include/ProgAPI.h"

class BadBlockMgr;

enum BB_MARK_CODE_E : uint16_t {
  BBMARK_CODE_SKIP = 0,      // read and ignored
  BBMARK_CODE_WORD_ALL = 1,  // whole word, AND
  BBMARK_CODE_WORD_ANY = 2,  // whole word, OR
  BBMARK_CODE_LOW_ALL = 3,   // low byte, AND
  BBMARK_CODE_LOW_ANY = 4,   // low byte, OR
  BBMARK_CODE_HIGH_ALL = 5,  // high byte, AND
  BBMARK_CODE_HIGH_ANY = 6,  // high byte, OR
  BBMARK_CODE_END = 15,      // end of the descriptor
};

// Codes 1 to 6 compare a word; every other code but the end code only reads one.
inline bool BBMarkIsCompare(uint16_t code) {
  return code >= BBMARK_CODE_WORD_ALL && code <= BBMARK_CODE_HIGH_ANY;
}
// Compare-mask register value of a compare code: the bits that are not compared.
inline uint16_t BBMarkCompareMask(uint16_t code) {
  if (code == BBMARK_CODE_LOW_ALL || code == BBMARK_CODE_LOW_ANY) return 0xFF00;
  if (code == BBMARK_CODE_HIGH_ALL || code == BBMARK_CODE_HIGH_ANY) return 0x00FF;
  return 0x0000;
}
// Odd compare codes combine by AND (a socket is bad only when every such word is marked), even
// ones by OR.
inline bool BBMarkCombinesByAnd(uint16_t code) {
  return (code & 1u) != 0;
}

// The compare code of a whole-word position under the "Bad Block Mark Masks" setting: 0 the
// whole word, 1 the low byte, 2 the high byte (all AND); nothing for any other value.
std::optional<uint16_t> BBMarkMaskedCode(uint32_t masks);

// Where the reader takes the spare words of one page from: StdNand reads them on every active
// socket at once with the gang compare.
class BBMarkWordSource {
 public:
  virtual ~BBMarkWordSource() = default;
  // Reads the next spare word and ignores it.
  virtual void SkipWord() = 0;
  // Reads the next spare word, compared with the good-mark value under `compare_mask` (bits set
  // are not compared); answers the mask of DUTs (bit i = DUT i) whose word differs.
  virtual uint8_t CompareWord(uint16_t compare_mask) = 0;
};

// Walks the descriptor over one page's spare area and answers the mask of DUTs whose block counts
// as bad. The walk ends at the end code, after `spare_words` words at the latest (never past the
// spare area), and at once with 0 when the first compare code is an AND code that finds no
// socket marked. Codes other than 1 to 6 and 15 read a word and ignore it. Restoring the compare
// mask, the expected value and any inversion are the caller's.
uint8_t BBMarkEvaluate(const uint16_t* codes, uint32_t spare_words, BBMarkWordSource& source);

// A descriptor in a host buffer, owned by the scheme that built it and given back when the
// owner goes (or on Release).
class BBMarkDescriptor {
 public:
  BBMarkDescriptor() = default;
  ~BBMarkDescriptor();
  BBMarkDescriptor(const BBMarkDescriptor&) = delete;
  BBMarkDescriptor& operator=(const BBMarkDescriptor&) = delete;

  // Gets `length` codes from the host: all BBMARK_CODE_SKIP, the last BBMARK_CODE_END. A host
  // that gives no buffer, or a length of 0, raises 553 with `file` as the raising file.
  void Create(FlashProgAPI* host, uint32_t length, const char* file);
  // Every code back to BBMARK_CODE_SKIP, the last to BBMARK_CODE_END.
  void Clear();
  void Release() noexcept;

  bool Exists() const { return m_codes_p != nullptr; }
  uint16_t* Codes() const { return m_codes_p; }
  uint32_t Length() const { return m_length; }
  uint16_t Get(uint32_t index) const { return m_codes_p[index]; }
  // Sets one code. A position at or beyond the end code raises 553: the descriptor keeps its end
  // code and stays inside its array.
  void Set(uint32_t index, uint16_t code);

 private:
  FlashProgAPI* m_host_p = nullptr;
  uint16_t* m_codes_p = nullptr;
  uint32_t m_length = 0;
  const char* m_file = nullptr;
};

// The common builder: one code per spare byte; on an 8-bit device the low byte of spare byte 0
// (and of byte 5 on 512-byte pages) with AND, on a 16-bit device the whole spare word 0 (and word
// 5 on 256-word pages) with AND; with "Special BB Mark Valid" set, "Bad Block Marker Offset"
// adds one more AND position, and on 16-bit devices "Bad Block Mark Masks" 1 or 2 narrows the
// compared positions to the low or high byte. Page sizes other than 512, 2048, 4096 and 8192
// bytes and word sizes other than 1 and 2 bytes raise 553, with `file` as the raising file. The
// buffer is taken once and rebuilt in place on later calls.
void BBMarkBuildCommon(BBMarkDescriptor& desc, BadBlockMgr& mgr, const char* file);

// ---- Descriptor kinds of the partition schemes ----
// A scheme states its descriptor as data (a BBMarkKind) and builds it with BBMarkBuildKind on its
// first Initialize; later calls keep the descriptor as it is, mark settings included.

// One code of a fixed descriptor.
struct BBMarkCode {
  uint16_t index;
  uint16_t code;
};

enum class BB_MARK_KIND_E : uint8_t {
  // One code per spare byte; the common builder's codes and mark settings (below).
  SPARE_BYTES,
  // The same codes and settings in `length` codes, whatever the spare size.
  FIXED_LENGTH,
  // The same codes and settings in 16, 64 or 224 codes for main areas of 512, 2048 or 4096
  // bytes; any other main size raises 553 "Page Size is not supported".
  BY_MAIN_SIZE,
  // Exactly the listed codes of the device's width in `length` codes, every other code 0; no
  // settings are read. The list holds its own end code.
  FIXED_CODES,
};

struct BBMarkKind {
  BB_MARK_KIND_E kind;
  uint32_t length = 0;                         // FIXED_LENGTH, FIXED_CODES
  std::span<const BBMarkCode> codes_x8 = {};   // FIXED_CODES, 8-bit devices
  std::span<const BBMarkCode> codes_x16 = {};  // FIXED_CODES, 16-bit devices
};

// Builds the descriptor of `kind` unless it exists already. Word sizes other than 1 and 2 bytes
// raise 553 "device data width specified niether 16 nor 8!?"; a mark position at or beyond the
// end code raises 553 (Set).
void BBMarkBuildKind(BBMarkDescriptor& desc, BadBlockMgr& mgr, const BBMarkKind& kind, const char* file);

// The codes of the common builder, on a descriptor of any length that holds its end code: on an
// 8-bit device code 0 (and code 5 on 512-byte pages) = BBMARK_CODE_LOW_ALL, and with "Special BB
// Mark Valid" set code "Bad Block Marker Offset" too; on a 16-bit device code 0 (and code 5 on
// 256-word pages) = BBMARK_CODE_WORD_ALL, and with "Special BB Mark Valid" set code "Bad Block
// Marker Offset" too, all of them turned into BBMARK_CODE_LOW_ALL or BBMARK_CODE_HIGH_ALL by "Bad
// Block Mark Masks" 1 or 2.
void BBMarkSetCommonCodes(BBMarkDescriptor& desc, BadBlockMgr& mgr, const char* file);

// The descriptor of QMP v2.1, built once: 64 codes; a default position D (5 on an 8-bit device
// with 512-byte pages, else 0) and P = "BB Mark position" (D when absent). 8-bit devices compare
// the low byte of spare bytes D and P; 16-bit devices the whole spare word D and the word that
// holds spare byte P (P / 2), or word P itself when `p_in_words`.
void BBMarkBuildQmp21(BBMarkDescriptor& desc, BadBlockMgr& mgr, bool p_in_words, const char* file);
