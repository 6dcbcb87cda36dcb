// Fixture of the partition-scheme job tests: four simulated devices of one geometry, each with
// factory bad blocks of its own (marked in spare words 0 and 5, which every descriptor of these
// schemes reads), the scheme chosen by "Bad block handling type", its settings, an asymmetric
// image of whole blocks, and the algorithm initialised on that geometry. The models of where the
// blocks land are in PartitionModel.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bbm/SchemeJob.h"
#include "bbm/partition/PartitionModel.h"
#include "stdnand/StdNandFixture.h"

namespace partition_test {

using BadLists = std::array<std::vector<uint32_t>, 4>;
using Geometry = stdnand_test::JobGeometry;
using stdnand_test::Raised;

class PartitionJob : public stdnand_test::SchemeJob {
 protected:
  explicit PartitionJob(stdnand_test::JOB_PATH_E path = stdnand_test::JOB_PATH_E::SM)
      : SchemeJob(stdnand_test::BoardForPath(path)) {}

  // `edit`, when given, changes the image before the host holds it (a boot structure, a table).
  void StartJob(uint32_t scheme, const Geometry& g, const BadLists& bad, uint32_t imageBlocks,
                const Settings& settings = {}, const std::function<void(std::vector<uint8_t>&)>& edit = {}) {
    m_Geo = g;
    m_Bad = bad;
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig c = stdnand_test::JobDevice(g);
      // A third row cycle once the pages outgrow two, as the test description chooses.
      if (uint64_t{g.blocks} * g.pages > (uint64_t{1} << 16)) c.m_RowCycles = 3;
      PutDevice(i, c, bad[i]);
      for (uint32_t b : bad[i]) MarkBad(i, b, {0, 5});
    }
    m_Host.SetValue("Bad block handling type", scheme);
    for (const auto& s : settings) m_Host.SetValue(s.first, s.second);
    m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(imageBlocks) * g.BlockBytes(), g.PageBytes(),
                                            g.main * g.width / 8, 0x5EEDu + scheme,
                                            std::min<uint32_t>(16, g.spare * g.width / 8));
    if (edit) edit(m_Image);
    m_Host.SetImage(m_Image);
    m_Host.SetSectorCount(g.blocks);
    TestDeviceDescription d =
        TestDeviceDescription::Small(g.blocks, g.pages, g.main, g.spare, static_cast<uint8_t>(g.width));
    if (m_MaxBad != 0) d.m_Params.blk_bad_max = m_MaxBad;
    Start(d);
  }
  // The bad blocks the scheme lists for a DUT, in list order.
  std::vector<uint32_t> Listed(uint32_t dut) {
    BadBlockMgr* s = m_Alg->m_bb_mgr_p;
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < s->m_bad_blk_cnt[dut]; ++i) out.push_back(s->m_bad_blk_list_p[dut][i].block);
    return out;
  }
  // A new algorithm on the same devices, with "bad block detection" (table read-back) as given.
  void Restart(uint32_t detection = 1) {
    Destroy();
    m_Host.SetValue("bad block detection", detection);
    Start(m_Desc);
  }
  // Page 0 of the block on that DUT holds 0 in the given spare words, ones elsewhere.
  void MarkBad(uint32_t dut, uint32_t block, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> page(m_Geo.PageBytes(), 0xFF);
    for (uint32_t w : words) {
      if (w >= m_Geo.spare) continue;
      const size_t at = static_cast<size_t>(m_Geo.main + w) * m_Geo.width / 8;
      page[at] = 0x00;
      if (m_Geo.width == 16) page[at + 1] = 0x00;
    }
    Nand(dut).SetPageBytes(block, 0, page);
  }

  // Each DUT's device holds exactly what `where` says: where(dut, logical) is the physical block
  // of that logical block (kUnmapped: not written); every block that receives no logical block
  // and is not bad was never programmed. `own(dut, logical, page)`: pages the scheme writes itself
  // (checked by the test), left out here.
  template <typename Where>
  void ExpectDevices(uint32_t logicalBlocks, Where where) {
    ExpectDevices(logicalBlocks, where, [](uint32_t, uint32_t, uint32_t) { return false; });
  }
  template <typename Where, typename Own>
  void ExpectDevices(uint32_t logicalBlocks, Where where, Own own) {
    for (uint32_t dut = 0; dut < 4; ++dut) {
      std::vector<bool> used(m_Geo.blocks, false);
      for (uint32_t l = 0; l < logicalBlocks; ++l) {
        const uint32_t p = where(dut, l);
        if (p == kUnmapped) continue;
        ASSERT_LT(p, m_Geo.blocks);
        used[p] = true;
        for (uint32_t page = 0; page < m_Geo.pages; ++page) {
          if (own(dut, l, page)) continue;
          ASSERT_EQ(Nand(dut).PageBytes(p, page), ImagePage(l, page))
              << "DUT " << dut << " logical " << l << " block " << p << " page " << page;
        }
      }
      for (uint32_t b = 0; b < m_Geo.blocks; ++b) {
        if (used[b]) continue;
        EXPECT_EQ(Nand(dut).BlockProgramCount(b), 0u) << "DUT " << dut << " block " << b;
      }
    }
  }

  // Reads each DUT whose socket is still active alone and checks every page of what comes back:
  // from(dut, l) is the physical block the scheme reads logical block l from (kUnmapped, or past
  // the device: nothing is read there and the page keeps the read buffer's 0xFF). A block that
  // holds the image's logical block m (where(dut, m), as for ExpectDevices) reads as m's image
  // pages, but for the pages the scheme writes itself (own(dut, m, page)), which read as that
  // device holds them; any other block reads erased.
  template <typename From, typename Where>
  void ExpectReadBack(From from, Where where) {
    ExpectReadBack(from, where, [](uint32_t, uint32_t, uint32_t) { return false; });
  }
  template <typename From, typename Where, typename Own>
  void ExpectReadBack(From from, Where where, Own own) {
    const uint32_t logical = static_cast<uint32_t>(m_Image.size() / m_Geo.BlockBytes());
    const std::vector<uint8_t> erased(m_Geo.PageBytes(), 0xFF);
    uint32_t read = 0;
    for (uint32_t dut = 0; dut < 4; ++dut) {
      if (m_Host.SocketFailed(static_cast<int>(4 - dut))) continue;
      std::vector<uint32_t> holds(m_Geo.blocks, kUnmapped);
      for (uint32_t m = 0; m < logical; ++m) {
        const uint32_t p = where(dut, m);
        if (p < m_Geo.blocks) holds[p] = m;
      }
      uint32_t result = 1;
      const std::vector<uint8_t> back = ReadSocket(dut, &result);
      ++read;
      EXPECT_EQ(result, 0u) << "DUT " << dut;
      ASSERT_EQ(back.size(), m_Image.size());
      for (uint32_t l = 0; l < logical; ++l) {
        const uint32_t p = from(dut, l);
        const uint32_t m = p < m_Geo.blocks ? holds[p] : kUnmapped;
        for (uint32_t page = 0; page < m_Geo.pages; ++page) {
          const std::vector<uint8_t> want = m == kUnmapped      ? erased
                                            : own(dut, m, page) ? Nand(dut).PageBytes(p, page)
                                                                : ImagePage(m, page);
          ASSERT_EQ(PageOf(back, l, page), want)
              << "DUT " << dut << " logical " << l << " block " << p << " page " << page;
        }
      }
    }
    EXPECT_GT(read, 0u);
  }

  std::vector<std::string> Log() const { return m_Host.EventLog(); }
  bool Logged(const std::string& line) const {
    const auto log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  uint32_t m_MaxBad = 0;  // bad blocks allowed per device; 0: the test description's (blocks / 8)
  BadLists m_Bad;
};

}  // namespace partition_test
