// The scheme registry: what registered at start-up, the listing, selection by setting, the
// registry's refusals, the table limit, lookups for composite schemes, and building every
// registered scheme on this build's device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "bbm/BBMgr_None.h"
#include "bbm/BBMgr_None_IgnoreBB.h"
#include "bbm/BBMgr_Skip.h"
#include "test_bbm_fixture.h"

namespace bbm_test {
namespace {

// Every scheme id this build registers.
// Each family keeps its own line (a family adds its ids there, ending with a comma).
const std::set<uint32_t> kExpectedIds = {
    // the framework's and the identity schemes
    0x0, 0x1, 0xb5, 0x111, 0x116,
    // the plain skip schemes
    0x3c, 0x58, 0x5e, 0x62, 0x6b, 0x17, 0x8a, 0xb0, 0xba, 0x96, 0x8b, 0x92, 0xc0, 0xd1, 0xfb, 0xfe, 0xe4,
    // the skip schemes with an info or map page
    0x35, 0x48, 0x27, 0xf7, 0xee, 0xf2,
    // the boot-area, zoned and read-back schemes
    0x7f, 0xa9, 0x15, 0x36, 0x8c,
    // partition tables: the partition base, the QMP map, its family, QMP v2.1
    0x6, 0x1a, 0xa7, 0x100, 0x73, 0x10a, 0xb6, 0x69, 0x88, 0x99, 0x9a, 0xbe, 0xd9, 0xdb, 0xdd, 0xe7, 0x103, 0x109,
    0x114, 0x11b, 0x105,
    // partition tables: the generic base, SMP, fixed layouts, table writers
    0x74, 0x72, 0x81, 0x42, 0x78, 0x95, 0xd7, 0x5d, 0xcb, 0xd5, 0x56, 0xb7, 0x10b,

    // reserved areas: the GBBM/XSR family
    0x70, 0x5f, 0x4d, 0xac, 0x21, 0x1c, 0x106,
    // reserved areas: relocation tables
    0x6c, 0xc9, 0xe6, 0xe9, 0xf8, 0xe1, 0xde, 0x113, 0x118, 0x115, 0xc1, 0xda, 0x94,
    // reserved areas: remap tables
    0x0b, 0x10, 0xae, 0x41, 0x33,
    // on-flash tables: Linux-style tables, i.MX codes, MPF NFC tables
    0xdc, 0xea, 0xfc, 0x101, 0x11c, 0xad, 0x10e, 0xa0, 0x4b, 0xb8, 0x119,

    // on-flash tables: mixed style, two-copy tables, MBBS, boot structures
    0x9c, 0x110, 0xf4, 0xe3, 0xed, 0x75, 0xf9, 0xf3,
    0x98, 0xf0,
    0x86, 0x54, 0xb1, 0xc5,

    // file-system layouts: MTK FDM, V310, PocketMory, HCC EFFS
    0x63, 0x9d, 0xb9, 0xb2, 0xe8, 0x6f, 0xa6,
    // file-system layouts: FlashFX, composites, HiFFS, EFS, UBI, Drumelle
    0x4c, 0xd2, 0xd4, 0x8e, 0x8d, 0xce, 0xd0, 0x107, 0xec, 0x117,

    0x9, 0x38, 0x2b, 0xfa, 0x11a, 0xa3, 0xd6, 0x76,
};

// Test schemes registered by the tests themselves (and taken out again).
class TwinScheme : public BBMgr_Skip {
 public:
  using BBMgr_Skip::BBMgr_Skip;
};
BadBlockMgr* TwinCtor(BadBlockMgr::BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<TwinScheme>(p);
}

bool TwinA(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  return BBSchemeAnswer(q, out, "Twin", "..\\TwinA", 0x7001, &TwinCtor);
}
bool TwinB(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  return BBSchemeAnswer(q, out, "Twin", "..\\TwinB", 0x7002, &BBMgr_None::Construct);
}
// Answers its id but no name.
bool Nameless(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  if (q == BadBlockMgr::BB_QUERY_NAME) return false;
  return BBSchemeAnswer(q, out, "Nameless", "..\\Nameless", 0x7003, &BBMgr_Skip::Construct);
}
// Answers a null name.
bool NullName(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  return BBSchemeAnswer(q, out, nullptr, "..\\NullName", 0x7004, &BBMgr_Skip::Construct);
}
// Answers everything but has no constructor.
bool NoCtor(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  return BBSchemeAnswer(q, out, "No constructor", "..\\NoCtor", 0x7005, nullptr);
}
// Refuses the constructor query.
bool CtorRefused(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  if (q == BadBlockMgr::BB_QUERY_CTOR) return false;
  return BBSchemeAnswer(q, out, "Ctor refused", "..\\CtorRefused", 0x7006, &BBMgr_Skip::Construct);
}
bool Filler(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
  return BBSchemeAnswer(q, out, "Filler", "..\\Filler", 0x7FFF, &BBMgr_Skip::Construct);
}

class RegistryTest : public BbmTest {
 protected:
  void SetUp() override {
    BbmTest::SetUp();
    m_builtin = iNumBBQEntries;
  }
  void TearDown() override {
    BbmTest::TearDown();
    BadBlockMgr::RegistryResetForTests(m_builtin);
  }
  BadBlockMgr* Select(uint32_t id, const char* sf_name = nullptr) {
    host.SetValue(sf_name != nullptr ? sf_name : "Bad block handling type", id);
    BB_SCHEME_PARAMS p = BuildDevice(&host);
    return Keep(BadBlockMgr::Construct(&p, sf_name));
  }
  sim::HostError Refused(uint32_t id, const char* sf_name = nullptr) {
    return Raised([&] { Select(id, sf_name); });
  }

