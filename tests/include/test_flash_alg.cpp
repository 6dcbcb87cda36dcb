// The algorithm interface classes: the refusing defaults, capability query, host registration,
// register-address fetch, supplies, the combined object's layout and destruction.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "hwapi/BufPool.h"
#include "hwapi/LM_Phapi.h"
#include "include/FlashAlg.h"
#include "include/FlashAlg64.h"
#include "include/MemBus.h"
#include "include/PhapiTestBoard.h"
#include "platform/ose/ose.h"
#include "sim/host/SimHost.h"

namespace {

using testing_support::BusAttachment;
using testing_support::MemBus;
using testing_support::PhapiTestBoard;

// Value-initialises the record first, so every field not set here is zero. Other tests depend on
// these numbers: GetNumSectors must answer 1024, and the supply test expects 180, 800 and 170 for
// supplies 1, 2 and 3.
DEVPARMS TestParms() {
  DEVPARMS p{};
  p.dev_num = 650;
  p.sector_cnt = 1024;
  p.supply1 = 180;
  p.supply2 = 800;
  p.supply3 = 170;
  return p;
}

// Lines of a source file of the module, by its path from the repository top.
std::vector<std::string> SourceLines(const std::string& rel) {
  // The three parent_path calls strip the file name, then include, then tests. Moving this file to
  // another depth would therefore point SourceLines at the wrong directory. A header that cannot
  // be opened is not reported here; the result then holds only the empty entry at index 0.
  std::filesystem::path top = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  std::ifstream in(top / rel);
  std::vector<std::string> lines{""};  // line numbers start at 1
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Adds read access to the host pointer and the address table and overrides nothing, so the tests
// see the root class's own behaviour. The inherited constructors allow both the two-argument form
// and the one that names the algorithm and host types.
class ExposedQV : public QVAlgorithm {
 public:
  using QVAlgorithm::QVAlgorithm;
  const plat::BusAddr* HostAddr() const { return m_HostAddr; }
  ProgAPI* Host() const { return m_ProgAPI_p; }
};

// A flash algorithm keeps the host in a second, flash-typed pointer besides the root's; this
// accessor lets a test check that ProgApiPtrSet fills it as well.
class ExposedFlash : public FlashAlg {
 public:
  using FlashAlg::FlashAlg;
  FlashProgAPI* FlashHost() const { return m_FlashProgAPI_p; }
};

// Supplies the device records for the algorithms built in each test. The algorithms keep the
// addresses of these members and not copies, as the constructor test checks. The inherited SetUp
// wires the host's table, but an algorithm has no host until a test calls ProgApiPtrSet.
class AlgInterfaceTest : public testing_support::PhapiTest {
 protected:
  DEVPARMS parms = TestParms();
  DEVPINS pins{};
  // The tests compare only the address of this record; the sector count they expect comes from the
  // parameters.
  DEVSECTORS sects{0x00000000, 0x000107FF, 0x041EF800, 0x041FFFFF};
};

// ---- Defaults that refuse with error 33 ----

struct DefaultCase {
  // Searched for as plain text in the reported header line, so spacing and parameter types must
  // match the header exactly.
  const char* signature;  // as written in the header
  // The path without its extension, which is the form the error carries; the tests add ".h" to
  // open the header.
  const char* file;
  // Receives both objects and uses one of them. The call has to end in an exception, because a
  // normal return counts as a failure.
  std::function<void(FlashAlg& flash, FlashAlg64& combo)> call;
};

// Argument for the image-paging rows. It lives at namespace scope because the lambdas in the table
// capture nothing.
ImagePageInfo g_info;

// The table is a function-local static, so it is built on first use and is ready when the suite is
// instantiated during static initialisation. A cast in a row picks the interface the call goes
// through, not the body that runs: PowerUp called on the combined object as a FlashAlg must still
// report include/FlashAlg64, while the parameterless Program must report include/FlashAlg.
const std::vector<DefaultCase>& DefaultCases() {
  static const std::vector<DefaultCase> cases = {
      // The flash defaults, on a FlashAlg itself.
      {"PowerUp()", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.PowerUp(); }},
      {"PowerDown()", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.PowerDown(); }},
      {"IDCheck()", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.IDCheck(); }},
      {"BlankCheck()", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.BlankCheck(); }},
      {"Erase()", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.Erase(); }},
      {"Program()", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.Program(); }},
      {"Protect()", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.Protect(); }},
      {"Verify()", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.Verify(); }},
      {"Read()", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.Read(); }},
      {"Function1(void*, int)", "include/FlashAlg",
       [](FlashAlg& f, FlashAlg64&) { f.Function1(nullptr, 0); }},
      {"Function2(void*, int)", "include/FlashAlg",
       [](FlashAlg& f, FlashAlg64&) { f.Function2(nullptr, 0); }},
      {"Function3(void*, int)", "include/FlashAlg",
       [](FlashAlg& f, FlashAlg64&) { f.Function3(nullptr, 0); }},
      {"Op1(void*, int)", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.Op1(nullptr, 0); }},
      {"Op2(void*, int)", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.Op2(nullptr, 0); }},
      {"Op3(void*, int)", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.Op3(nullptr, 0); }},
      {"EraseBlock(int)", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.EraseBlock(3); }},
      {"ProgramBlock(int)", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.ProgramBlock(3); }},
      {"ProtectBlock(int)", "include/FlashAlg", [](FlashAlg& f, FlashAlg64&) { f.ProtectBlock(3); }},
      // The combined object: its image-paging table...
      {"Program(ImagePageInfo&)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<AlgImagePaging&>(c).Program(g_info); }},
      {"Verify(ImagePageInfo&)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<AlgImagePaging&>(c).Verify(g_info); }},
      {"VerifySecProt()", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<AlgImagePaging&>(c).VerifySecProt(); }},
      {"Read(ImagePageInfo&)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<AlgImagePaging&>(c).Read(g_info); }},
      {"ReadSecProt()", "include/FlashAlg64", [](FlashAlg&, FlashAlg64& c) { c.ReadSecProt(); }},
      // ...and its flash table, reached through the interface the host holds.
      {"PowerUp()", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).PowerUp(); }},
      {"PowerDown()", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<QVAlgorithm&>(c).PowerDown(); }},
      {"IDCheck()", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).IDCheck(); }},
      {"BlankCheck()", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).BlankCheck(); }},
      {"Erase()", "include/FlashAlg64", [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).Erase(); }},
      {"Protect()", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).Protect(); }},
      {"Function1(void*, int)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).Function1(nullptr, 1); }},
      {"Function2(void*, int)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).Function2(nullptr, 1); }},
      {"Function3(void*, int)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).Function3(nullptr, 1); }},
      {"Op1(void*, int)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).Op1(nullptr, 1); }},
      {"Op2(void*, int)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).Op2(nullptr, 1); }},
      {"Op3(void*, int)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).Op3(nullptr, 1); }},
      {"EraseBlock(int)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).EraseBlock(1); }},
      {"ProgramBlock(int)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).ProgramBlock(1); }},
      {"ProtectBlock(int)", "include/FlashAlg64",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).ProtectBlock(1); }},
      // The parameterless forms stay the flash defaults on the combined object.
      {"Program()", "include/FlashAlg",
       [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).Program(); }},
      {"Verify()", "include/FlashAlg", [](FlashAlg&, FlashAlg64& c) { c.Verify(); }},
      {"Read()", "include/FlashAlg", [](FlashAlg&, FlashAlg64& c) { static_cast<FlashAlg&>(c).Read(); }},
  };
  return cases;
}

// The parameter is an index into DefaultCases. WithParamInterface is used because the fixture
// already derives from ::testing::Test, and TestWithParam would bring in a second copy of that
// base.
class DefaultBodyTest : public AlgInterfaceTest, public ::testing::WithParamInterface<size_t> {};

// With a host set, a refusal must reach the host, which throws it back as sim::HostError. Both
// objects get the host because a row may call either one.
TEST_P(DefaultBodyTest, RefusesWithCode33ItsFileAndItsOwnLine) {
  const DefaultCase& c = DefaultCases()[GetParam()];
  FlashAlg flash(&parms, &pins, &sects);
  FlashAlg64 combo(&parms, &pins, &sects);
  flash.ProgApiPtrSet(&host);
  static_cast<QVAlgorithm&>(combo).ProgApiPtrSet(&host);

  // Declared outside the try block so that the checks can follow the handler. If the call returns,
  // FAIL leaves the test at once and the empty record is never checked.
  sim::HostError err;
  try {
    c.call(flash, combo);
    FAIL() << c.signature << " returned";
  } catch (const sim::HostError& e) {
    err = e;
  }
  EXPECT_EQ(err.code, 33u);
  EXPECT_EQ(err.file, c.file);
  EXPECT_FALSE(err.has_text);
  // The line is the default body's own line in that header.
  std::vector<std::string> lines = SourceLines(std::string(c.file) + ".h");
  // Guards the indexing below. It also stops the test when the header could not be read: the list
  // then has one entry, and a line number of 1 or more fails here.
  ASSERT_LT(err.line, lines.size());
  // Signature and refusal are looked for in the same line, so a default body has to stay on one
  // source line in the header. Wrapping it over two lines fails the test even if its behaviour is
  // unchanged.
  EXPECT_NE(lines[err.line].find(c.signature), std::string::npos) << lines[err.line];
  EXPECT_NE(lines[err.line].find("NotSupported(__LINE__"), std::string::npos) << lines[err.line];
}

// Before a host exists the same refusal comes through the module's own path, never through a
// null host pointer.
TEST_P(DefaultBodyTest, RefusesWithoutHostThroughModuleError) {
  // ProgApiPtrSet is deliberately not called on either object, so the refusal has to arrive as
  // ModuleError.
  const DefaultCase& c = DefaultCases()[GetParam()];
  FlashAlg flash(&parms, &pins, &sects);
  FlashAlg64 combo(&parms, &pins, &sects);
  // Drops the lines the two constructors wrote; the exact comparison below would otherwise fail.
  rt.ClearDebugText();
  try {
    c.call(flash, combo);
    FAIL() << c.signature << " returned";
  } catch (const ModuleError& e) {
    EXPECT_EQ(e.code, 33u);
    EXPECT_EQ(e.file, c.file);
    EXPECT_EQ(e.text, "");
    EXPECT_EQ(rt.DebugText(), "Error at " + std::string(c.file) + " line " + std::to_string(e.line) + "\n");
  }
  // The fixture's host exists but was never handed over, so it must have recorded nothing.
  EXPECT_TRUE(host.Errors().empty());
}

// Range leaves out its end, so the indices run from 0 to size minus 1. A new row in the table gets
// both tests without a change here.
INSTANTIATE_TEST_SUITE_P(AllDefaults, DefaultBodyTest, ::testing::Range<size_t>(0, DefaultCases().size()));

// Every refusing body of the two headers is in the table above.
TEST(DefaultBodyLines, TableCoversEveryRefusingBody) {
  // Compares the number of header lines holding the refusal with the number of distinct signatures
  // listed for that header. A default body added without a row in the table therefore fails here.
  for (const char* file : {"include/FlashAlg", "include/FlashAlg64"}) {
    size_t bodies = 0;
    for (const std::string& l : SourceLines(std::string(file) + ".h")) {
      if (l.find("NotSupported(__LINE__") != std::string::npos) ++bodies;
    }
    // A set, because Program(), Verify() and Read() are listed twice for include/FlashAlg, once on
    // each object. Its 21 rows thus give 18 signatures.
    std::set<std::string> listed;
    for (const DefaultCase& c : DefaultCases()) {
      if (std::string(c.file) == file) listed.insert(c.signature);
    }
    EXPECT_EQ(listed.size(), bodies) << file;
  }
}

// ---- Capability query ----

class BareImagePaging : public AlgImagePaging {
 public:
  // These overrides only make the class concrete. IsSupported is left alone, so the query test
  // sees the answer of the interface itself.
  uint32_t Program(ImagePageInfo&) override { return 0; }
  uint32_t Verify(ImagePageInfo&) override { return 0; }
  uint32_t VerifySecProt() override { return 0; }
  uint32_t Read(ImagePageInfo&) override { return 0; }
};

TEST_F(AlgInterfaceTest, IsSupportedAnswersImagePagingOnlyAndClearsTheOutValue) {
  struct Case {
    uint32_t query;
    bool supported;
  } cases[] = {{AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING, true},
               {1, false},
               {AlgorithmTypes::ALG_SUPPORT_HS, false},
               {0xFFFFFFFFu, false}};
  BareImagePaging bare;
  FlashAlg64 combo(&parms, &pins, &sects);
  for (AlgImagePaging* obj : {static_cast<AlgImagePaging*>(&bare), static_cast<AlgImagePaging*>(&combo)}) {
    for (const Case& c : cases) {
      // The out pointer starts non-null, so finding it null afterwards proves that the call wrote
      // it, for refused queries too.
      int sentinel = 0;
      void* out = &sentinel;
      auto q = static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(c.query);
      EXPECT_EQ(obj->IsSupported(q, &out), c.supported) << c.query;
      EXPECT_EQ(out, nullptr) << c.query;
      // The out argument is optional: passing null must give the same answer.
      EXPECT_EQ(obj->IsSupported(q, nullptr), c.supported) << c.query;
    }
  }
}

// ---- Construction, host registration, register addresses, supplies ----

TEST_F(AlgInterfaceTest, ConstructorsGiveTypesRecordsAndTheTrace) {
  // The two-argument form must give algorithm type 1 and host type 1, while the longer form must
  // keep the 8 and 2 it was given. FlashAlg sets 2 and 2 by itself, the combined object 5 and 2.
  ExposedQV base(&parms, &pins);
  ExposedQV custom(&parms, &pins, AlgorithmTypes::ALGO_TYPE_KIND8, PROG_API_TYPE_FLASH);
  FlashAlg flash(&parms, &pins, &sects);
  FlashAlg64 combo(&parms, &pins, &sects);
  struct Case {
    QVAlgorithm* alg;
    uint32_t type;
    uint32_t api;
  } cases[] = {{&base, 1, 1}, {&custom, 8, 2}, {&flash, 2, 2}, {&combo, 5, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.alg->AlgoTypeGet(), c.type);
    EXPECT_EQ(c.alg->APITypeGet(), c.api);
    EXPECT_EQ(c.alg->GetDevParms(), &parms);
    EXPECT_EQ(c.alg->GetDevPins(), &pins);
  }
  EXPECT_EQ(flash.GetDevSectors(), &sects);
  EXPECT_EQ(flash.GetNumSectors(), 1024u);
  EXPECT_EQ(static_cast<FlashAlg&>(combo).GetNumSectors(), 1024u);
  // The address table has to start as zeros, since only Initialize with a host fills it.
  for (int i = 0; i < QVAlgorithm::kHostAddrCount; ++i) EXPECT_EQ(base.HostAddr()[i], 0u);
  EXPECT_EQ(base.Host(), nullptr);
  std::string expected;
  // One line for each of the four objects. The combined object adds just one, although it has
  // several bases.
  for (int i = 0; i < 4; ++i) expected += "QVAlgorithm Constructed\n";
  EXPECT_EQ(rt.DebugText(), expected);
}

// The two middle rows cross the types over: a flash algorithm type with host type 1 must not
// register, while a base algorithm type with host type 2 must. The host type alone decides.
TEST_F(AlgInterfaceTest, OnlyAFlashHostTypeRegistersWithTheBoardObject) {
  struct Case {
    const char* what;
    std::function<QVAlgorithm*()> make;
    bool registers;
  } cases[] = {
      {"two-argument root", [&] { return new ExposedQV(&parms, &pins); }, false},
      {"root, host type 1",
       [&] { return new ExposedQV(&parms, &pins, AlgorithmTypes::ALGO_TYPE_FLASH, PROG_API_TYPE_PROG); },
       false},
      {"root, host type 2",
       [&] { return new ExposedQV(&parms, &pins, AlgorithmTypes::ALGO_TYPE_BASE, PROG_API_TYPE_FLASH); },
       true},
      {"FlashAlg", [&] { return new FlashAlg(&parms, &pins, &sects); }, true},
  };
  for (const Case& c : cases) {
    // The registration is static state of the board object. Without this reset, a row that
    // registers would leave its host behind for the next one.
    LM_Phapi::ResetForTests();
    std::unique_ptr<QVAlgorithm> alg(c.make());
    alg->ProgApiPtrSet(&host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, c.registers ? &host : nullptr) << c.what;
    EXPECT_EQ(LM_Phapi::m_initialized, c.registers) << c.what;
  }
  ExposedFlash flash(&parms, &pins, &sects);
  flash.ProgApiPtrSet(&host);
  EXPECT_EQ(flash.FlashHost(), &host);
}

// Initialize must return early on a missing host, leaving the table at zero and writing no trace.
// Both power calls must answer 0.
TEST_F(AlgInterfaceTest, InitializeWithoutHostDoesNothing) {
  ExposedQV alg(&parms, &pins);
  rt.ClearDebugText();
  alg.Initialize();
  for (int i = 0; i < QVAlgorithm::kHostAddrCount; ++i) EXPECT_EQ(alg.HostAddr()[i], 0u) << i;
  EXPECT_EQ(rt.DebugText(), "");
  // Powering without a host touches nothing either.
  EXPECT_EQ(alg.PowerUp(), 0u);
  EXPECT_EQ(alg.PowerDown(), 0u);
}

TEST_F(AlgInterfaceTest, InitializeFillsHostAddressesInSlotOrder) {
  ExposedQV alg(&parms, &pins);
  alg.ProgApiPtrSet(&host);
  rt.ClearDebugText();
  alg.Initialize();
  const plat::BusAddr a = PhapiTestBoard::kAux, g = PhapiTestBoard::kGangPort;
  // Slots 0, 2 and 4 take the auxiliary address and slots 1, 3 and 5 the gang port; the compare
  // value and mask follow in 6 and 7. All of them come from the host's table that Wire filled.
  const plat::BusAddr expected[8] = {a, g, a, g, a, g, PhapiTestBoard::kCompValue, PhapiTestBoard::kCompMask};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(alg.HostAddr()[i], expected[i]) << i;
  EXPECT_EQ(rt.DebugText(), "QVAlgorithm Initialized\n");
}

// Power-up passes the three voltages of the device record, and power-down sets the same supplies
// to 0 in the same order, 1, 2, 3, not in reverse. Only the host pointer is needed; Initialize is
// not called first.
TEST_F(AlgInterfaceTest, RootPowerUpAndDownDriveTheThreeSupplies) {
  ExposedQV alg(&parms, &pins);
  alg.ProgApiPtrSet(&host);
  alg.PowerUp();
  alg.PowerDown();
  using Call = sim::SimHost::SupplyCall;
  std::vector<Call> expected = {{1, 180, true}, {2, 800, true}, {3, 170, true},
                                {1, 0, true},   {2, 0, true},   {3, 0, true}};
  EXPECT_EQ(host.SupplyCalls(), expected);
}

// ---- The combined object ----

TEST_F(AlgInterfaceTest, CombinedObjectLaysOutPagingThenFlashThenAlg64) {
  // The casts merely provide two recognisable addresses for the last two checks; the test reads
  // nothing through them.
  FlashAlg64 combo(&parms, &pins, &sects, reinterpret_cast<DEVSECTORGROUPS*>(&sects),
                   reinterpret_cast<DEVPARMS_64*>(&parms));
  // Byte offset of a base subobject from the start of the combined object.
  auto at = [&](const void* p) {
    return static_cast<const char*>(p) - reinterpret_cast<const char*>(&combo);
  };
  QVAlgorithm* qv = &combo;
  EXPECT_EQ(at(static_cast<AlgImagePaging*>(&combo)), 0);
  // The root interface starts right after the paging part, so a QVAlgorithm pointer to this object
  // is not the object's own address. Code that frees the memory must not use that pointer as it
  // stands.
  EXPECT_EQ(at(qv), static_cast<std::ptrdiff_t>(sizeof(AlgImagePaging)));
  // At least, not exactly, so that padding before the last base is allowed.
  EXPECT_GE(at(static_cast<Alg64*>(&combo)), at(qv) + static_cast<std::ptrdiff_t>(sizeof(FlashAlg)));
  // A dynamic_cast to void* gives the start of the complete object, whichever base the pointer
  // names.
  EXPECT_EQ(dynamic_cast<void*>(qv), static_cast<void*>(&combo));
  Alg64& a64 = combo;
  EXPECT_EQ(a64.GetDevSectorGroups(), reinterpret_cast<DEVSECTORGROUPS*>(&sects));
  EXPECT_EQ(a64.GetDevParms64(), reinterpret_cast<DEVPARMS_64*>(&parms));
}

// ---- Destruction ----

int g_destroyed = 0;

// Counts destructor runs, which shows whether AlgorithmDestruct really destroyed the object. The
// pool flag is added to the type after the base constructor has set it, and marks an object that
// was placed in an LM_Phapi block.
class CountedAlg64 : public FlashAlg64 {
 public:
  explicit CountedAlg64(bool pool) : FlashAlg64(nullptr, nullptr, nullptr) {
    if (pool) m_AlgoType |= ALGO_TYPE_POOL_FLAG;
  }
  ~CountedAlg64() override { ++g_destroyed; }
};

// Takes any type number, so that destruction can be tried for each type without the real class
// behind it.
class CountedKind : public QVAlgorithm {
 public:
  CountedKind(uint32_t type, bool pool)
      : QVAlgorithm(nullptr, nullptr, static_cast<ALGO_TYPE_E>(type), PROG_API_TYPE_PROG) {
    if (pool) m_AlgoType |= ALGO_TYPE_POOL_FLAG;
  }
  // Answers without the pool flag, as the concrete algorithm does.
  ALGO_TYPE_E AlgoTypeGet() override { return static_cast<ALGO_TYPE_E>(m_AlgoType & 0xFFFFu); }
  ~CountedKind() override { ++g_destroyed; }
};

TEST_F(AlgInterfaceTest, DestructOfAPoolObjectRunsItsDestructorAndFreesItsBlock) {
  g_destroyed = 0;
  // The object is built in place in a pool block, so it must be ended through AlgorithmDestruct; a
  // plain delete would hand pool memory to the heap.
  void* block = LM_Phapi::AlignedBufGet(sizeof(CountedAlg64));
  auto* obj = new (block) CountedAlg64(true);
  QVAlgorithm* qv = obj;
  ASSERT_NE(static_cast<void*>(qv), block);  // the interface is not the start of the block
  rt.ClearDebugText();
  // Gets the interface pointer, which lies inside the block, yet must release the block from its
  // start.
  QVAlgorithm::AlgorithmDestruct(qv);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), 0u);
  EXPECT_EQ(rt.DebugText(), "QVAlg Destruct: manual delete from LM_Phapi buffer\n");
  // The freed block is handed out again from the same place.
  EXPECT_EQ(LM_Phapi::AlignedBufGet(8), block);
}

// Types 3, 4, 6, 8 and 9 are destroyed, 8 and 9 from the pool as well, while 1, 2, 7 and 0x10 must
// be left alone. Type 5 is covered after the loop by the combined class.
TEST_F(AlgInterfaceTest, DestructByAlgorithmType) {
  struct Case {
    uint32_t type;
    bool pool;
    bool destroyed;
  } cases[] = {{3, false, true},  {4, false, true},  {6, false, true},    {8, false, true},
               {9, false, true},  {8, true, true},   {9, true, true},     {1, false, false},
               {2, false, false}, {7, false, false}, {0x10, false, false}};
  for (const Case& c : cases) {
    // Reset in each pass, because the delete at the end of a pass for an untouched object also
    // raises the counter.
    g_destroyed = 0;
    CountedKind* obj = nullptr;
    if (c.pool) {
      // The way of allocating has to agree with the flag: flagged objects go back to the pool, the
      // others through delete.
      obj = new (LM_Phapi::AlignedBufGet(sizeof(CountedKind))) CountedKind(c.type, true);
    } else {
      obj = new CountedKind(c.type, false);
    }
    QVAlgorithm::AlgorithmDestruct(obj);
    EXPECT_EQ(g_destroyed, c.destroyed ? 1 : 0) << c.type;
    EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), 0u) << c.type;
    if (!c.destroyed) delete obj;  // untouched: still ours
  }
  // A heap object of the combined class is deleted through its interface.
  g_destroyed = 0;
  QVAlgorithm::AlgorithmDestruct(new CountedAlg64(false));
  EXPECT_EQ(g_destroyed, 1);
  // A null pointer must be accepted; returning without a crash is the whole check.
  QVAlgorithm::AlgorithmDestruct(nullptr);
}

}  // namespace
