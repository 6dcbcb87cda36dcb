// A composite scheme in a real job: it builds two registered schemes by id through the registry,
// in the pool, when it is initialised, hands each its part of the device and forwards the
// algorithm's calls by block range; the devices hold the image around each part's bad blocks, and
// destroying the algorithm gives every pool block back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "hwapi/BufPool.h"
#include "stdnand/StdNandFixture.h"

namespace {

using BadLists = std::array<std::vector<uint32_t>, 4>;
using Geometry = stdnand_test::JobGeometry;

constexpr uint32_t kCompositeId = 0x7E58;
constexpr int kFrontId = 0x1;    // "Skip Bad Blocks"
constexpr int kBackId = 0xb5;    // "Skip with Atmel BBM Largepage", the same walk under another id
constexpr uint32_t kSplit = 16;  // first device block of the back part

// The front scheme handles device blocks [0, kSplit), the back scheme the rest as its blocks
// 0, 1, ...; logical blocks go to the front scheme first.
class SplitScheme final : public BadBlockMgr {
 public:
  using BadBlockMgr::BadBlockMgr;
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeNew<SplitScheme>(p); }

  ~SplitScheme() override {
    // Pool blocks go back newest first.
    if (m_back_p != nullptr) m_back_p->DeleteObj();
    if (m_front_p != nullptr) m_front_p->DeleteObj();
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_front_p == nullptr) m_front_p = Build(kFrontId, kSplit, kSplit);
    if (m_back_p == nullptr) m_back_p = Build(kBackId, m_dev_blocks - kSplit, m_img_blocks - kSplit);
    for (BadBlockMgr* s : {m_front_p, m_back_p}) {
      s->Initialize();
      s->NewImageDataNotify();
    }
  }

  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override {
    const uint32_t front = m_front_p->NumBlocksProgGet();
    if (logical < front) {
      m_front_p->BlockNumTranslate(logical, phys);
      return;
    }
    m_back_p->BlockNumTranslate(logical - front, phys);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) phys[i] += kSplit;
  }
  uint32_t NumBlocksProgGet() override {
    return m_front_p->NumBlocksProgGet() + m_back_p->NumBlocksProgGet();
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  int ReportBadBlock(uint16_t mask, uint32_t blk) override {
    BadBlockMgr::ReportBadBlock(mask, blk);
    return blk < kSplit ? m_front_p->ReportBadBlock(mask, blk) : m_back_p->ReportBadBlock(mask, blk - kSplit);
  }
  void NewDevicesNotify() override {
    BadBlockMgr::NewDevicesNotify();
    m_front_p->NewDevicesNotify();
    m_back_p->NewDevicesNotify();
  }
  bool BadBlocksReadNotify() override {
    const bool stop = m_front_p->BadBlocksReadNotify();
    return m_back_p->BadBlocksReadNotify() || stop;
  }

  BadBlockMgr* m_front_p = nullptr;
  BadBlockMgr* m_back_p = nullptr;

 private:
  // A registered scheme for `dev` device blocks and `img` image blocks, with this scheme's
  // geometry and host.
  BadBlockMgr* Build(int id, uint32_t dev, uint32_t img) {
    BBQueryFn query = nullptr;
    const char* name = nullptr;
    BadBlockMgr* s = nullptr;
    BB_SCHEME_PARAMS p{dev,
                       img,
                       m_pages_per_blk,
                       m_blk_bad_max,
                       m_page_size,
                       m_spare_size,
                       m_flashapi_p,
                       static_cast<uint8_t>(m_data_width),
                       0,
                       0,
                       0,
                       0,
                       0};
    if (!GetBBSchemeCallBack(id, &query) || !BBSchemeGetName(query, &name))
      Raise(EXC_PARAMETER, __LINE__, "..\\SplitScheme", "Error, BBM not contructed");
    m_flashapi_p->EvtLogPost((std::string("Bad blocking scheme = ") + name).c_str());
    if (!BBSchemeContruct(query, &p, &s) || s == nullptr)
      Raise(EXC_PARAMETER, __LINE__, "..\\SplitScheme", "Error, BBM not contructed");
    return s;
  }
};

bool QuerySplit(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {
  return BBSchemeAnswer(query, out, "Split test scheme", "..\\SplitScheme", kCompositeId,
                        &SplitScheme::Construct);
}

// The (l+1)-th block in [first, end) that is not in `bad`.
uint32_t NthGoodIn(const std::vector<uint32_t>& bad, uint32_t first, uint32_t end, uint32_t l) {
  uint32_t good = 0;
  for (uint32_t b = first; b < end; ++b) {
    if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
    if (good++ == l) return b;
  }
  return 0xFFFFFFFF;
}

class CompositeJob : public stdnand_test::StdNandSchemeTest {
 protected:
  CompositeJob() : StdNandSchemeTest(&QuerySplit) {}
};

TEST_F(CompositeJob, InnerSchemesBuiltByIdPlaceTheirPartsAndLeaveThePoolEmpty) {
  // 64 blocks, at most 8 bad per part: the front part places 8 logical blocks, the back 40.
  const Geometry g{64, 4, 64, 8, 16};
  const BadLists bad = {{{3, 20}, {}, {5, 6, 40}, {15, 63}}};
  for (uint32_t i = 0; i < 4; ++i) PutDevice(i, stdnand_test::JobDevice(g), bad[i]);
  constexpr uint32_t kLogical = 8 + 40;
  const std::vector<uint8_t> image = stdnand_test::AsymmetricImage(
      static_cast<size_t>(kLogical) * g.BlockBytes(), g.PageBytes(), g.main * 2, 0x5EED, 16);
  m_Host.SetValue("Bad block handling type", kCompositeId);
  m_Host.SetImage(image);
  const uint32_t poolBefore = LM_Phapi::Pool().LiveBlocks();
  StdNand& a = Start(TestDeviceDescription::Small(g.blocks, g.pages, g.main, g.spare, 16));
  // The algorithm, its bus layer, the composite and its two inner schemes.
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), poolBefore + 5);

  ASSERT_EQ(a.PowerUp(), 0u);
  ImagePageInfo w = m_Host.ImageWindow(g.BlockBytes());
  ASSERT_EQ(a.Program(w), 0u);
  w = m_Host.ImageWindow(g.BlockBytes());
  ASSERT_EQ(a.Verify(w), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());

  for (uint32_t d = 0; d < 4; ++d) {
    for (uint32_t l = 0; l < kLogical; ++l) {
      const uint32_t p = l < 8 ? NthGoodIn(bad[d], 0, kSplit, l) : NthGoodIn(bad[d], kSplit, g.blocks, l - 8);
      ASSERT_NE(p, 0xFFFFFFFFu);
      for (uint32_t page = 0; page < g.pages; ++page) {
        const size_t at = (static_cast<size_t>(l) * g.pages + page) * g.PageBytes();
        ASSERT_EQ(Nand(d).PageBytes(p, page),
                  std::vector<uint8_t>(image.begin() + static_cast<long>(at),
                                       image.begin() + static_cast<long>(at + g.PageBytes())))
            << "DUT " << d << " logical " << l << " block " << p << " page " << page;
      }
    }
  }
  ASSERT_EQ(a.PowerDown(), 0u);
  Destroy();
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), poolBefore);
}

}  // namespace