  int m_builtin = 0;
};

TEST_F(RegistryTest, RegisteredIdsAreExactlyTheExpectedSetAndUnique) {
  std::vector<BadBlockMgr::BB_SCHEME_INFO> list = BadBlockMgr::ListBBSchemes();
  ASSERT_EQ(list.size(), static_cast<size_t>(iNumBBQEntries));
  std::set<uint32_t> ids;
  for (const auto& e : list) {
    EXPECT_TRUE(e.valid);
    EXPECT_TRUE(ids.insert(e.id).second) << "id 0x" << std::hex << e.id << " registered twice";
  }
  EXPECT_EQ(ids, kExpectedIds);
}

TEST_F(RegistryTest, ListingForTheHostTool) {
  struct Want {
    uint32_t id;
    const char* name;
    const char* file;
  } want[] = {
      {0x0, "None", "..\\BBMgr_None"},
      {0x1, "Skip Bad Blocks", "..\\BBMgr_Skip"},
      {0x111, "None_IgnoreBB", "..\\BBMgr_None_IgnoreBB"},
      {0xb5, "Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage"},
      {0x116, "Skip With 3 ByteECC", "..\\BBMgr_Skip_With_3ByteECC"},
  };
  std::vector<BadBlockMgr::BB_SCHEME_INFO> list = BadBlockMgr::ListBBSchemes();
  for (const Want& w : want) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == w.id; });
    ASSERT_NE(it, list.end()) << w.name;
    EXPECT_EQ(it->name, w.name);
    EXPECT_EQ(it->file, w.file);
  }
}

