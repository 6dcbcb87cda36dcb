// Fixture of the remap-table scheme tests: four simulated devices of one geometry, each with
// factory bad blocks of its own, a scheme selected by "Bad block handling type", a device
// description with the scheme's maximum bad-block count, the image, and the algorithm
// initialised; helpers to run the job and to look at what the devices hold.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bbm/SchemeJob.h"
#include "remap_model.h"
#include "stdnand/StdNandFixture.h"

namespace remap_test {

using BadLists = std::array<std::vector<uint32_t>, 4>;
using Report = sim::SimHost::FailReport;
using Settings = std::vector<std::pair<std::string, uint32_t>>;

class RemapJob : public stdnand_test::SchemeJob {
 protected:
  explicit RemapJob(const sim::SimBoardConfig& board = sim::SimBoardConfig{}) : SchemeJob(board) {}

  // The devices, the settings, the image and the algorithm. `badMax`: the description's maximum
  // bad-block count; the image: m_Image when set, else an asymmetric one of imageBlocks blocks
  // (also the description's image block count when not 0).
  void Prepare(uint32_t scheme, const Geometry& g, const BadLists& bad, uint32_t badMax, uint32_t imageBlocks,
               const Settings& settings = {}) {
    m_Geo = g;
    for (uint32_t i = 0; i < 4; ++i) PutDevice(i, stdnand_test::JobDevice(g), bad[i]);
    m_Host.SetSectorCount(g.blocks);
    m_Host.SetValue("Bad block handling type", scheme);
    for (const auto& s : settings) m_Host.SetValue(s.first, s.second);
    if (m_Image.empty())
      m_Image = stdnand_test::AsymmetricImage(static_cast<size_t>(imageBlocks) * g.BlockBytes(),
                                              g.PageBytes(), g.main * g.width / 8, 0x5EED1234u + scheme, 16);
    m_Host.SetImage(m_Image);
    m_Description =
        TestDeviceDescription::Small(g.blocks, g.pages, g.main, g.spare, static_cast<uint8_t>(g.width));
    m_Description.m_Params.blk_bad_max = badMax;
    if (imageBlocks != 0) m_Description.m_Params.img_blocks = imageBlocks;
  }
  void StartJob(uint32_t scheme, const Geometry& g, const BadLists& bad, uint32_t badMax,
                uint32_t imageBlocks, const Settings& settings = {}) {
    Prepare(scheme, g, bad, badMax, imageBlocks, settings);
    Start(m_Description);
  }
  // The algorithm from m_Description, handed the host but not initialised (for the tests of
  // what Initialize does or refuses).
  void CreateAlgorithm() {
    m_Alg = CreateStdNand(m_Description);
    if (m_Alg == nullptr) throw std::runtime_error("the test description was refused");
    m_Alg->ProgApiPtrSet(&m_Host);
  }
  // The error Initialize of a freshly created algorithm raises.
  sim::HostError InitializeError() {
    CreateAlgorithm();
    return stdnand_test::Raised([&] { m_Alg->Initialize(); });
  }

  Bytes Erased() const { return Bytes(m_Geo.PageBytes(), 0xFF); }
  uint32_t MainBytes() const { return m_Geo.main * m_Geo.width / 8; }
  bool Logged(const std::string& line) const {
    const std::vector<std::string> log = m_Host.EventLog();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  bool BlockUntouched(uint32_t dut, uint32_t blk) { return Nand(dut).BlockProgramCount(blk) == 0; }
  // Page 0 of the block gets a mark (0) in each of the spare words `words` as well.
  void MarkSpareWords(uint32_t dut, uint32_t blk, const std::vector<uint32_t>& words) {
    Bytes page = Nand(dut).PageBytes(blk, 0);
    for (uint32_t w : words) {
      const size_t at = (m_Geo.main + w) * m_Geo.width / 8;
      page[at] = 0x00;
      if (m_Geo.width == 16) page[at + 1] = 0x00;
    }
    Nand(dut).SetPageBytes(blk, 0, page);
  }

  // Reads socket DUT dut alone and compares every page of logical blocks 0 .. blocks - 1 of what
  // comes back with want(block, page); an empty answer leaves that page unchecked.
  void ExpectReadBack(uint32_t dut, uint32_t blocks, const std::function<Bytes(uint32_t, uint32_t)>& want) {
    uint32_t result = 1;
    const Bytes back = ReadSocket(dut, &result);
    EXPECT_EQ(result, 0u) << "DUT " << dut;
    ASSERT_EQ(back.size(), m_Image.size());
    for (uint32_t l = 0; l < blocks; ++l)
      for (uint32_t page = 0; page < m_Geo.pages; ++page) {
        const Bytes w = want(l, page);
        if (w.empty()) continue;
        ASSERT_EQ(PageOf(back, l, page), w) << "DUT " << dut << " block " << l << " page " << page;
      }
  }

  // Reads socket DUT dut alone: the main bytes of every page of logical blocks 0 .. blocks - 1 are
  // the image's at their logical place (the spare areas left unchecked).
  void ExpectMainReadBack(uint32_t dut, uint32_t blocks) {
    uint32_t result = 1;
    const Bytes back = ReadSocket(dut, &result);
    EXPECT_EQ(result, 0u) << "DUT " << dut;
    ASSERT_EQ(back.size(), m_Image.size());
    for (uint32_t l = 0; l < blocks; ++l)
      for (uint32_t pg = 0; pg < m_Geo.pages; ++pg) {
        const Bytes got = PageOf(back, l, pg), want = ImagePage(l, pg);
        ASSERT_EQ(Bytes(got.begin(), got.begin() + MainBytes()),
                  Bytes(want.begin(), want.begin() + MainBytes()))
            << "DUT " << dut << " logical " << l << " page " << pg;
      }
  }

  TestDeviceDescription m_Description;
};

}  // namespace remap_test
