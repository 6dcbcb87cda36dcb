/*
 * Holds a partition table in parallel vectors and turns it, with the sockets' bad block lists,
 * into logical-to-physical maps. Resize must come first because the other table methods loop over
 * Count(); ReadTable then fills the entries, CheckTable proves the order that DeselectGaps relies
 * on, and AllocateMaps gets the buffers. Build can run again after a new scan: it clears the
 * previous result, walks the used partitions socket by socket and finally tests where the data
 * landed. The host interface, the device size and the bad block lists belong to m_owner.
 */
#include "bbm/partition/BBMgr_PartitionMap.h"

#include <algorithm>
#include <cstdio>

namespace {
// Sector selection kind of program, verify, read and blank check.
constexpr int kSectSelProgram = 1;
}  // namespace

BBMgr_PartitionMap::BBMgr_PartitionMap(BadBlockMgr& owner, const char* file) : m_owner(owner), m_file(file) {}

// The maps are host memory, so they go back through MemBufFree; a throw is swallowed because an
// exception leaving a destructor would end the program.
BBMgr_PartitionMap::~BBMgr_PartitionMap() {
  for (uint32_t*& map : m_block_map_p) {
    if (map != nullptr && m_owner.m_flashapi_p != nullptr) {
      try {
        m_owner.m_flashapi_p->MemBufFree(map);
      } catch (...) {
      }
    }
    map = nullptr;
  }
}

// The host gets the first chance to raise; the throw behind it keeps the [[noreturn]] promise when
// there is no host or its call returns.
void BBMgr_PartitionMap::RaiseParam(uint16_t line, const char* text) const {
  if (m_owner.m_flashapi_p != nullptr)
    m_owner.m_flashapi_p->ExceptionRaise(EXC_PARAMETER, line, m_file, text);
  LM_Phapi::ExceptionThrow(EXC_PARAMETER, line, m_file, text);
}

void BBMgr_PartitionMap::Resize(uint32_t n) {
  m_part_start.assign(n, kUnused);
  m_part_end.assign(n, kUnused);
  m_part_length.assign(n, 0);
  m_part_size.assign(n, 0);
  m_part_gap.assign(n, 0);
  for (auto& c : m_part_bad_cnt) c.assign(n, 0);
}

std::string BBMgr_PartitionMap::KeyName(const char* format, uint32_t number) {
  // The formats are the schemes' own constants with one %d.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  char name[96];
  std::snprintf(name, sizeof name, format, static_cast<int>(number));
#pragma GCC diagnostic pop
  return name;
}

void BBMgr_PartitionMap::ReadTable(const Keys& keys, const std::function<void(uint32_t j)>& end_error) {
  FlashProgAPI* host = m_owner.m_flashapi_p;
  auto read = [&](const char* format, uint32_t j, uint32_t* value, uint32_t absent) {
    const std::string name = KeyName(format, j + keys.first_number);
    if (host->SFValueGet(name.c_str(), value)) return true;
    if (keys.mandatory)
      RaiseParam(__LINE__, BadBlockMgr::TextFormat("Missing parameter: %s", name.c_str()).c_str());
    *value = absent;
    return false;
  };
  for (uint32_t j = 0; j < Count(); ++j) {
    uint32_t start = kUnused;
    uint32_t end = kUnused;
    uint32_t length = 0;
    if (read(keys.start, j, &start, kUnused) || keys.mandatory) {
      read(keys.end, j, &end, kUnused);
      read(keys.length, j, &length, 0);
    }
    m_part_start[j] = start;
    m_part_end[j] = end;
    m_part_length[j] = length;
    // End is inclusive: Start 16 and End 31 give 16 blocks. An unused entry with both at
    // 0xFFFFFFFF wraps to size 1, so the size does not tell whether an entry is used.
    m_part_size[j] = end - start + 1;
    if (end > m_owner.m_dev_blocks && end != kUnused) {
      if (end_error) end_error(j);
      RaiseParam(__LINE__, "Partition End Address exceeds device size.");
    }
  }
}

