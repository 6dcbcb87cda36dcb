// The NAND bus layer's pins: the NAND pin set-up and its refusals, chip enables per DUT, the
// external pins, the data-pin bracket and the address-line pins.
#include <gtest/gtest.h>

#include <string>

#include "test_nandapi_fake.h"

namespace nandapi_test {
namespace {

// Wraps a raw pin number so that tables can hold plain integers, including numbers the layer is
// expected to refuse.
PIN_NAME_E P(uint32_t n) {
  return static_cast<PIN_NAME_E>(n);
}

// The pin columns run OE, WE, ALE, CLE, but InitPins takes WE before OE, so keep the order in mind
// when adding a row. In a refused row the expected register values stay 0 and are not compared.
struct PinCase {
  uint32_t version;
  uint32_t oe, we, ale, cle;
  uint32_t code;  // 0 accepted
  std::string text;
  // Accepted: FPGA control bits of ALE and CLE, switch masks 2 and 3, pin multiplexer, and the
  // upper half of the timing register (which starts as 0xFFFF).
  uint32_t aleMask, cleMask, ctrlPinMask, stdFlags, pinMux;
  uint16_t timingHi;
};

class NandApiPins : public NandApiFixture, public ::testing::WithParamInterface<PinCase> {};

TEST_P(NandApiPins, PinAssignmentSetsMasksAndRefusesWhatTheFpgaCannotDrive) {
  const PinCase& c = GetParam();
  NANDHardwareAPI& a = Make(c.version);
  const NAND_API_PARMS parms{2112, 5, 8, 0, 1, 0};
  // The 8-bit data width given here is what makes switch mask 1 read 0xFF at the end of the test.
  if (a.SpeedUpInstalled()) a.SM_InitNandParameters(&parms);
  bus.Poke16(Map::kTiming, 0xFFFF);
  // Starting from all ones makes cleared bits visible. With ALE 178 and CLE 177 the register must
  // read 0xFFF9FFFF afterwards.
  bus.Poke32(Map::kFpgaCtrl, 0xFFFFFFFFu);
  // Bit 0 is set in none of the accepted rows' expected values, so a set-up that left the
  // multiplexer alone would fail.
  bus.Poke32(Map::kPinMux, 0x1);
  if (c.code != 0) {
    sim::HostError e = Raised([&] { a.InitPins(PIN_CE, P(c.we), P(c.oe), P(c.ale), P(c.cle)); });
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.text, c.text);
    // A refused assignment changes nothing.
    EXPECT_TRUE(host.NandPinsCalls().empty());
    EXPECT_EQ(bus.Peek32(Map::kPinMux), 0x1u);
    EXPECT_EQ(bus.Peek16(Map::kTiming), 0xFFFF);
    return;
  }
  a.InitPins(PIN_CE, P(c.we), P(c.oe), P(c.ale), P(c.cle));
  ASSERT_EQ(host.NandPinsCalls().size(), 1u);
  EXPECT_EQ(host.NandPinsCalls()[0], (sim::SimHost::NandPinsCall{16, P(c.we), P(c.oe), P(c.ale), P(c.cle)}));
  EXPECT_EQ(bus.Peek32(Map::kPinMux), c.pinMux);
  EXPECT_EQ(bus.Peek16(Map::kTiming), c.timingHi);
  // CLE and ALE are low after the set-up; everything else in the control register is kept.
  EXPECT_EQ(bus.Peek32(Map::kFpgaCtrl), ~(c.aleMask | c.cleMask));
  // From zero, an exact comparison shows that each setter raises its own bit and nothing else. ALE
  // has to go low again before CLE is raised, or both bits would be read together.
  bus.Poke32(Map::kFpgaCtrl, 0);
  a.SetALE(true);
  EXPECT_EQ(bus.Peek32(Map::kFpgaCtrl), c.aleMask);
  a.SetALE(false);
  a.SetCLE(true);
  EXPECT_EQ(bus.Peek32(Map::kFpgaCtrl), c.cleMask);
  a.SetCLE(false);
  EXPECT_EQ(bus.Peek32(Map::kFpgaCtrl), 0u);
  sim::SimHost::PinMode m{};
  ASSERT_TRUE(host.PinModeOf(P(c.ale), &m));
  EXPECT_EQ(m, (sim::SimHost::PinMode{1, 0}));
  ASSERT_TRUE(host.PinModeOf(PIN_CE, &m));
  EXPECT_EQ(m, (sim::SimHost::PinMode{1, 1}));
  ASSERT_TRUE(host.PinModeOf(P(c.we), &m));
  EXPECT_EQ(m, (sim::SimHost::PinMode{4, 1}));
  if (a.SpeedUpInstalled()) {
    a.SM_SetSwitchMask(0, 0);
    EXPECT_EQ(bus.Peek32(Map::kSw1), 0xFFu);
    // This mask joins the address-line bits in use. For OE 187, ALE 188 and CLE 189 these are bits
    // 27, 28 and 29, together 0x38000000; OE 5 and WE 10 add nothing here and show up in mask 3
    // instead.
    EXPECT_EQ(bus.Peek32(Map::kSw2), c.ctrlPinMask);
    EXPECT_EQ(bus.Peek32(Map::kSw3), c.stdFlags);
  }
}

// The refused rows sit next to accepted ones: ALE 159 and CLE 192 lie just outside 160 to 191. The
// accelerated FPGA is stricter, refusing ALE 160, which the standard one takes, and CLE 190,
// although 190 is accepted for ALE.
INSTANTIATE_TEST_SUITE_P(
    Table, NandApiPins,
    ::testing::Values(
        // Standard FPGA: ALE and CLE are address-line pins.
        PinCase{8, 5, 6, 178, 177, 0, "", 1u << 18, 1u << 17, 0, 3, 0, 0xFFFF},
        PinCase{8, 187, 186, 160, 191, 0, "", 1u, 1u << 31, 0, 0, 0x400000, 0xF900},
        PinCase{8, 9, 10, 159, 177, 33, "unsupported setting for ALE pin", 0, 0, 0, 0, 0, 0},
        PinCase{8, 9, 10, 178, 192, 33, "unsupported setting for CLE pin", 0, 0, 0, 0, 0, 0},
        PinCase{8, 7, 6, 178, 177, 33, "unsupported setting for OE pin", 0, 0, 0, 0, 0, 0},
        PinCase{8, 5, 187, 178, 177, 33, "unsupported setting for WE pin", 0, 0, 0, 0, 0, 0},
        // Accelerated FPGA: the state machine's own ALE/CLE lines.
        PinCase{0x0300F110, 5, 10, 178, 177, 0, "", 0x40000, 0x20000, 0x60000, 3, 0, 0xFFFF},
        PinCase{0x0300F110, 187, 6, 188, 189, 0, "", 0x10000000, 0x20000000, 0x38000000, 2,
                0x400000 | 0x2000000 | 0xC000000, 0xF800},
        PinCase{0x0300F110, 9, 186, 190, 177, 0, "", 0x40000000, 0x20000, 0x44020000, 1, 0x20000000, 0xFD00},
        PinCase{0x0300F110, 9, 10, 160, 177, 33, "unsupported setting for ALE pin", 0, 0, 0, 0, 0, 0},
        PinCase{0x0300F110, 9, 10, 178, 190, 33, "unsupported setting for CLE pin", 0, 0, 0, 0, 0, 0}));

TEST_F(NandApiFixture, DutSpecificChipEnablesNeedTheirOwnPins) {
  NANDHardwareAPI& a = Make(0x0500F110, true);
  // The low byte starts as the complement of the expected 0x3F, so the later check covers both the
  // bits that must be set and those that must be cleared.
  bus.Poke32(Map::kIoCtrl, 0xC0);
  bus.Poke16(Map::kAux9, 0xFF);
  // Only CLE differs from the accepted call below: 177 is refused here, 164 is taken there.
  sim::HostError e = Raised([&] { a.InitPins(PIN_CE, P(166), P(167), P(165), P(177)); });
  EXPECT_EQ(e.code, 32u);
  EXPECT_FALSE(e.has_text);
  EXPECT_TRUE(host.NandPinsCalls().empty());

  a.InitPins(PIN_CE, P(166), P(167), P(165), P(164));
  EXPECT_EQ(bus.Peek32(Map::kIoCtrl), 0x3Fu);
  EXPECT_EQ(bus.Peek16(Map::kAux9), 0xFC);
  EXPECT_EQ(bus.Peek16(Map::kNandCtrl), 0x110);  // legacy mode, DUT-specific chip enable
  a.SetCLE(true);
  EXPECT_EQ(bus.Peek32(Map::kFpgaCtrl), 0x10u);
  a.SetCLE(false);
  a.SetALE(true);
  EXPECT_EQ(bus.Peek32(Map::kFpgaCtrl), 0x20u);
  a.SetALE(false);
  const NAND_API_PARMS parms{2112, 5, 16, 0, 1, 0};
  a.SM_InitNandParameters(&parms);
  a.SM_SetSwitchMask(0, 0);
  EXPECT_EQ(bus.Peek32(Map::kSw1), 0xFFFFu);
  // Pins 164 to 167 are bits 4 to 7, hence 0xF0. Mask 1 is 0xFFFF because the parameters ask for a
  // 16-bit bus.
  EXPECT_EQ(bus.Peek32(Map::kSw2), 0xF0u);
  EXPECT_EQ(bus.Peek32(Map::kSw3), 0u);
}

TEST_F(NandApiFixture, ChipEnableOfTheActiveDutsOnly) {
  NANDHardwareAPI& a = Make(0x0500F110, true);
  bus.Poke16(Map::kDutSel, 0x5000);  // DUTs 1 and 3
  bus.Poke32(Map::kFpgaCtrl, 0xFFu);
  // The DUT bits 12 and 14 of the select register become bits 0 and 2 of the control register, so
  // low clears 0x5 and 0xFF turns into 0xFA.
  a.PinSet(PIN_CE, PIN_LEVEL_LOW);
  EXPECT_EQ(bus.Peek32(Map::kFpgaCtrl), 0xFAu);
  a.PinSet(PIN_CE, PIN_LEVEL_HIGH);
  EXPECT_EQ(bus.Peek32(Map::kFpgaCtrl), 0xFFu);
  EXPECT_EQ(host.PinLevelCalls(), 0u);
  sim::HostError e = Raised([&] { a.PinSet(PIN_CE, static_cast<PIN_LEVEL_E>(2)); });
  EXPECT_EQ(e.code, 553u);
  EXPECT_FALSE(e.has_text);
  // Other pins go to the host's pin driver.
  a.PinSet(P(12), PIN_LEVEL_LOW);
  PIN_LEVEL_E level = PIN_LEVEL_HIGH;
  ASSERT_TRUE(host.PinLevel(P(12), &level));
  EXPECT_EQ(level, PIN_LEVEL_LOW);

  // Without DUT-specific chip enables CE is an ordinary host pin.
  NANDHardwareAPI& b = Make(0x0500F110, false);
  // The variable still holds the low level read from pin 12, so reading high shows that the host
  // received this call. The control register must stay as it was.
  b.PinSet(PIN_CE, PIN_LEVEL_HIGH);
  ASSERT_TRUE(host.PinLevel(PIN_CE, &level));
  EXPECT_EQ(level, PIN_LEVEL_HIGH);
  EXPECT_EQ(bus.Peek32(Map::kFpgaCtrl), 0xFFu);
}

TEST_F(NandApiFixture, ExternalPins) {
  // Each pin owns a group of four bits starting at the shift; pins 4 and 8 share the group at bit
  // 16.
  struct Case {
    uint32_t pin;
    int shift;  // -1: refused
  } cases[] = {{225, 0}, {226, 4}, {227, 8}, {228, 12}, {4, 16}, {8, 16}, {26, 20}, {229, -1}, {5, -1}};
  NANDHardwareAPI& a = Make(0x0500F110, true);
  for (const Case& c : cases) {
    bus.Poke32(Map::kExtPin, 0);
    if (c.shift < 0) {
      EXPECT_EQ(Raised([&] { a.ExtPinSet(P(c.pin), PIN_LEVEL_HIGH, 0x5); }).code, 39u) << c.pin;
      EXPECT_EQ(bus.Peek32(Map::kExtPin), 0u);
      continue;
    }
    // High adds the mask to the group and low removes it, without touching the rest. For pin 226
    // the register goes 0x50, 0xF0, 0xC0.
    a.ExtPinSet(P(c.pin), PIN_LEVEL_HIGH, 0x5);
    EXPECT_EQ(bus.Peek32(Map::kExtPin), 0x5u << c.shift) << c.pin;
    a.ExtPinSet(P(c.pin), PIN_LEVEL_HIGH, 0xA);
    EXPECT_EQ(bus.Peek32(Map::kExtPin), 0xFu << c.shift) << c.pin;
    a.ExtPinSet(P(c.pin), PIN_LEVEL_LOW, 0x3);
    EXPECT_EQ(bus.Peek32(Map::kExtPin), 0xCu << c.shift) << c.pin;
  }
  // A bad level on a valid pin gives the same code as a bad pin.
  EXPECT_EQ(Raised([&] { a.ExtPinSet(P(225), static_cast<PIN_LEVEL_E>(2), 1); }).code, 39u);

  // Enabling builds the register from the mode register's pin bits.
  bus.Poke16(Map::kMode, 0x8000 | 0x20 | 0x8 | 0x4);
  a.ExtPinEnable(true);
  EXPECT_EQ(bus.Peek32(Map::kExtPin), 0xF00000u | 0xF00u | 0xFu | 0xF0000u);
  EXPECT_EQ(bus.Peek16(Map::kMode), 0x8000 | 0x4000 | 0x20 | 0x8 | 0x4);
  bus.Poke16(Map::kMode, 0x10 | 0x40);
  a.ExtPinEnable(true);
  // Nothing of the earlier 0xFF0F0F remains, so enabling replaces the register instead of merging
  // into it.
  EXPECT_EQ(bus.Peek32(Map::kExtPin), 0xF0F0u);
  a.ExtPinEnable(false);
  EXPECT_EQ(bus.Peek16(Map::kMode), 0x10 | 0x40);

  // Only FPGAs with DUT-specific chip enables have external pins.
  NANDHardwareAPI& b = Make(0x0400F110, true);
  // The pin and level are valid and Make gets true as before, so the refusal depends on the FPGA
  // version.
  for (int i = 0; i < 2; ++i) {
    sim::HostError e = Raised([&] {
      if (i == 0) b.ExtPinSet(P(225), PIN_LEVEL_HIGH, 1);
      if (i == 1) b.ExtPinEnable(false);
    });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, "assert failed: IsDUTSpecificCESupported()==true");
  }
}

