// "MTK JNP/QA7/RB3 Style V310" through real jobs on four simulated 256-block devices of 2,048 +
// 64-byte pages with bad blocks of their own: IM files built here, every socket's BRLYT, CBR,
// list, space, mapping-table, file-system and re-mark pages against pages built here from the
// format (with a bit-serial BCH division), unassigned blocks left alone, and a table of malformed
// IM files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fs_test_util.h"
#include "stdnand/StdNandFixture.h"
#include "v310_ref.h"

namespace {

using namespace v310_ref;

class V310Job : public stdnand_test::StdNandSimTest {
 protected:
  V310Job() : StdNandSimTest(stdnand_test::BoardForPath(stdnand_test::JOB_PATH_E::SM)) {}

  void Devices(const std::array<std::vector<uint32_t>, 4>& bad) {
    m_Host.ResetSockets();
    for (uint32_t i = 0; i < 4; ++i) {
      sim::SimNandConfig cfg = sim::SimNandConfig::Small(m_Width);
      cfg.m_Blocks = m_Geo.blocks;
      cfg.m_PagesPerBlock = m_Geo.pages;
      cfg.m_MainWords = m_Geo.main * 8 / m_Width;
      cfg.m_SpareWords = m_Geo.main / 32 * 8 / m_Width;
      cfg.m_Dies[0].m_LastBlock = m_Geo.blocks - 1;
      cfg.m_DefaultMark.m_SpareWord = Mark();
      for (uint32_t b : bad[i]) cfg.AddFactoryBad(b);
      m_Board.SetDevice(i, nullptr);
      m_Nand[i] = std::make_unique<sim::SimNand>(cfg);
      m_Board.SetDevice(i, m_Nand[i].get());
    }
  }
  void StartJob(const std::vector<uint8_t>& img, uint32_t detection = 0) { StartJob2(img, detection); }
  void StartJob2(const std::vector<uint8_t>& img, uint32_t detection) {
    m_Image = img;
    m_Host.SetImage(m_Image);
    m_Host.SetValue("Bad block handling type", 0xe8);
    if (detection != 0) m_Host.SetValue("bad block detection", detection);
    TestDeviceDescription d =
        TestDeviceDescription::Small(m_Geo.blocks, m_Geo.pages, m_Geo.main * 8 / m_Width,
                                     m_Geo.main / 32 * 8 / m_Width, static_cast<uint8_t>(m_Width));
    d.m_Parms.mark_pos = 0x8000 | Mark();
    Start(d);
  }
  // The factory mark's spare word: on 512-byte pages an 8-bit device keeps it in spare byte 5,
  // clear of the re-mark indicator in the sector unit's first spare bytes.
  uint32_t Mark() const { return m_Geo.main == 512 && m_Width == 8 ? 5 : 0; }
  std::vector<uint8_t> ImagePage(uint32_t blk, uint32_t page) const {
    return PageRef{m_Image, m_Width, m_Geo}.ImagePage(blk, page);
  }
  std::vector<uint8_t> Expected(const Im& im, const Layout& lay, uint32_t l, uint32_t p) const {
    return PageRef{m_Image, m_Width, m_Geo}.Expected(im, lay, l, p);
  }

  void RunAndCheck(const struct Im& im, const std::array<std::vector<uint32_t>, 4>& bad);