void BBMgr_PartitionMap::CheckTable(uint32_t first_number) {
  bool unused_seen = false;
  bool have_prev = false;
  uint32_t prev_end = 0;
  for (uint32_t j = 0; j < Count(); ++j) {
    if (!IsPartitionUsed(j)) {
      unused_seen = true;
      continue;
    }
    if (unused_seen) {
      const std::string text =
          BadBlockMgr::TextFormat("Partition %u is used after an unused partition.", j + first_number);
      RaiseParam(__LINE__, text.c_str());
    }
    // Tested before the length, since the unsigned size wraps when Start is above End.
    if (m_part_start[j] > m_part_end[j]) RaiseParam(__LINE__, "Partition Start address exceeds end address.");
    if (m_part_length[j] > m_part_size[j]) RaiseParam(__LINE__, "Partition length exceeds partition size.");
    // One comparison with the previous used partition covers both order and overlap: after a range
    // 0..9 a Start of 9 is refused and 10 passes. have_prev lets the first partition start at
    // block 0, which equals the initial prev_end.
    if (have_prev && m_part_start[j] <= prev_end) RaiseParam(__LINE__, "Partition overlap.");
    have_prev = true;
    prev_end = m_part_end[j];
  }
}

// Example with 100 blocks and three entries (Start 10 Length 5, Start 20 Length 10, unused): entry
// 2 clears 99 down to 30, entry 1 clears 19 to 15 and entry 0 clears 9 to 0, leaving 10..14 and
// 20..29 selected.
void BBMgr_PartitionMap::DeselectGaps(bool trace) {
  FlashProgAPI* host = m_owner.m_flashapi_p;
  const uint64_t dev = m_owner.m_dev_blocks;
  const uint32_t n = Count();
  // The end of a used partition's data; beyond the device it leaves nothing to deselect.
  auto data_end = [&](uint32_t j) { return uint64_t{m_part_start[j]} + m_part_length[j]; };
  for (uint32_t j = n; j-- > 0;) {
    uint64_t base = m_part_start[j];
    uint64_t gap = 0;
    if (!IsPartitionUsed(j)) {
      base = dev;
      if (j == 0) {
        gap = dev;  // nothing before it: every block goes
      } else if (IsPartitionUsed(j - 1)) {
        gap = data_end(j - 1) < dev ? dev - data_end(j - 1) : 0;
      }
    } else {
      // When the last table entry is in use, no unused entry follows to clear the tail, so it
      // happens here; these blocks are not counted in m_part_gap.
      if (j + 1 == n) {
        for (uint64_t b = dev; b > data_end(j); --b)
          host->SectorSelSet(kSectSelProgram, static_cast<uint32_t>(b - 1), false);
      }
      if (j == 0) {
        gap = m_part_start[0];
      } else {
        const uint64_t prev = data_end(j - 1);
        gap = m_part_start[j] > prev ? m_part_start[j] - prev : 0;
      }
      gap = std::min(gap, base);
    }
    m_part_gap[j] = static_cast<uint32_t>(gap);
    for (uint64_t k = 1; k <= gap; ++k) {
      if (base - k < dev) host->SectorSelSet(kSectSelProgram, static_cast<uint32_t>(base - k), false);
    }
    if (trace) fc_printf("m_dwPad[%u]=%x\n", j, m_part_gap[j]);
    host->SectorSelApply();
  }
  if (trace) fc_printf("PassCCCCC\n");
}

void BBMgr_PartitionMap::AllocateMaps() {
  const uint64_t bytes = uint64_t{m_owner.m_dev_blocks} * sizeof(uint32_t);
  for (uint32_t*& map : m_block_map_p) {
    if (map != nullptr) continue;
    // The size is computed in 64 bits so that a huge block count cannot wrap into a small request;
    // a size of zero or above 32 bits ends in the same error as a refused buffer.
    void* buf = bytes != 0 && bytes <= UINT32_MAX
                    ? m_owner.m_flashapi_p->MemBufGet(static_cast<uint32_t>(bytes))
                    : nullptr;
    if (buf == nullptr) RaiseParam(__LINE__, "No enough memory for the block map");
    map = static_cast<uint32_t*>(buf);
    std::fill_n(map, m_owner.m_dev_blocks, kUnmapped);
  }
}

uint32_t BBMgr_PartitionMap::MapEntry(uint32_t dut, uint32_t logical) const {
  if (dut >= 4 || m_block_map_p[dut] == nullptr || logical >= m_owner.m_dev_blocks) return kUnmapped;
  return m_block_map_p[dut][logical];
}

void BBMgr_PartitionMap::Translate(uint32_t logical, uint32_t phys[4]) const {
  for (uint32_t d = 0; d < 4; ++d) phys[d] = MapEntry(d, logical);
}

uint32_t BBMgr_PartitionMap::ListCount(int dut) const {
  if (m_owner.m_bad_blk_list_p[dut] == nullptr) return 0;
  return std::min(m_owner.m_bad_blk_cnt[dut], m_owner.m_bad_blk_list_cap);
}