TEST_F(NandApiFixture, DataPinsAreDrivenOrReleasedInsideTheBracket) {
  NANDHardwareAPI& a = Make(0x0500F110, true);
  bus.trace = true;
  a.SetDataPins(0xFFFF, true);
  a.SetDataPins(0x0000, false);
  std::vector<Access> gang;
  // Only the gang port accesses matter here. Driving must give one 16-bit write, while releasing
  // must give a read and no write.
  for (const Access& x : bus.log) {
    if (x.addr == Map::kGangPort) gang.push_back(x);
  }
  ASSERT_EQ(gang.size(), 2u);
  EXPECT_EQ(gang[0], (Access{'W', 2, Map::kGangPort, 0xFFFF}));
  EXPECT_EQ(gang[1].kind, 'R');
  EXPECT_EQ(bus.Peek32(Map::kFpgaCtrl) & 0x40, 0x40u);
  EXPECT_EQ(bus.Peek32(Map::kIoCtrl) & 0x40, 0u);
  // The I/O bit is raised around the gang access.
  bool ioHighAtWrite = false;
  // The bit is low again once the call returns, so it has to be sampled at the moment of the
  // write.
  bus.onWrite[Map::kGangPort] = [&](uint32_t) { ioHighAtWrite = (bus.Peek32(Map::kIoCtrl) & 0x40) != 0; };
  a.SetDataPins(0x1234, true);
  EXPECT_TRUE(ioHighAtWrite);

  // Without DUT-specific chip enables nothing happens.
  NANDHardwareAPI& b = Make(0x0300F110, false);
  // Tracing was already on while b was made, so earlier entries are dropped before checking that
  // the call makes no bus access.
  bus.log.clear();
  b.SetDataPins(0xFFFF, true);
  EXPECT_TRUE(bus.log.empty());
}

// Pins 160 to 191 map to bit number pin minus 160, for example 178 to bit 18, 0x40000. Pins
// outside that range give 0, which the neighbours 159 and 192 check.
TEST(NandApiAdx, AddressLinePinsMapToOneControlBit) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},      {159, 0},        {160, 1},
                                                 {164, 0x10}, {178, 0x40000},  {191, 0x80000000u},
                                                 {192, 0},    {0xFFFFFFFFu, 0}};
  for (auto [pin, bit] : cases) EXPECT_EQ(GetAdxRegValue(P(pin)), bit) << pin;
}

}  // namespace
}  // namespace nandapi_test