  std::vector<uint8_t> m_Image;
  uint32_t m_Width = 8;
  Geo m_Geo = kLarge;
};

const std::array<std::vector<uint32_t>, 4> kBad = {{{}, {1, 21, 101}, {255, 20, 107}, {2, 102, 103}}};

// A job on four sockets with bad blocks of their own: every page of every programmed block
// against the page built here, and no other block programmed.
void V310Job::RunAndCheck(const Im& im, const std::array<std::vector<uint32_t>, 4>& bad) {
  Devices(bad);
  StartJob(BuildImage(im, 110, {}, m_Width, m_Geo));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
  ImagePageInfo w = m_Host.ImageWindow(m_Geo.BlockBytes());
  ASSERT_EQ(m_Alg->Program(w), 0u);
  w = m_Host.ImageWindow(m_Geo.BlockBytes());
  ASSERT_EQ(m_Alg->Verify(w), 0u);
  for (int d = 0; d < 4; ++d) {
    SCOPED_TRACE("DUT " + std::to_string(d));
    const Layout lay(im, bad[d], m_Geo);
    std::set<uint32_t> phys;
    for (uint32_t l : Programmed(im)) {
      ASSERT_NE(lay.map[l], kNo) << l;
      phys.insert(lay.map[l]);
      for (uint32_t p = 0; p < m_Geo.pages; ++p)
        ASSERT_EQ(Nand(d).PageBytes(lay.map[l], p), Expected(im, lay, l, p))
            << "logical " << l << " page " << p;
    }
    // Nothing else: no lead or unused reserve block, and the device's last block only when it is
    // the re-mark block (an unassigned block is not sent to it).
    for (uint32_t b = 0; b < m_Geo.blocks; ++b)
      if (phys.count(b) == 0) {
        ASSERT_EQ(Nand(d).BlockProgramCount(b), 0u) << "block " << b;
      }
    // A read of the socket alone gives each logical block's device pages as they are.
    uint32_t result = 1;
    const std::vector<uint8_t> back =
        ReadSocketAlone(static_cast<uint32_t>(d), m_Image.size(), m_Geo.BlockBytes(), &result);
    EXPECT_EQ(result, 0u);
    for (uint32_t l : Programmed(im)) {
      for (uint32_t p = 0; p < m_Geo.pages; ++p) {
        const size_t at = size_t{l} * m_Geo.BlockBytes() + size_t{p} * m_Geo.Page();
        const std::vector<uint8_t> dev = Nand(d).PageBytes(lay.map[l], p);
        ASSERT_TRUE(std::equal(dev.begin(), dev.end(), back.begin() + static_cast<long>(at)))
            << "read back, logical " << l << " page " << p;
      }
    }
  }
}

TEST_F(V310Job, EachSocketHoldsItsLayout) {
  RunAndCheck(Im{}, kBad);
  // DUT 2's last block is bad: its re-mark block is 254, and block 255 saw no program.
  EXPECT_EQ(Nand(2).BlockProgramCount(255), 0u);
  EXPECT_EQ(Nand(2).PageBytes(254, 0)[512], 0x34);
}

TEST_F(V310Job, SmallPagesHoldTheirLayout) {
  // 512 + 16-byte pages of an 8-bit device: one sector unit per page, 128 mapping entries per
  // page, the regions' data over 2-KiB blocks. (On a 16-bit device of these pages the re-mark
  // indicator, word 256, is the device's mark word, which the job refuses to program.)
  m_Geo = kSmall;
  RunAndCheck(Im{kSmall}, kBad);
  EXPECT_EQ(Nand(0).PageBytes(kBlocks - 1, 0)[512], 0x34);
}

TEST_F(V310Job, SixteenBitDeviceWithUImageAndBImage) {
  // Words high byte first; a U-image before the last (B-) image; mapping pages from page 1.
  m_Width = 16;
  Im im;
  im.images[1].flags = 0x61;
  im.images[2].flags = 0x10;
  RunAndCheck(im, kBad);
  // The re-mark indicator is word 256 of page 0.
  const std::vector<uint8_t> p = Nand(0).PageBytes(kBlocks - 1, 0);
  EXPECT_EQ(p[0], 'E');  // "RE" as one word, high byte first
  EXPECT_EQ(p[1], 'R');
  EXPECT_EQ(p[512], 0x12);
  EXPECT_EQ(p[513], 0x34);
}

TEST_F(V310Job, AnUnassignedBlockIsNotProgrammed) {
  // The user selects every block: the blocks no IM entry covers have no physical block, and the
  // device's last block (the re-mark block) is programmed once, with the re-mark page.
  const Im im;
  Devices({});
  StartJob(BuildImage(im, 110));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  for (uint32_t b = 0; b < 110; ++b) m_Host.SectorSelSet(1, b, true);
  m_Host.SectorSelApply();
  ImagePageInfo w = m_Host.ImageWindow(kBlockBytes);
  ASSERT_EQ(m_Alg->Program(w), 0u);
  for (int d = 0; d < 4; ++d) {
    EXPECT_EQ(Nand(d).BlockProgramCount(kBlocks - 1), kPages) << d;
    EXPECT_EQ(Nand(d).BlockProgramCount(50 + 100), 0u) << d;
    EXPECT_EQ(Nand(d).PageBytes(kBlocks - 1, 0)[0], 'R') << d;
  }
}

TEST_F(V310Job, SocketsWithoutEnoughBlocksFail) {
  // DUT 1: region 0's data block 0 (home 101) has no free reserve block left (103..105 bad);
  // DUT 2: two bad blocks in boot region 1's range (3, 4), which allows one; DUT 3: fine.
  Im im;
  im.boot[1].max_bad = 1;
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {101, 103, 104, 105}, {3, 4, 5}, {7}}};
  Devices(bad);
  StartJob(BuildImage(im, 110));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  const std::vector<std::string> log = m_Host.EventLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks on SKT 3 \n"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Not enough blocks on SKT 2 \n"), 1);
  EXPECT_TRUE(m_Host.SocketFailed(3));
  EXPECT_TRUE(m_Host.SocketFailed(2));
  EXPECT_FALSE(m_Host.SocketFailed(1));
  EXPECT_FALSE(m_Host.SocketFailed(4));
  ImagePageInfo w = m_Host.ImageWindow(kBlockBytes);
  ASSERT_EQ(m_Alg->Program(w), 0u);
  for (int d : {1, 2})
    for (uint32_t b = 0; b < kBlocks; ++b) ASSERT_EQ(Nand(d).BlockProgramCount(b), 0u) << d << " " << b;
  const Layout lay(im, bad[3]);
  EXPECT_EQ(Nand(3).PageBytes(lay.map[101], 0), Expected(im, lay, 101, 0));
}

