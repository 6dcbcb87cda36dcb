// The six skip schemes with an info or map page on this build's device, selected by their ids as
// the algorithm selects them: built, initialised, given a scan with the allowed bad blocks on
// every socket, every programmed block translated inside the device without two logical blocks
// sharing a physical one, and destroyed with the pool and the host's buffers back to empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "bbm/BBMgr_MODE4.h"
#include "bbm/BBMgr_MODE5.h"
#include "bbm/BBMgr_MTK_Android_NAND_6516.h"
#include "bbm/BBMgr_Skip_BBT.h"
#include "bbm/BBMgr_Skip_Nettaro.h"
#include "bbm/BBMgr_Skip_With_ReedSolomonECC.h"
#include "test_skip_info.h"

namespace bbm_test {
namespace {

using namespace skip_info;

struct Scheme {
  uint32_t id;
  const char* name;
  const char* file;
  const std::type_info& type;
  uint32_t prog_blocks;  // on this build's device
};

const Scheme kSchemes[] = {
    {0x35, "Marlowin Mode4 style", "..\\BBMgr_MODE4", typeid(BBMgr_MODE4), 1004},
    {0x48, "Marlowin Mode5 style", "..\\BBMgr_MODE5", typeid(BBMgr_MODE5), 1004},
    {0x27, "Skip Nettaro", "..\\BBMgr_Skip_Nettaro", typeid(BBMgr_Skip_Nettaro), 1004},
    {0xf7, "Skip BBT", "..\\BBMgr_Skip_BBT", typeid(BBMgr_Skip_BBT), 1004},
    {0xee, "MTK Android Nand Writer 6516", "..\\BBMgr_MTK_Android_NAND_6516", typeid(BBMgr_MTK6516), 1004},
    {0xf2, "Skip With ReedSolomonECC", "..\\BBMgr_Skip_With_ReedSolomonECC",
     typeid(BBMgr_Skip_With_ReedSolomonECC), 1004},
};

class InfoSchemesOnTheBuildDevice : public SkipInfoTest {};

TEST_F(InfoSchemesOnTheBuildDevice, SelectedInitialisedScannedAndDestroyed) {
  const std::vector<BadBlockMgr::BB_SCHEME_INFO> list = BadBlockMgr::ListBBSchemes();
  // The worst case on every socket: 20 bad blocks, low, spread and at the top of the device.
  BadLists bad;
  for (uint32_t b = 4; b < 24; ++b) bad[0].push_back(b);
  for (uint32_t b = 0; b < 20; ++b) bad[1].push_back(37 + 49 * b);
  for (uint32_t b = 0; b < 20; ++b) bad[2].push_back(1004 + b);
  for (const Scheme& sc : kSchemes) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == sc.id; });
    ASSERT_NE(it, list.end()) << sc.name;
    EXPECT_EQ(it->name, sc.name);
    EXPECT_EQ(it->file, sc.file);

    host.ClearEventLog();
    host.SetValue("Bad block handling type", sc.id);
    BB_SCHEME_PARAMS p = BuildDevice(&host);
    BadBlockMgr* s = Keep(BadBlockMgr::Construct(&p, nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(typeid(*s), sc.type);
    EXPECT_EQ(host.EventLog(), std::vector<std::string>{std::string("Bad blocking scheme = ") + sc.name});
    s->Initialize();
    EXPECT_FALSE(Scan(s, bad)) << sc.name;
    EXPECT_EQ(host.FailReports().size(), 0u) << sc.name;
    ASSERT_EQ(s->NumBlocksProgGet(), sc.prog_blocks) << sc.name;
    for (int d = 0; d < 4; ++d) {
      std::set<uint32_t> used;
      for (uint32_t l = 0; l < sc.prog_blocks; ++l) {
        const uint32_t b = Translate(s, l)[d];
        EXPECT_LT(b, 1024u);
        used.insert(b);
        // Only the re-mark block may lie on a bad block (block 1023 is bad on DUT 2).
        const bool remark = sc.id == 0xee && l == sc.prog_blocks - 1;
        EXPECT_TRUE(remark ? b == 1023 : std::count(bad[d].begin(), bad[d].end(), b) == 0)
            << sc.name << " DUT " << d << " L " << l;
      }
      EXPECT_EQ(used.size(), sc.prog_blocks) << sc.name << " DUT " << d;
    }
    Destroy(s);
    EXPECT_EQ(PoolBlocks(), 0u) << sc.name;
    EXPECT_TRUE(host.CheckLeaks().empty()) << sc.name;
  }
}

}  // namespace
}  // namespace bbm_test
