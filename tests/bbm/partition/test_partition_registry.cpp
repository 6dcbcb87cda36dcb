// The partition schemes in the registry: each id with its display name, file name and class, built
// on this build's device through "Bad block handling type" and initialised there with a small
// valid table of its own settings (or refused with its code and text), scanned and translated,
// destroyed with the pool and the host buffers empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "bbm/partition/BBMgr_GenericMPF.h"
#include "bbm/partition/BBMgr_InfinionMPF.h"
#include "bbm/partition/BBMgr_MTK_MTD_MP.h"
#include "bbm/partition/BBMgr_Marvell.h"
#include "bbm/partition/BBMgr_MarvellMPF.h"
#include "bbm/partition/BBMgr_NFC_ECC_Multiple_Parition.h"
#include "bbm/partition/BBMgr_NettaroMP.h"
#include "bbm/partition/BBMgr_Orvalle.h"
#include "bbm/partition/BBMgr_Orvalle_UBI.h"
#include "bbm/partition/BBMgr_QMPBRCMECC.h"
#include "bbm/partition/BBMgr_QMPwithSpecialBBM.h"
#include "bbm/partition/BBMgr_QX410_Broadcom.h"
#include "bbm/partition/BBMgr_Qualcomm.h"
#include "bbm/partition/BBMgr_QualcommMPF.h"
#include "bbm/partition/BBMgr_QualcommMPF_21.h"
#include "bbm/partition/BBMgr_SkipMPF.h"
#include "bbm/partition/BBMgr_SkipMPF_MLC.h"
#include "bbm/partition/BBMgr_SkipMPF_No_OMAP.h"
#include "bbm/partition/BBMgr_SkipMPF_OMAP.h"
#include "bbm/partition/BBMgr_SkipMPF_V21.h"
#include "bbm/partition/BBMgr_Skip_ECC_BL.h"
#include "bbm/partition/BBMgr_Skip_MPF_OMAP.h"
#include "bbm/partition/BBMgr_Skip_MixedECC.h"
#include "bbm/partition/BBMgr_Skip_Partition_Table.h"
#include "bbm/partition/BBMgr_Skip_Tirel.h"
#include "bbm/partition/BBMgr_TalveroSkipType.h"
#include "bbm/partition/BBMgr_TrivaneMPF.h"
#include "bbm/partition/BBMgr_TrivaneMPF_V2.h"
#include "bbm/partition/BBMgr_VS_R260_04.h"
#include "bbm/partition/BBMgr_XLoader_Skip.h"
#include "bbm/partition/BBMgr_ZentrikHDRMPF.h"
#include "bbm/partition/PartitionJob.h"
#include "bbm/test_bbm_fixture.h"