TEST_F(V310Job, MalformedImFilesAreRefused) {
  struct Case {
    const char* name;
    void (*edit)(Im&);
    std::vector<uint8_t> (*head)();
    uint32_t blocks;
    const char* text;
  };
  auto plain = []() { return std::vector<uint8_t>{}; };
  const Case cases[] = {
      {"no control entries", [](Im& m) { m.ctrl.clear(); }, plain, 110,
       "Invalid parameter for GetImageData.\n"},
      {"no image entries", [](Im& m) { m.images.clear(); }, plain, 110,
       "Invalid parameter for GetImageData.\n"},
      {"no boot regions", [](Im& m) { m.boot.clear(); }, plain, 110, "Invalid parameter for GetImageData.\n"},
      {"boot region past the programmed blocks",
       [](Im& m) {
         m.boot[1] = {3, kProg, 0, 0};
       },
       plain, 110, "IM File Error.\n"},
      {"code image on the re-mark block", [](Im& m) { m.images[2].first = 0; }, plain, 110,
       "IM File Error.\n"},
      {"too many boot regions",
       [](Im& m) {
         m.boot.resize(200, {3, 0, 0, 0});
       },
       plain, 110, "IM File Error.\n"},
      {"22 code images",
       [](Im& m) {
         m.images.insert(m.images.begin() + 1, 18, {15, 0, 0, 0});
       },
       plain, 110, "IM File Error.\n"},
      {"control list longer than the device", [](Im& m) { m.ctrl.assign(300, 30); }, plain, 110,
       "IM File Error.\n"},
      {"control list entry beyond the device", [](Im& m) { m.ctrl[3] = kBlocks; }, plain, 110,
       "IM File Error.\n"},
      {"CBR count beyond the control list", [](Im& m) { m.cbr = 100; }, plain, 110, "IM File Error.\n"},
      {"code images sharing a block", [](Im& m) { m.images[2].first = 10; }, plain, 110, "IM File Error.\n"},
      {"file-system image past the programmed blocks", [](Im& m) { m.images[4].count = kProg; }, plain, 110,
       "IM File Error.\n"},
      {"CBR count 0", [](Im& m) { m.cbr = 0; }, plain, 110, "Invalid mImage[0] blocks"},
      {"region span 0", [](Im& m) { m.regions[0] = {0, 0, 0, 0, 0, {}}; }, plain, 110, "IM File Error.\n"},
      {"region past its image", [](Im& m) { m.regions[1].extra = 5; }, plain, 110, "IM File Error.\n"},
      {"region list entry past its data", [](Im& m) { m.regions[0].entries[1] = 2; }, plain, 110,
       "IM File Error.\n"},
      {"region table past its data", [](Im& m) { m.regions[1].counters = 1300; }, plain, 110,
       "IM File Error.\n"},
      {"image table past the device", [](Im&) {},
       +[]() {
         std::vector<uint8_t> h(48, 0);
         fs_test::PutLe16(h, 0, kMain);
         fs_test::PutLe16(h, 2, 8);
         h[8] = 8;
         fs_test::PutLe16(h, 12, 0x500);
         fs_test::PutLe16(h, 14, 3);
         PutLe32(h, 16, 1);
         PutLe32(h, 32, kPage);
         PutLe32(h, 36, kBlocks * kBlockBytes - 8);
         PutLe32(h, 40, 3 * kPage);
         fs_test::PutLe16(h, 44, 2);
         fs_test::PutLe16(h, 46, 5);
         return h;
       },
       110, "Invalid parameter for GetImageData.\n"},
      {"image shorter than its tables", [](Im&) {}, plain, 1, "Size unmatch.\n"},
      {"B-image first", [](Im& m) { m.images[1].flags = 0x80; }, plain, 110,
       "B-Image is not the last code image"},
      {"unsupported version", [](Im&) {},
       +[]() {
         std::vector<uint8_t> h(48, 0);
         fs_test::PutLe16(h, 12, 0x400);
         return h;
       },
       110, "IM File is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Destroy();
    Im im;
    c.edit(im);
    Devices({});
    const std::vector<uint8_t> img = BuildImage(im, 110, c.head());
    std::vector<uint8_t> cut = img;
    if (c.blocks < 110) cut.resize(3 * kPage + 100);
    const sim::HostError e = stdnand_test::Raised([&] { StartJob(cut); });
    EXPECT_EQ(e.code, 553u);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.file, "..\\BBMgr_MTK_JNP_V310");
  }
}