void BBMgr_PartitionMap::FailSocket(int dut, uint32_t part, const char* shortage) {
  const uint32_t socket = BadBlockMgr::SocketNumChange(static_cast<uint32_t>(dut) + 1);
  // The lines are the schemes' own constants: one with the partition and the socket, or one with
  // the socket only (part kUnused).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  char line[128];
  if (part == kUnused) {
    std::snprintf(line, sizeof line, shortage, static_cast<int>(socket));
  } else {
    std::snprintf(line, sizeof line, shortage, static_cast<int>(part), static_cast<int>(socket));
  }
#pragma GCC diagnostic pop
  m_owner.m_flashapi_p->EvtLogPost(line);
  m_owner.m_flashapi_p->SocketFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << dut), 0, 1);
  m_failed_by_build = static_cast<uint8_t>(m_failed_by_build | (1u << dut));
}

void BBMgr_PartitionMap::Build(const Walk& walk, const char* shortage) {
  m_failed_by_build = 0;
  for (int d = 0; d < 4; ++d) {
    if (m_block_map_p[d] != nullptr) std::fill_n(m_block_map_p[d], m_owner.m_dev_blocks, kUnmapped);
    std::fill(m_part_bad_cnt[d].begin(), m_part_bad_cnt[d].end(), 0u);
    for (uint32_t j = 0; j < Count(); ++j) {
      if (IsPartitionUsed(j)) WalkPartition(d, j, walk, shortage);
    }
  }
  PlacementCheck(walk, shortage);
}

// Example with Start 10, End 19, Length 8, no shift and bad blocks 12, 13 and 30: two bad blocks
// fit the two spare ones, so the count test passes. Logical 10 and 11 map to themselves, 12 moves
// past the run to 14, and 17 ends on 19. Logical 18 and 19 get 20 and 21, or kUnmapped with
// unmap_beyond_end.
void BBMgr_PartitionMap::WalkPartition(int d, uint32_t j, const Walk& walk, const char* shortage) {
  // The socket's listed bad blocks in ascending order, each once.
  std::vector<uint32_t> bad(ListCount(d));
  for (size_t k = 0; k < bad.size(); ++k) bad[k] = m_owner.m_bad_blk_list_p[d][k].block;
  if (walk.space_bad != nullptr) bad = walk.space_bad[d];
  std::sort(bad.begin(), bad.end());
  // Duplicates would be counted twice and would break the run skip below: with 12, 12, 13 the
  // inner loop would stop at candidate 13 and map a bad block.
  bad.erase(std::unique(bad.begin(), bad.end()), bad.end());
  auto listed = [&](uint32_t b) { return std::binary_search(bad.begin(), bad.end(), b); };

  uint32_t* map = m_block_map_p[d];
  const uint32_t dev = m_owner.m_dev_blocks;
  const uint32_t start = m_part_start[j];
  const uint32_t end = m_part_end[j];

  if (walk.first_one_to_one && j == 0) {
    for (uint64_t k = start; k <= end && k < dev; ++k) {
      const uint32_t p = static_cast<uint32_t>(k) - walk.shift;
      if (map != nullptr) map[k] = listed(p) ? kUnmapped : p;
    }
    return;
  }

  const bool checked = start < walk.checked_below;
  uint32_t count = 0;
  for (uint32_t b : bad) count += b >= start && b <= end ? 1u : 0u;
  m_part_bad_cnt[d][j] = count;
  if (checked) {
    const uint32_t spare = m_part_size[j] - m_part_length[j];
    // The two tests part when Length exceeds Size: Size 10 and Length 12 give a spare of
    // 0xFFFFFFFE, which one bad block does not exceed unsigned, while signed 1 - (-2) = 3 is above
    // zero and fails the socket.
    const bool short_of_blocks =
        walk.count_test == COUNT_TEST_E::SIGNED ? static_cast<int32_t>(count - spare) > 0 : count > spare;
    if (short_of_blocks) FailSocket(d, j, shortage);
  }
  if (walk.required_good != kUnused && j >= 1 && listed(walk.required_good)) {
    FailSocket(d, kUnused, walk.required_good_text);
  }
  if (end >= dev) ExcErrorMsg(EXC_ASSERT, __LINE__, m_file, "assert failed: endPart<m_dev_blocks");
  if (static_cast<int32_t>(start) < 0)
    ExcErrorMsg(EXC_ASSERT, __LINE__, m_file, "assert failed: logBlock>=0");

  // The candidate runs from Start - shift (below Start while the shift lasts) and passes the
  // runs of bad blocks from Start on.
  auto next = std::lower_bound(bad.begin(), bad.end(), start);
  // Signed 64-bit, since the shift can take it below zero: Start 0 with shift 2 leaves logical 0
  // and 1 unmapped and gives candidate 0 to logical 2.
  int64_t c = int64_t{start} - walk.shift;
  const bool pairs = walk.pair_start != kUnused && walk.pair_start >= start && walk.pair_end <= end;
  auto entry_of = [&](int64_t cand) {
    if (walk.unmap_beyond_end && cand > int64_t{end}) return kUnmapped;
    if (cand < 0 || cand > int64_t{0xFFFFFFFE}) return kUnmapped;
    return walk.to_physical ? walk.to_physical(static_cast<uint32_t>(cand)) : static_cast<uint32_t>(cand);
  };
  for (uint64_t k = start; k <= end && k < dev; ++k) {
    // Candidates step by two, so a pair keeps its alignment: at 20 with 21 bad, both blocks are
    // given up and the logical pair gets 22 and 23. The extra ++k consumes the second logical
    // block.
    if (pairs && k >= walk.pair_start && k <= walk.pair_end) {
      while (c >= 0 && (listed(static_cast<uint32_t>(c)) || listed(static_cast<uint32_t>(c + 1)))) c += 2;
      if (map != nullptr) {
        map[k] = entry_of(c);
        if (k + 1 <= end && k + 1 < dev) map[k + 1] = entry_of(c + 1);
      }
      c += 2;
      ++k;
      continue;
    }
    // Without any_bad a cursor moves through the sorted list: its first loop catches up over bad
    // blocks that the pair steps jumped, the second passes a run of consecutive ones.
    if (walk.any_bad) {
      while (c >= 0 && listed(static_cast<uint32_t>(c))) ++c;
    } else {
      while (next != bad.end() && int64_t{*next} < c) ++next;
      while (next != bad.end() && int64_t{*next} == c) {
        ++c;
        ++next;
      }
    }
    uint32_t entry = c < 0 || c > int64_t{0xFFFFFFFE} ? kUnmapped : static_cast<uint32_t>(c);
    if (entry != kUnmapped && walk.to_physical) entry = walk.to_physical(entry);
    // The candidate is compared, not the entry, because to_physical may have moved the entry out
    // of the partition's number range.
    if (walk.unmap_beyond_end && c > int64_t{end}) {
      if (c > int64_t{walk.checked_below})
        fc_printf("m_dwBlockMap[3][%x]=%x\n", static_cast<uint32_t>(k), entry);
      entry = kUnmapped;
    }
    if (map != nullptr) map[k] = entry;
    ++c;
  }
}

