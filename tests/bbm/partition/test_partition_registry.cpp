// The partition schemes in the registry: each id with its display name, file name and class, built
// and initialised on this build's device through "Bad block handling type", destroyed with the
// pool and the host buffers empty.
#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "bbm/partition/BBMgr_InfinionMPF.h"
#include "bbm/partition/BBMgr_Marvell.h"
#include "bbm/partition/BBMgr_MarvellMPF.h"
#include "bbm/partition/BBMgr_Orvalle.h"
#include "bbm/partition/BBMgr_Orvalle_UBI.h"
#include "bbm/partition/BBMgr_QMPBRCMECC.h"
#include "bbm/partition/BBMgr_QMPwithSpecialBBM.h"
#include "bbm/partition/BBMgr_Qualcomm.h"
#include "bbm/partition/BBMgr_QualcommMPF.h"
#include "bbm/partition/BBMgr_QualcommMPF_21.h"
#include "bbm/partition/BBMgr_SkipMPF_MLC.h"
#include "bbm/partition/BBMgr_Skip_ECC_BL.h"
#include "bbm/partition/BBMgr_Skip_MPF_OMAP.h"
#include "bbm/partition/BBMgr_Skip_MixedECC.h"
#include "bbm/partition/BBMgr_TrivaneMPF.h"
#include "bbm/partition/BBMgr_TrivaneMPF_V2.h"
#include "bbm/partition/BBMgr_VS_R260_04.h"
#include "bbm/partition/BBMgr_ZentrikHDRMPF.h"
#include "bbm/partition/PartitionJob.h"
#include "bbm/test_bbm_fixture.h"

namespace {

using partition_test::Part;
using partition_test::QmpTable;

struct Entry {
  uint32_t id;
  const char* name;
  const char* file;
  std::type_index type;
};

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> e = {
      {0x6, "Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm", typeid(BBMgr_Qualcomm)},
      {0x1a, "Qualcomm Multiple Partition style", "..\\BBMgr_QualcommMPF", typeid(BBMgr_QualcommMPF)},
      {0xa7, "Trivane Multiple Partition V2.1", "..\\BBMgr_TrivaneMPF_V21", typeid(BBMgr_QualcommMPF)},
      {0x100, "Trivane Multiple Partition V3 Ulmara", "..\\BBMgr_TrivaneMPF_V3", typeid(BBMgr_QualcommMPF)},
      {0x69, "Marvell File System", "..\\BBMgr_Marvell", typeid(BBMgr_Marvell)},
      {0x88, "Infinion Multiple Partitions style", "..\\BBMgr_InfinionMPF", typeid(BBMgr_InfinionMPF)},
      {0x99, "Multiple Parition Skip for MLC", "..\\BBMgr_SkipMPF_MLC", typeid(BBMgr_SkipMPF_MLC)},
      {0x9a, "Zentrik Multiple Partition style", "..\\BBMgr_ZentrikHDRMPF", typeid(BBMgr_ZentrikHDRMPF)},
      {0xbe, "Trivane Multiple Partition style", "..\\BBMgr_TrivaneMPF", typeid(BBMgr_TrivaneMPF)},
      {0xd9, "Qualcomm Multiple Partition style", "..\\BBMgr_Skip_MPF_OMAP", typeid(BBMgr_Skip_MPF_OMAP)},
      {0xdb, "QMP with Special BB Mark", "..\\BBMgr_QMPwithSpecialBBM", typeid(BBMgr_QMP_spBBM)},
      {0xdd, "Trivane Multiple Partition V2 style", "..\\BBMgr_TrivaneMPF_V2", typeid(BBMgr_TrivaneMPF_V2)},
      {0xe7, "QMP with BRCM ECC", "..\\BBMgr_QMPBRCMECC", typeid(BBMgr_QMP_BRCM_ECC)},
      {0x103, "Skip with mixed ECC", "..\\BBMgr_Skip_MixedECC", typeid(BBMgr_Skip_MixedECC)},
      {0x105, "Skip ECC BL", "..\\BBMgr_Skip_ECC_BL", typeid(BBMgr_Skip_ECC_BL)},
      {0x109, "BBM_Orvalle", "..\\BBMgr_Orvalle", typeid(BBMgr_Orvalle)},
      {0x114, "BBM_Orvalle_UBI", "..\\BBMgr_Orvalle_UBI", typeid(BBMgr_Orvalle_UBI)},
      {0x11b, "Marvell Multiple Partition style", "..\\BBMgr_MarvellMPF", typeid(MarvellMPF)},
      {0x73, "Qualcomm Multiple Partition v2.1", "..\\BBMgr_QualcommMPF_21", typeid(BBMgr_QualcommMPF_21)},
      {0x10a, "QMP v2.1 Enhance", "..\\BBMgr_QualcommMPF_21_Enhance", typeid(BBMgr_QualcommMPF_21)},
      {0xb6, "Vastrel R260 0.4", "..\\BBMgr_VS_R260_04", typeid(BBMgr_VS_R260_04)},
  };
  return e;
}

class PartitionRegistry : public bbm_test::BbmTest {
 protected:
  void SetUp() override {
    BbmTest::SetUp();
    host.SetSectorCount(1024);
  }
  // The table of three partitions under the scheme's names; QMP v2.1 numbers them from 0.
  void SetTable(uint32_t id) {
    host.Clear();
    const std::vector<Part> parts = {{0, 9, 8}, {10, 99, 80}, {100, 1023, 900}};
    if (id == 0x73 || id == 0x10a || id == 0xb6) {
      host.SetValue("QMP Max Partitions", 3);
      host.SetValue("QMP Data Offset", 0);
      for (const auto& s : QmpTable(parts, "QMP Partition", 3, 0)) host.SetValue(s.first, s.second);
      return;
    }
    for (const char* prefix : {"QMP Partition", "IMP Partition", "MMP Partition"}) {
      for (const auto& s : QmpTable(parts, prefix, 256)) host.SetValue(s.first, s.second);
    }
  }
};

TEST_F(PartitionRegistry, EachIdIsListedSelectedInitialisedAndDestroyedOnThisDevice) {
  const std::vector<BadBlockMgr::BB_SCHEME_INFO> list = BadBlockMgr::ListBBSchemes();
  EXPECT_EQ(Entries().size(), 21u);
  for (const Entry& e : Entries()) {
    SCOPED_TRACE(e.name);
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& i) { return i.id == e.id; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->name, e.name);
    EXPECT_EQ(it->file, e.file);
    SetTable(e.id);
    host.ClearEventLog();
    host.SetValue("Bad block handling type", e.id);
    BadBlockMgr::BB_SCHEME_PARAMS p = bbm_test::BuildDevice(&host);
    BadBlockMgr* s = Keep(BadBlockMgr::Construct(&p, nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::type_index(typeid(*s)), e.type);
    EXPECT_EQ(host.EventLog(), std::vector<std::string>{std::string("Bad blocking scheme = ") + e.name});
    s->Initialize();
    s->NewDevicesNotify();
    s->ReportBadBlock(0x1, 5);
    EXPECT_FALSE(s->BadBlocksReadNotify());
    uint32_t phys[4];
    s->BlockNumTranslate(5, phys);
    // Vastrel maps its partition 0 one to one: the bad block has no replacement there.
    EXPECT_EQ(phys[0], e.id == 0xb6 ? partition_test::kUnmapped : 6u);
    EXPECT_EQ(phys[1], 5u);
    Destroy(s);
    EXPECT_EQ(PoolBlocks(), 0u);
    EXPECT_TRUE(host.CheckLeaks().empty());
  }
}

}  // namespace