TEST_F(RegistryTest, DebugListingHasOneLinePerEntry) {
  ASSERT_GT(BadBlockMgr::AddBBScheme(&Nameless), 0);
  rt.ClearDebugText();
  EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), iNumBBQEntries);
  const std::string text = rt.DebugText();
  EXPECT_EQ(text.rfind("Registered Bad Blocking schemes are:\n", 0), 0u);
  // Name in 30 columns, id in two hexadecimal columns, file name in 20 columns.
  EXPECT_NE(text.find("    Skip Bad Blocks" + std::string(15, ' ') + "\tID=0x 1  FileName=..\\BBMgr_Skip" +
                      std::string(7, ' ') + "\n"),
            std::string::npos);
  EXPECT_NE(text.find("    None" + std::string(26, ' ') + "\tID=0x 0  FileName=..\\BBMgr_None" +
                      std::string(7, ' ') + "\n"),
            std::string::npos);
  EXPECT_NE(text.find("    Skip With 3 ByteECC" + std::string(11, ' ') +
                      "\tID=0x116  FileName=..\\BBMgr_Skip_With_3ByteECC\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("Error querying BadBlocking Scheme\n"));
  EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\n')), 1 + iNumBBQEntries);
}

TEST_F(RegistryTest, LongListingIsPrintedWhole) {
  // Enough entries that the listing is printed in several parts; together they are the listing.
  const int target = m_builtin + 40;
  ASSERT_LE(target, BadBlockMgr::kMaxBBSchemes);
  while (iNumBBQEntries < target) BadBlockMgr::AddBBScheme(&Filler);
  rt.ClearDebugText();
  BadBlockMgr::GetAllBBSchemes();
  const std::string text = rt.DebugText();
  const std::string filler =
      "    Filler" + std::string(24, ' ') + "\tID=0x7FFF  FileName=..\\Filler" + std::string(11, ' ') + "\n";
  size_t n = 0;
  for (size_t at = text.find(filler); at != std::string::npos; at = text.find(filler, at + 1)) ++n;
  EXPECT_EQ(n, static_cast<size_t>(target - m_builtin));
}

TEST_F(RegistryTest, SelectionBuildsTheSchemeAndLogsItsName) {
  struct Case {
    uint32_t id;
    const char* name;
    const std::type_info& type;
  } cases[] = {
      {0x0, "None", typeid(BBMgr_None)},
      {0x1, "Skip Bad Blocks", typeid(BBMgr_Skip)},
      {0x111, "None_IgnoreBB", typeid(BBMgr_None_IgnoreBB)},
      // The two aliases build a plain skip scheme.
      {0xb5, "Skip with Atmel BBM Largepage", typeid(BBMgr_Skip)},
      {0x116, "Skip With 3 ByteECC", typeid(BBMgr_Skip)},
  };
  for (const Case& c : cases) {
    host.ClearEventLog();
    BadBlockMgr* s = Select(c.id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(typeid(*s), c.type) << c.name;
    EXPECT_EQ(host.EventLog(), std::vector<std::string>{std::string("Bad blocking scheme = ") + c.name});
    EXPECT_EQ(s->m_flashapi_p, &host);
    EXPECT_EQ(s->m_dev_blocks, 1024u);
    Destroy(s);
  }
}

TEST_F(RegistryTest, SelectorRefusals) {
  BadBlockMgr::AddBBScheme(&Nameless);
  BadBlockMgr::AddBBScheme(&NullName);
  BadBlockMgr::AddBBScheme(&NoCtor);
  BadBlockMgr::AddBBScheme(&CtorRefused);
  struct Case {
    uint32_t id;
    const char* text;
  } cases[] = {
      {7, "Unsupported Bad block handling type ID=0x 7"},
      {0x12345, "Unsupported Bad block handling type ID=0x12345"},
      {0x7003, "Error querying BadBlocking Scheme"},
      {0x7004, "Error querying BadBlocking Scheme"},
      {0x7005, "Error constructing BadBlocking Scheme"},
      {0x7006, "Error constructing BadBlocking Scheme"},
  };
  for (const Case& c : cases) {
    sim::HostError e = Refused(c.id);
    EXPECT_EQ(e.code, 553u) << c.id;
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.file, "..\\BadBlockMgr");
  }
  EXPECT_EQ(PoolBlocks(), 0u);

  // No selector at all.
  host.Remove("Bad block handling type");
  BB_SCHEME_PARAMS p = BuildDevice(&host);
  sim::HostError e = Raised([&] { BadBlockMgr::Construct(&p, nullptr); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_EQ(e.text, "Missing parameter: Bad block handling type");
}

TEST_F(RegistryTest, SelectorNamedByTheDeviceDescriptionDecides) {
  host.SetValue("Bad block handling type", 0x0);
  BadBlockMgr* s = Select(0x1, "Device BB selector");
  EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
  Destroy(s);
  sim::HostError e = Refused(7, "Device BB selector");
  EXPECT_EQ(e.text, "Unsupported Device BB selector ID=0x 7");
  host.Remove("Device BB selector");
  BB_SCHEME_PARAMS p = BuildDevice(&host);
  e = Raised([&] { BadBlockMgr::Construct(&p, "Device BB selector"); });
  EXPECT_EQ(e.text, "Missing parameter: Device BB selector");
}

TEST_F(RegistryTest, SameDisplayNameWithDistinctIdsIsListedAndSelectableTwice) {
  BadBlockMgr::AddBBScheme(&TwinA);
  BadBlockMgr::AddBBScheme(&TwinB);
  std::vector<BadBlockMgr::BB_SCHEME_INFO> list = BadBlockMgr::ListBBSchemes();
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& e) { return e.name == "Twin"; }), 2);
  BadBlockMgr* a = Select(0x7001);
  EXPECT_EQ(typeid(*a), typeid(TwinScheme));
  Destroy(a);
  BadBlockMgr* b = Select(0x7002);
  EXPECT_EQ(typeid(*b), typeid(BBMgr_None));
  Destroy(b);
}