// Example of what the count misses: Start 0, End 9, Length 9, shift 2, the next partition from 10,
// block 3 bad. One bad block fits the one spare, and logical 9 lands on 8; but logical 10, still
// data of the first partition, was written by the next walk as 10 - 2 = 8. Block 8 is taken twice,
// so the socket fails.
void BBMgr_PartitionMap::PlacementCheck(const Walk& walk, const char* shortage) {
  const uint32_t dev = m_owner.m_dev_blocks;
  for (int d = 0; d < 4; ++d) {
    if ((m_failed_by_build & (1u << d)) != 0) continue;
    std::vector<uint32_t> bad(ListCount(d));
    for (size_t k = 0; k < bad.size(); ++k) bad[k] = m_owner.m_bad_blk_list_p[d][k].block;
    std::sort(bad.begin(), bad.end());
    std::vector<uint8_t> logical_seen(dev, 0);
    std::vector<uint8_t> phys_taken(dev, 0);
    bool broken = false;
    for (uint32_t j = 0; j < Count() && !broken; ++j) {
      if (!IsPartitionUsed(j) || m_part_start[j] >= walk.checked_below) continue;
      const uint64_t first = uint64_t{m_part_start[j]} + walk.shift;
      for (uint64_t l = first; l < first + m_part_length[j] && l < dev; ++l) {
        // A logical block inside two data ranges is tested once; a second look would find its own
        // physical block taken.
        if (logical_seen[l] != 0) continue;
        logical_seen[l] = 1;
        const uint32_t p = MapEntry(static_cast<uint32_t>(d), static_cast<uint32_t>(l));
        // The range test comes first: it catches kUnmapped and guards the index into phys_taken.
        if (p >= dev || phys_taken[p] != 0 || std::binary_search(bad.begin(), bad.end(), p) ||
            (walk.taken && walk.taken(d, p))) {
          FailSocket(d, j, shortage);
          broken = true;
          break;
        }
        phys_taken[p] = 1;
      }
    }
  }
}
