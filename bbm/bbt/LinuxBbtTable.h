// The Linux-style on-flash bad-block table: one page per copy, two bits per physical block of the
// socket, a signature and a version byte in the spare area.
//
// Map: block n is the bit pair 2(n mod 4), 2(n mod 4) + 1 of table byte n / 4 (least significant
// pair first). The writer leaves 11 for a good block and clears the pair (00) of each bad one.
// The reader counts every pair other than 11 as bad, as the target's driver does (it writes 10
// for a block worn out in use): a flipped bit can then only add a bad block, never hide one.
//
// Copies: the primary carries "Bbt0", the mirror "1tbB", each followed by the version 0x01.
//
// Page in the controller's sector format (ComposeSectorPage): k sectors of 512 data bytes and 16
// spare bytes; table byte t lies at page byte t + 16 (t / 512), the signature at 512..515, the
// version at 516, 517 and 518 are 0xFF, the 9 parity bytes of sector s at 528 s + 519; every
// other byte is 0xFF. The sector-0 spare of a copy without bad blocks in sector 0 is known in
// advance (kPrimarySpare, kMirrorSpare); the Reed-Solomon writers check their encoder against it
// before each page. On a 16-bit device the page is swapped in byte pairs before the parity is
// computed, and the parity bytes are stored as computed; bytes 517 and 518 are 0xFF before the
// swap (the known spare's parity is not laid down first: its byte 519 would be swapped into
// 518 and stay there).
//
// Read-back (LinuxBbtReader): the table-style scan of the algorithm reads the candidate pages on
// all four sockets; per active DUT the page is copied from the bus words, swapped back on a
// 16-bit device, and accepted when its signature matches. The bad blocks of every accepted copy
// are OR-ed into a map of one byte per block (bit d = bad on DUT d); a table that lists its own
// block is handed to the scheme's hook instead. At the end an active DUT without a table, beside
// one with a table, is a fresh device among re-programmed ones: "Fresh and Reprogram devices are
// mixed %x" (the index of the last copy found) and the socket fails (READ, its bit, 0x4242, 1),
// since its factory marks were never scanned. Found records are cleared at every scan and when
// new devices come.
#pragma once

#include <cstdint>
#include <functional>

#include "bbm/BadBlockMgr.h"

namespace linux_bbt {

inline constexpr uint8_t kPrimarySig[4] = {'B', 'b', 't', '0'};
inline constexpr uint8_t kMirrorSig[4] = {'1', 't', 'b', 'B'};
inline constexpr uint8_t kVersion = 0x01;
// Sector-0 spare bytes 512..527 of an empty table page: signature, version, FF FF, parity.
extern const uint8_t kPrimarySpare[16];
extern const uint8_t kMirrorSpare[16];

enum class COPY_E : uint8_t { PRIMARY, MIRROR };

inline const uint8_t* Signature(COPY_E c) {
  return c == COPY_E::PRIMARY ? kPrimarySig : kMirrorSig;
}

// Clears block n's pair in the table.
inline void MarkBad(uint8_t* table_p, uint32_t n) {
  table_p[n / 4] = static_cast<uint8_t>(table_p[n / 4] & ~(3u << (2 * (n % 4))));
}
// Pair j (0..3) of a table byte reads bad: anything but 11.
inline bool PairBad(uint8_t byte, uint32_t j) {
  return ((byte >> (2 * j)) & 3u) != 3u;
}
// Page byte of table byte t in the sector format.
inline uint32_t SectorByteAt(uint32_t t) {
  return t + 16 * (t / 512);
}

// The parity of the sector that starts at page_p + offset, stored by the callback itself.
using SectorCodeFn = void (*)(uint8_t* page_p, uint32_t offset);
// Told of each listed block as its pair is cleared: the block, its page byte, that byte before
// and after (a writer's debug trace).
using AddedFn = std::function<void(uint32_t block, uint32_t at, uint8_t before, uint8_t after)>;

// Lays a table page in the sector format into page_p (page_bytes bytes): the copy's known
// sector-0 spare, the pairs of the listed blocks cleared (blocks beyond the main area's room are
// left out), the byte-pair swap on a 16-bit device, then code() for each sector whose bit is set
// in sector_mask. Answers the number of listed blocks that found no room.
uint32_t ComposeSectorPage(uint8_t* page_p, uint32_t page_bytes, uint32_t main_bytes, COPY_E copy,
                           const BadBlockMgr::BB_LIST_ENTRY* list_p, uint32_t count, bool x16,
                           uint32_t sector_mask, SectorCodeFn code, const AddedFn& added = {});

// Where a scheme keeps its copies and how they read.
struct ReaderFormat {
  uint32_t sig_offset;   // page byte of the signature (the version follows, then 0xFF)
  bool check_ff;         // the byte after the version must be 0xFF
  bool accept_mirror;    // "1tbB" also accepted while the DUT has no table yet
  bool sector_layout;    // table byte t at SectorByteAt(t), else at byte t
  uint32_t table_bytes;  // table bytes read (never past the main area)
  bool swap16 = true;    // a 16-bit device's page is swapped back in byte pairs
};

class LinuxBbtReader {
 public:
  // The block being read lists itself bad on DUT d: (d, block, page index).
  using SelfHook = std::function<void(int dut, uint32_t block, int index)>;

  explicit LinuxBbtReader(BadBlockMgr& owner, const char* file) : m_owner(owner), m_file(file) {}
  ~LinuxBbtReader();
  LinuxBbtReader(const LinuxBbtReader&) = delete;
  LinuxBbtReader& operator=(const LinuxBbtReader&) = delete;

  // Host buffers: one page per DUT and the block map; NULL raises 553 `nomem`.
  void Allocate(const char* nomem);
  // Start of a scan: nothing found, the map clear.
  void Begin();
  // New devices: every DUT's found record cleared.
  void ClearFound();
  // The pages read at `block` (index i) on the four DUTs. Answers the DUTs that accepted it.
  uint8_t Analyze(int i, uint32_t block, uint16_t* pages[4], const ReaderFormat& f, const SelfHook& hook);
  // True while some active DUT still has no table.
  bool AnyActiveWithout() const;
  // The map handed to the algorithm (false: nothing found, the algorithm scans itself).
  bool GetInfo(uint8_t* map);

  int FoundIndex() const { return m_found_index; }
  uint32_t FoundBlock(int dut) const { return m_found_block[dut]; }
  bool Found(int dut) const { return m_found[dut]; }
  const uint8_t* Map() const { return m_map_p; }
  uint8_t* Page(int dut) const { return m_page_p[dut]; }

 private:
  BadBlockMgr& m_owner;
  const char* m_file;
  uint8_t* m_page_p[4] = {};
  uint8_t* m_map_p = nullptr;
  bool m_found[4] = {};
  uint32_t m_found_block[4] = {};
  int m_found_index = -1;
};

}  // namespace linux_bbt