namespace {

using partition_test::kUnmapped;
using partition_test::Part;
using partition_test::QmpTable;
using partition_test::Settings;
using partition_test::operator+;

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

// ---- The generic base, SMP, the fixed layouts and the table writers ----

// This build's device: 1,024 blocks of 64 pages of 2,048 + 64 bytes.
constexpr uint32_t kBlockBytes = 64 * (2048 + 64);
constexpr uint32_t kBlockMainBytes = 64 * 2048;

// The partitions {0..9, 8 data}, {10..99, 80}, {100..1023, 900} as the SMP keys give them, in pages.
Settings SmpTable() {
  const std::vector<Part> blocks = {{0, 9, 8}, {10, 99, 80}, {100, 1023, 900}};
  Settings s = {{"SMP Partition Number", 3}};
  for (uint32_t j = 0; j < 3; ++j) {
    const std::string n = "SMP Partition " + std::to_string(j + 1);
    s.push_back({n + " Start", blocks[j].start * 64});
    s.push_back({n + " End", blocks[j].end * 64 + 63});
    s.push_back({n + " Length", blocks[j].length * 64});
  }
  return s;
}
const std::vector<Part> kQmpParts = {{0, 9, 8}, {10, 99, 80}, {100, 1023, 900}};
// Nine contiguous partitions, each with Start and End.
const std::vector<Part> kNine = {{0, 1, 1},   {2, 3, 1},    {4, 9, 4},    {10, 19, 8},    {20, 29, 8},
                                 {30, 39, 8}, {40, 59, 16}, {60, 79, 16}, {80, 1003, 900}};

struct LayoutEntry {
  uint32_t id;
  const char* name;
  const char* file;
  std::type_index type;
  Settings settings;
  // Initialised: where logical block 5 lands on DUT 0 (block 5 bad) and on DUT 1.
  std::array<uint32_t, 2> phys5;
  // Refused instead: Initialize raises 553 with this text.
  const char* refusal = nullptr;
};

const std::vector<LayoutEntry>& LayoutEntries() {
  static const std::vector<LayoutEntry> e = {
      {0x74,
       "Generic Multiple Partition",
       "..\\BBMgr_GenericMPF",
       typeid(BBMgr_GenericMPF),
       QmpTable(kQmpParts),
       {6, 5}},
      {0x72,
       "X-Loader Skip",
       "..\\BBMgr_X-Loader_Skip",
       typeid(BBMgr_XLoader_Skip),
       QmpTable(kQmpParts),
       {6, 5}},
      {0x81,
       "NFC MPF",
       "..\\BBMgr_NFC_ECC_Multiple_Partition",
       typeid(BBMgr_NFC_ECC_Multiple_Parition),
       QmpTable(kQmpParts),
       {6, 5}},
      {0x42,
       "Skip with Partition style",
       "..\\BBMgr_Skip_Partition",
       typeid(BBMgr_SkipMPF),
       SmpTable(),
       {6, 5}},
      {0x78,
       "Skip with Partition style",
       "..\\BBMgr_Skip_Partition_OMAP_boot",
       typeid(BBMgr_SkipMPF_OMAP),
       SmpTable(),
       {6, 5}},
      {0x95,
       "Skip with Partition style",
       "..\\BBMgr_Skip_Partition_NO_OMAP_boot",
       typeid(BBMgr_SkipMPF_No_OMAP),
       SmpTable(),
       {6, 5}},
      // The default special range (509..3708) lies in no partition's range: no pairs.
      {0xd7,
       "Skip with Partition V21 style",
       "..\\BBMgr_Skip_Partition_V21",
       typeid(BBMgr_SkipMPF_V21),
       SmpTable(),
       {6, 5}},
      {0x5d,
       "Nettaro MultiPartition",
       "..\\BBMgr_Nettaro_MultiPartition",
       typeid(BBMgr_NettaroMP),
       {{"NMP: BootCode Parition MaxBB", 2},
        {"NMP: Tokens Parition MaxBB", 3},
        {"NMP: Tokens Parition Physical Block starts", 20},
        {"NMP: OS Image Parition Physical Block starts", 100}},
       {6, 5}},
      // Logical 5 is the file system's second block; it starts at block 8.
      {0xcb,
       "Mixed style Multiple Partition",
       "..\\BBMgr_TalveroSkipType",
       typeid(BBMgr_TalveroSkipType),
       {{"Talvero FileSystem Partition Length", 900}},
       {9, 9}},
      {0xd5,
       "MTK_MTD_MP",
       "..\\BBMgr_MTK_MTD_MP",
       typeid(BBMgr_MTK_MTD_MP),
       {{"Partition 0 Physical Start", 0}, {"Partition 0 Data Size", 8 * kBlockMainBytes}},
       {6, 5}},
      // On 128 MiB remapped block r is physical r XOR 992: logical 5 lands on 997 on both DUTs,
      // and the bad physical 5 (remapped 997) lies in no partition.
      {0x56,
       "BroadCom XOR Remapping",
       "..\\BBMgr_QX410_Broadcom",
       typeid(BBMgr_QX410_Broadcom),
       QmpTable({{0, 9, 8}, {32, 41, 8}}),
       {5 ^ 992, 5 ^ 992}},
      {0xb7,
       "Skip in Partitions with Table",
       "..\\BBMgr_Skip_Partition_Table",
       typeid(BBMgr_Skip_Partition_Table),
       {},
       {},
       "Partition table layout is not supported: page below 4096 bytes or spare below 16 bytes per 512"},
      {0x10b, "Skip Tirel", "..\\BBMgr_Skip_Tirel", typeid(BBMgr_Skip_Tirel), QmpTable(kNine), {6, 5}},
  };
  return e;
}

TEST_F(PartitionRegistry, EachGenericSmpFixedLayoutAndWriterIdIsInitialisedOrRefusedOnThisDevice) {
  const std::vector<BadBlockMgr::BB_SCHEME_INFO> list = BadBlockMgr::ListBBSchemes();
  EXPECT_EQ(LayoutEntries().size(), 13u);
  for (const LayoutEntry& e : LayoutEntries()) {
    SCOPED_TRACE(e.file);
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& i) { return i.id == e.id; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->name, e.name);
    EXPECT_EQ(it->file, e.file);
    host.Clear();
    for (const auto& [name, value] : e.settings) host.SetValue(name, value);
    // The boot copies of 0x78 take image block 0 into the host work space.
    host.SetWorkSpaceSize(kBlockBytes);
    host.SetImage(std::vector<uint8_t>(kBlockBytes, 0x5A));
    host.ClearEventLog();
    host.SetValue("Bad block handling type", e.id);
    BadBlockMgr::BB_SCHEME_PARAMS p = bbm_test::BuildDevice(&host);
    BadBlockMgr* s = Keep(BadBlockMgr::Construct(&p, nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::type_index(typeid(*s)), e.type);
    EXPECT_EQ(host.EventLog(), std::vector<std::string>{std::string("Bad blocking scheme = ") + e.name});
    if (e.refusal != nullptr) {
      const sim::HostError err = bbm_test::Raised([&] { s->Initialize(); });
      EXPECT_EQ(err.code, 553u);
      EXPECT_EQ(err.text, e.refusal);
    } else {
      s->Initialize();
      s->NewDevicesNotify();
      s->ReportBadBlock(0x1, 5);
      EXPECT_FALSE(s->BadBlocksReadNotify());
      EXPECT_TRUE(host.FailReports().empty());
      uint32_t phys[4];
      s->BlockNumTranslate(5, phys);
      EXPECT_EQ(phys[0], e.phys5[0]);
      EXPECT_EQ(phys[1], e.phys5[1]);
    }
    Destroy(s);
    EXPECT_EQ(PoolBlocks(), 0u);
    EXPECT_TRUE(host.CheckLeaks().empty());
  }
}

}  // namespace
