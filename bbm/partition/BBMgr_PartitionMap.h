// The partition table and the per-socket block maps of the partition schemes on BBMgr_Qualcomm.
// A scheme holds one BBMgr_PartitionMap and drives it from its Initialize and its
// BadBlocksReadNotify; its BlockNumTranslate answers from the maps.
//
// - The table: N entries (16, 256, or as many as a setting says) of Start, End (inclusive) and
//   Length in blocks, Size = End - Start + 1. An entry whose Start is 0xFFFFFFFF is unused
//   (IsPartitionUsed).
// - Key readers: the names come from three formats ("QMP Partition %d Start", ...) numbered from 1
//   or from 0; the keys are mandatory (a missing one raises 553 "Missing parameter: %s") or
//   optional (a partition whose Start is missing is unused). An End above the device block count
//   (other than 0xFFFFFFFF) raises 553 "Partition End Address exceeds device size." at once; an End
//   equal to it passes and is refused by the assertion at the scan.
// - The table check (CheckTable), for schemes that deselect by gaps: the used partitions come
//   first, each has Start <= End and Length <= Size, and they lie in ascending order without their
//   ranges overlapping; otherwise 553 "Partition %d is used after an unused partition.",
//   "Partition Start address exceeds end address.", "Partition length exceeds partition size." or
//   "Partition overlap.". The gap arithmetic of the deselection relies on it: on any other table it
//   would wrap and deselect another partition's data.
// - The QMP deselection (DeselectGaps): from the last entry down to the first, the blocks between
//   the previous partition's data and this entry's Start (after the last used partition: up to
//   the device end) are deselected for programming, and each entry ends with one SectorSelApply,
//   empty batches included. The last entry of the table plays the part of entry 15 of a 16-entry
//   table. An unused first entry (hence, after the table check, an all-unused table) deselects
//   every block: nothing outside a partition is ever programmed. So exactly the blocks
//   Start..Start+Length-1 of the used partitions stay selected.
// - Four maps, one per socket, of one 32-bit entry per device block (logical block -> physical
//   block of that socket, 0xFFFFFFFF = none), in host buffers, all 0xFFFFFFFF until the first
//   build. Translate answers 0xFFFFFFFF for a logical block beyond the map.
// - Build (once per scan, for every socket, active or not): for each used partition in order,
//   the bad blocks of the socket's sorted list inside [Start, End] are counted; too many fail the
//   socket with the scheme's shortage line (formatted with the 0-based table index and the socket
//   number SocketNumChange(d + 1), whatever the word before it says) and SocketFailReport(READ,
//   the socket's bit, 0, 1), and mapping goes on; End not below the device block count raises 32
//   "assert failed: endPart<m_dev_blocks", a Start with its top bit set raises 32
//   "assert failed: logBlock>=0"; then the walk: map entries Start..End take the candidate
//   c = Start - shift, c + 1, ..., where a candidate equal to the next bad block at or above Start
//   is moved past the whole run of consecutive bad blocks that begins there (or, with any_bad,
//   past any listed bad block). The k-th logical block from Start + shift lands on the k-th good
//   block from Start.
// - The placement check (after every build): on each socket every block selected for data (the
//   Length blocks of each used partition from Start + shift, inside the device) must land on a
//   physical block of its own, inside the device, not in that socket's bad list and not one the
//   scheme keeps for itself there (Walk::taken). A socket that
//   breaks this and has not been failed by this build already is failed once, with the shortage
//   line of the partition whose data block it is. The count test alone cannot see everything: a
//   partition's data may run past its End into the next partition's walk, which is blind to this
//   partition's bad blocks, or a partition may be mapped one to one onto a bad block.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"

class BBMgr_PartitionMap {
 public:
  static constexpr uint32_t kUnused = 0xFFFFFFFF;
  static constexpr uint32_t kUnmapped = 0xFFFFFFFF;

  // Setting names of one table: printf formats with one %d (the partition number).
  struct Keys {
    const char* start;
    const char* end;
    const char* length;
    uint32_t first_number;  // the number of table entry 0 in the names: 1 or 0
    bool mandatory;         // false: a partition without a Start setting is unused
  };

  // How many bad blocks a partition may hold.
  enum class COUNT_TEST_E : uint8_t {
    UNSIGNED,  // count > Size - Length, unsigned
    SIGNED,    // count - (Size - Length) > 0, signed
  };