TEST_F(RegistryTest, TableHoldsAtMost256Entries) {
  int last = 0;
  while (iNumBBQEntries < BadBlockMgr::kMaxBBSchemes) last = BadBlockMgr::AddBBScheme(&Filler);
  EXPECT_EQ(last, 256);
  rt.ClearDebugText();
  EXPECT_EQ(BadBlockMgr::AddBBScheme(&TwinA), -1);
  EXPECT_EQ(iNumBBQEntries, 256);
  EXPECT_EQ(rt.DebugText(), "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
  // The refused scheme cannot be selected.
  EXPECT_EQ(Refused(0x7001).text, "Unsupported Bad block handling type ID=0x7001");
}

TEST_F(RegistryTest, QueriesAnswerFourQuestionsOnly) {
  for (int i = 0; i < iNumBBQEntries; ++i) {
    void* out = &out;
    EXPECT_FALSE(BBQ_Ptrs[i](static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &out));
    EXPECT_EQ(out, &out);
    for (auto q : {BadBlockMgr::BB_QUERY_NAME, BadBlockMgr::BB_QUERY_ID, BadBlockMgr::BB_QUERY_FILE,
                   BadBlockMgr::BB_QUERY_CTOR}) {
      EXPECT_TRUE(BBQ_Ptrs[i](q, &out));
    }
  }
}

TEST_F(RegistryTest, NestedLookupForCompositeSchemes) {
  BadBlockMgr::AddBBScheme(&NoCtor);
  BadBlockMgr::AddBBScheme(&Nameless);
  BadBlockMgr::AddBBScheme(&CtorRefused);
  BadBlockMgr::BBQueryFn q = &Filler;
  EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(7, &q));
  EXPECT_EQ(q, nullptr);
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x1, &q));
  const char* name = "old";
  ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
  EXPECT_STREQ(name, "Skip Bad Blocks");

  // An inner scheme for part of the device.
  BB_SCHEME_PARAMS inner = BuildDevice(&host);
  inner.dev_blocks = 100;
  BadBlockMgr* s = nullptr;
  ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &inner, &s));
  Keep(s);
  EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
  EXPECT_EQ(s->m_dev_blocks, 100u);
  Destroy(s);

  BadBlockMgr::BBQueryFn none = nullptr;
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x7005, &none));
  BadBlockMgr* untouched = reinterpret_cast<BadBlockMgr*>(&none);
  EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(none, &inner, &untouched));
  EXPECT_EQ(untouched, reinterpret_cast<BadBlockMgr*>(&none));
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x7006, &none));
  EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(none, &inner, &untouched));
  ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(0x7003, &none));
  name = "old";
  EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(none, &name));
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(PoolBlocks(), 0u);
}

// Schemes whose construction refuses this build's device: the id, the code and the text.
struct Refusal {
  uint32_t id;
  uint32_t code;
  const char* text;
};
const Refusal kRefusedOnThisDevice[] = {
    // No boot area for 1,024 main words and 64 pages per block.
    {0x7f, 40, "Device with these parameters is not found in table"},
    {0xa9, 40, "Device with these parameters is not found in table"},
    // Two-copy tables: 2,048 + 64-byte x8 pages only.
    {0x110, 553, "Not supported NAND GEOMETRY "},
    {0xf4, 553, "Not supported NAND GEOMETRY "},
    {0xe3, 553, "Not supported NAND GEOMETRY "},
};

TEST_F(RegistryTest, EveryRegisteredSchemeIsBuiltAndDestroyedOnThisDevice) {
  for (const auto& e : BadBlockMgr::ListBBSchemes()) {
    host.ClearEventLog();
    const Refusal* refusal = nullptr;
    for (const Refusal& r : kRefusedOnThisDevice) refusal = r.id == e.id ? &r : refusal;
    if (refusal != nullptr) {
      sim::HostError err = Refused(e.id);
      EXPECT_EQ(err.code, refusal->code) << e.name;
      EXPECT_EQ(err.text, refusal->text) << e.name;
      EXPECT_EQ(PoolBlocks(), 0u) << e.name;
      EXPECT_TRUE(host.CheckLeaks().empty()) << e.name;
      continue;
    }
    BadBlockMgr* s = Select(e.id);
    ASSERT_NE(s, nullptr) << e.name;
    EXPECT_EQ(host.EventLog(), std::vector<std::string>{"Bad blocking scheme = " + e.name});
    Destroy(s);
    EXPECT_EQ(PoolBlocks(), 0u) << e.name;
    EXPECT_TRUE(host.CheckLeaks().empty()) << e.name;
  }
}

}  // namespace
}  // namespace bbm_test
