// The NAND bus layer's set-up: the FPGA kind decides messages, errors and capabilities; the
// per-sector bit-error settings; the object in the module's pool and its teardown.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hwapi/BufPool.h"
#include "test_nandapi_fake.h"

namespace nandapi_test {
namespace {

// Checks how the bus layer sets itself up and how it puts the board back. A table feeds version
// words to Initialize and compares the event log, the error and the capability answers, for
// refused FPGAs as well as accepted ones. Further tests cover a missing host, the default wait
// states and the bit-error settings, which are read from the host by name. The last two follow the
// object's end: deleting it must return its pool block and reset the registers, and a failure on
// the way must be recorded, not thrown.
struct KindCase {
  uint32_t version;
  std::vector<std::string> log;  // event-log lines
  uint32_t code;                 // 0: accepted
  std::string text;
  bool speedUp, dutCE, hs, records;
};

class NandApiKind : public NandApiFixture, public ::testing::WithParamInterface<KindCase> {};

TEST_P(NandApiKind, VersionDecidesMessagesErrorsAndCapabilities) {
  const KindCase& c = GetParam();
  if (c.code == 0) {
    NANDHardwareAPI& a = Make(c.version, false);
    EXPECT_EQ(a.FPGAVerGet(), c.version & 0xFFFF);
  } else {
    // Make stores the object before it calls Initialize, so api is valid after a raise and the
    // capability checks below hold for refused FPGAs too.
    sim::HostError e = Raised([&] { Make(c.version, false); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.file, "hwapi/NANDAPI");
  }
  // The whole event log is compared, so an extra line fails as well; a kind without a message of
  // its own logs just the version line.
  EXPECT_EQ(host.EventLog(), c.log);
  EXPECT_EQ(api->SpeedUpInstalled(), c.speedUp);
  EXPECT_EQ(api->IsDUTSpecificCESupported(), c.dutCE);
  EXPECT_EQ(api->IsHSSupported(), c.hs);
  EXPECT_EQ(api->HasBitErrRecords(), c.records);
  const std::string dbg = rt.DebugText();
  EXPECT_NE(dbg.find(c.log.front()), std::string::npos) << dbg;
  // The register self-tests run on every FPGA with a state machine, and only there.
  EXPECT_EQ(dbg.find("FPGARegisterTest\n") != std::string::npos, c.speedUp);
  if (c.code == 32) {
    EXPECT_NE(dbg.find(c.text), std::string::npos);
  }
}

// Builds the expected text with the version in unpadded upper-case hex and the revision in
// decimal: VerLine(0xFFF, 0) gives "FPGA version (0xFFF; revision 0)".
std::string VerLine(unsigned v, int r) {
  char b[64];
  std::snprintf(b, sizeof b, "FPGA version (0x%X; revision %d)\n", v, r);
  return b;
}
std::string Accel(unsigned v, int r) {
  char b[64];
  std::snprintf(b, sizeof b, "Using Nand accelerated FPGA (0x%X; revision %d)\n", v, r);
  return b;
}
std::string Hs(unsigned v, int r) {
  char b[64];
  std::snprintf(b, sizeof b, "Using Nand-HS FPGA (0x%X; revision %d)\n", v, r);
  return b;
}

// The rows sit on both sides of each limit. Version 7 is refused and 8 accepted; 4095 is still
// called standard and 4096 is not. 0xF110 needs revision 3, and 0xF112 needs revision 2.
// DUT-specific chip enables are absent at revision 4 and present at 5.
INSTANTIATE_TEST_SUITE_P(
    Table, NandApiKind,
    ::testing::Values(
        KindCase{
            7,
            {VerLine(7, 0), "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n"},
            553,
            "wrong FPGA version",
            false,
            false,
            false,
            false},
        KindCase{
            0x05000008, {VerLine(8, 5), "Using standard FPGA (0x8)\n"}, 0, "", false, false, false, false},
        KindCase{
            4095, {VerLine(0xFFF, 0), "Using standard FPGA (0xFFF)\n"}, 0, "", false, false, false, false},
        KindCase{4096, {VerLine(0x1000, 0)}, 0, "", false, false, false, false},
        KindCase{0xF019,
                 {VerLine(0xF019, 0), "Using Nandx16 TSOP FPGA (0xF019)\n"},
                 0,
                 "",
                 false,
                 false,
                 false,
                 false},
        KindCase{0x0200F110,
                 {VerLine(0xF110, 2), Accel(0xF110, 2)},
                 32,
                 "obsolete FPGA revision 0x2",
                 false,
                 false,
                 false,
                 false},
        KindCase{0x0300F110, {VerLine(0xF110, 3), Accel(0xF110, 3)}, 0, "", true, false, false, false},
        KindCase{0x0400F111, {VerLine(0xF111, 4), Accel(0xF111, 4)}, 0, "", true, false, false, false},
        KindCase{0x0500F110, {VerLine(0xF110, 5), Accel(0xF110, 5)}, 0, "", true, true, false, false},
        KindCase{0x0100F116, {VerLine(0xF116, 1), Accel(0xF116, 1)}, 0, "", true, false, false, true},
        KindCase{0x0100F112,
                 {VerLine(0xF112, 1), Hs(0xF112, 1)},
                 32,
                 "obsolete FPGA revision 0x1",
                 false,
                 false,
                 false,
                 false},
        KindCase{0x0200F112, {VerLine(0xF112, 2), Hs(0xF112, 2)}, 0, "", true, false, true, false},
        // A streaming FPGA's revision is its streaming revision: never DUT-specific chip enables.
        KindCase{0x0900F112, {VerLine(0xF112, 9), Hs(0xF112, 9)}, 0, "", true, false, true, false},
        KindCase{0x0000F117, {VerLine(0xF117, 0), Hs(0xF117, 0)}, 0, "", true, false, true, true},
        KindCase{0x0700F200, {VerLine(0xF200, 7)}, 0, "", false, false, false, false}));

TEST_F(NandApiFixture, InitializeWithoutHostAnswersOne) {
  NANDHardwareAPI a;
  // A missing host is reported by the return value, not raised, and the getters must still answer
  // afterwards.
  EXPECT_EQ(a.Initialize(nullptr, false), 1);
  EXPECT_FALSE(a.SpeedUpInstalled());
  EXPECT_EQ(a.FPGAVerGet(), 12);
  EXPECT_EQ(a.DataWidthGet(), 8);
}

TEST_F(NandApiFixture, InitializeRestoresTheBoardsDefaultWaitStates) {
  bus.Poke32(Map::kOr3, 0xFFFF0090u);  // default 9, read when the host registers
  // SetUp registered the host while the register held five wait states, so it has to register
  // again for the 9 to become the default.
  LM_Phapi::ResetForTests();
  LM_Phapi::LMRegisterAPI(&host);
  // Moves the setting away from the default; otherwise the poked 0x90 would pass the check even if
  // Initialize restored nothing.
  theLM_Phapi.SetFPGAAccessWS(2);
  Make(8);
  EXPECT_EQ(bus.Peek32(Map::kOr3) & 0xF0, 0x90u);
}

struct SectorCase {
  uint32_t version;
  int allowed;    // -1: setting absent
  int structure;  // -1: setting absent
  uint32_t code;
  // The setting's low byte: 0x107 gives 7, and 0x100 gives 0, which counts as disabled and is
  // accepted even without bit-error records.
  uint8_t result;
  std::string debug;
};

TEST_F(NandApiFixture, ErrorBitsPerSectorNeedBitErrorRecords) {
  const SectorCase cases[] = {
      {0x0300F110, 3, -1, 553, 0, ""},
      {0x0300F110, 0x100, -1, 0, 0, "Error Bits Checking for Sector Disabled\n"},  // low byte only
      {0x0100F116, -1, -1, 0, 0, "Error Bits Checking for Sector Disabled\n"},
      {0x0100F116, 3, -1, 0, 3,
       "ErrBitsAllowedPerSector = #3 \nSector Structre for Error Bits: 528B (continuous from main area to "
       "spare area)\n"},
      {0x0000F117, 0x107, 1, 0, 7,
       "ErrBitsAllowedPerSector = #7 \nSector Structre for Error Bits:  528B (512B of main area + 16 of "
       "spare "
       "area)\n"},
  };
  for (const SectorCase& c : cases) {
    // Drops the previous row's settings, so that -1 really means absent: the 0x100 of the second
    // row must not reach the third.
    host.Clear();
    if (c.allowed >= 0) host.SetValue("Error bits allowed per sector", static_cast<uint32_t>(c.allowed));
    if (c.structure >= 0)
      host.SetValue("sector structure for error bits", static_cast<uint32_t>(c.structure));
    // Make destroys the previous row's object after this point, and Initialize prints its version
    // lines too, so the text is searched for and not compared whole.
    rt.ClearDebugText();
    if (c.code != 0) {
      sim::HostError e = Raised([&] { Make(c.version); });
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.text,
                "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
    } else {
      Make(c.version);
      EXPECT_NE(rt.DebugText().find(c.debug), std::string::npos) << rt.DebugText();
    }
    EXPECT_EQ(api->ErrBitsAllowedPerSectorGet(), c.result) << std::hex << c.version;
  }
}

TEST_F(NandApiFixture, LivesInTheModulesPoolAndRestoresDefaultsWhenDeleted) {
  // Revision 5 is needed here: on an older one the DUT-specific chip enables asked for below are
  // not supported.
  bus.Poke32(Map::kVersion, 0x0500F110);
  const uint32_t before = LM_Phapi::Pool().LiveBlocks();
  NANDHardwareAPI* p = NANDHardwareAPI::CreateObj();
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), before + 1);
  ASSERT_EQ(p->Initialize(&host, true), 0);
  p->InitPins(PIN_CE, static_cast<PIN_NAME_E>(166), static_cast<PIN_NAME_E>(167),
              static_cast<PIN_NAME_E>(165), static_cast<PIN_NAME_E>(164));
  // Both bits must be seen set before the delete, or finding them clear afterwards would prove
  // nothing.
  EXPECT_EQ(bus.Peek16(Map::kNandCtrl) & 0x110, 0x110);
  // A non-zero switch mask makes the reset visible.
  bus.Poke32(Map::kSw1, 0xFF);
  const uint32_t hwCalls = host.HwParamCalls();
  NANDHardwareAPI::DeleteObj(p);
  EXPECT_EQ(LM_Phapi::Pool().LiveBlocks(), before);
  // Legacy mode and DUT-specific chip enables off, host parameters cleared, switch masks reset.
  EXPECT_EQ(bus.Peek16(Map::kNandCtrl) & 0x110, 0);
  EXPECT_EQ(host.HwParamCalls(), hwCalls + 1);
  EXPECT_EQ(host.HwParam(), 0u);
  EXPECT_EQ(bus.Peek32(Map::kSw1), 0u);
  NANDHardwareAPI::DeleteObj(nullptr);
}

TEST_F(NandApiFixture, DestructorNeverRaises) {
  Make(0x0300F110);
  // The state machine's compare result no longer clears: SM_Clear raises inside the destructor.
  bus.onRead[Map::kCompQ] = [](uint32_t) { return 1u; };
  rt.ClearDebugText();
  // Destructors are noexcept by default, so an exception that escaped would end the whole test
  // program. The error has to be caught inside and is then looked for in the debug text and the
  // host's error list.
  EXPECT_NO_THROW(api.reset());
  EXPECT_NE(rt.DebugText().find("restoring the defaults failed"), std::string::npos) << rt.DebugText();
  ASSERT_FALSE(host.Errors().empty());
  EXPECT_EQ(host.LastError().text, "Clear: Compare result reset failed");
}

}  // namespace
}  // namespace nandapi_test