  // How a scheme's map is built.
  struct Walk {
    uint32_t shift = 0;  // logical Start + shift + k holds the k-th data block of a partition
    COUNT_TEST_E count_test = COUNT_TEST_E::UNSIGNED;
    bool any_bad = false;           // the candidate moves past every listed bad block
    bool unmap_beyond_end = false;  // a candidate beyond End gives kUnmapped
    // Only partitions whose Start lies below this block are count-tested and placement-checked.
    uint32_t checked_below = 0xFFFFFFFF;
    // Partition 0 (when used) is mapped one to one, shifted: map[k] = k - shift for k = Start..End,
    // kUnmapped where that block is bad; it is not count-tested and has no assertions.
    bool first_one_to_one = false;
    // A block that must be good: tested on each socket after the count test of every used
    // partition from entry 1 on, failing the socket with this line (a format with the socket
    // number) each time.
    uint32_t required_good = kUnused;
    const char* required_good_text = nullptr;
    // Blocks used in pairs: in a partition whose range holds all of pair_start..pair_end, the
    // logical blocks of that range are mapped two at a time onto the next candidate pair (c, c + 1)
    // of which neither block is listed bad; the ordinary walk goes on behind it. kUnused: none.
    uint32_t pair_start = kUnused;
    uint32_t pair_end = kUnused;
    // Walks in a block space of the scheme's own: the sockets' bad blocks in that space (each
    // sorted ascending, counted and passed instead of the socket lists), and the physical block of
    // a candidate, which the map receives. The placement check stays on physical blocks.
    const std::vector<uint32_t>* space_bad = nullptr;  // four lists
    std::function<uint32_t(uint32_t)> to_physical;
    // Blocks a scheme keeps for itself on a socket (its table blocks): taken(dut, block) true. The
    // placement check counts them as taken, so data landing there fails the socket.
    std::function<bool(int, uint32_t)> taken;
  };

  BBMgr_PartitionMap(BadBlockMgr& owner, const char* file);
  ~BBMgr_PartitionMap();
  BBMgr_PartitionMap(const BBMgr_PartitionMap&) = delete;
  BBMgr_PartitionMap& operator=(const BBMgr_PartitionMap&) = delete;

  // ---- The table ----
  // N entries, all unused.
  void Resize(uint32_t n);
  uint32_t Count() const { return static_cast<uint32_t>(m_part_start.size()); }
  bool IsPartitionUsed(uint32_t j) const { return j < Count() && m_part_start[j] != kUnused; }
  // Reads the N partitions under the key names, in table order (Start, End, Length of each).
  // An End beyond the device raises 553 as soon as its entry is read, after end_error(j), where
  // a scheme may explain it first.
  void ReadTable(const Keys& keys, const std::function<void(uint32_t j)>& end_error = {});
  // The setting name of table entry j under a format.
  static std::string KeyName(const char* format, uint32_t number);
  // Refuses a table that is not used partitions first, ascending, non-overlapping, each with
  // Start <= End and Length <= Size; `first_number` is the number printed for entry 0.
  void CheckTable(uint32_t first_number);
  // The QMP deselection (see the top of this file); `trace` adds the debug lines of the gaps.
  void DeselectGaps(bool trace = false);

  // ---- The maps ----
  // Gets the maps that do not exist yet from the host, all kUnmapped.
  void AllocateMaps();
  void Translate(uint32_t logical, uint32_t phys[4]) const;
  uint32_t MapEntry(uint32_t dut, uint32_t logical) const;
  // Builds the four maps from the socket lists and runs the placement check. `shortage` is the
  // scheme's line, a format with the partition index and the socket number.
  void Build(const Walk& walk, const char* shortage);

  // The table, indexed by table entry.
  std::vector<uint32_t> m_part_start;
  std::vector<uint32_t> m_part_end;
  std::vector<uint32_t> m_part_length;
  std::vector<uint32_t> m_part_size;
  std::vector<uint32_t> m_part_gap;         // blocks deselected on account of each entry
  std::vector<uint32_t> m_part_bad_cnt[4];  // per socket, listed bad blocks inside each range
  uint32_t* m_block_map_p[4] = {};          // per socket, logical -> physical
  uint8_t m_failed_by_build = 0;            // sockets the last build failed

 private:
  [[noreturn]] void RaiseParam(uint16_t line, const char* text) const;
  // One socket's list: its stored entries, bounded by the list's capacity.
  uint32_t ListCount(int dut) const;
  void FailSocket(int dut, uint32_t part, const char* shortage);
  void WalkPartition(int dut, uint32_t j, const Walk& walk, const char* shortage);
  void PlacementCheck(const Walk& walk, const char* shortage);

  BadBlockMgr& m_owner;
  const char* m_file;
};