// The read-back of the re-mark state: each socket's device as a previous job left it, or fresh.
TEST_F(V310Job, ReadBackOfTheReMarkState) {
  const Im im;
  auto remark = [&](int d, uint32_t blk) {
    std::vector<uint8_t> p(kPage, 0xFF);
    p[512] = 0x34;
    p[513] = 0x12;
    Nand(d).SetPageBytes(blk, 0, p);
  };
  auto garbage = [&](int d, uint32_t blk) {
    std::vector<uint8_t> p(kPage, 0xFF);
    p[512] = 0x00;
    Nand(d).SetPageBytes(blk, 0, p);
  };
  {
    SCOPED_TRACE("all re-marked: the check map is the bad-block map");
    Devices({});
    for (int d = 0; d < 4; ++d) remark(d, kBlocks - 1 - d);
    for (int d = 0; d < 4; ++d)
      for (int k = 0; k < d; ++k) garbage(d, kBlocks - 1 - k);
    // A block the controller marked bad (one byte; the indicator's other byte is erased).
    garbage(1, 40);
    StartJob(BuildImage(im, 110), 2);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
    ImagePageInfo w = m_Host.ImageWindow(kBlockBytes);
    ASSERT_EQ(m_Alg->Program(w), 0u);
    EXPECT_EQ(Nand(1).BlockProgramCount(40), 0u);
    EXPECT_EQ(Nand(1).BlockProgramCount(kBlocks - 2), kPages);  // its re-mark block again
  }
  {
    SCOPED_TRACE("all fresh: the algorithm scans the marks itself");
    Destroy();
    Devices({{{}, {7}, {}, {}}});
    StartJob(BuildImage(im, 110), 2);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
    const std::vector<std::string> log = m_Host.EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Skt3 bad blocks= < 1> 7,"), log.end());
  }
  {
    SCOPED_TRACE("fresh and re-marked mixed: the re-marked sockets fail for re-programming");
    Destroy();
    Devices({});
    remark(2, kBlocks - 1);
    remark(3, kBlocks - 1);
    StartJob(BuildImage(im, 110), 2);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    const std::vector<std::string> log = m_Host.EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "BYTE 12 will to disable re-program ones\n"), log.end());
    bool op3 = false;
    for (const auto& r : m_Host.FailReports()) op3 = op3 || (r.op == 3 && r.dut_mask == 12);
    EXPECT_TRUE(op3);
    EXPECT_TRUE(m_Host.SocketFailed(1));
    EXPECT_TRUE(m_Host.SocketFailed(2));
    EXPECT_FALSE(m_Host.SocketFailed(3));
    EXPECT_FALSE(m_Host.SocketFailed(4));
  }
  {
    SCOPED_TRACE("neither: more unmarked top blocks than bad blocks allowed");
    Destroy();
    Devices({});
    for (int d = 0; d < 4; ++d) remark(d, kBlocks - 1);
    for (uint32_t k = 0; k <= kBlocks / 8; ++k) garbage(3, kBlocks - 1 - k);
    StartJob(BuildImage(im, 110), 2);
    m_Alg->PowerUp();
    const std::vector<std::string> log = m_Host.EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "BBMgr_MTK_JNP_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket 1\n"),
              log.end());
    EXPECT_TRUE(m_Host.SocketFailed(1));
    EXPECT_FALSE(m_Host.SocketFailed(2));
  }
  {
    SCOPED_TRACE("an inactive socket is left out of the judgement");
    Destroy();
    Devices({});
    for (int d = 0; d < 3; ++d) remark(d, kBlocks - 1);
    for (uint32_t k = 0; k <= kBlocks / 8; ++k) garbage(3, kBlocks - 1 - k);  // would fail if judged
    m_Host.SetPopulated(1, false);
    StartJob(BuildImage(im, 110), 2);
    ASSERT_EQ(m_Alg->PowerUp(), 0u);
    const std::vector<std::string> log = m_Host.EventLog();
    for (const std::string& l : log) EXPECT_EQ(l.find("BB_GetBadBlockInfo"), std::string::npos) << l;
    for (int s = 2; s <= 4; ++s) EXPECT_FALSE(m_Host.SocketFailed(s)) << s;
    ImagePageInfo w = m_Host.ImageWindow(kBlockBytes);
    ASSERT_EQ(m_Alg->Program(w), 0u);
    EXPECT_EQ(Nand(0).BlockProgramCount(kBlocks - 1), kPages);
    for (uint32_t b = 0; b < kBlocks; ++b) ASSERT_EQ(Nand(3).BlockProgramCount(b), 0u) << b;
  }
}

}  // namespace
