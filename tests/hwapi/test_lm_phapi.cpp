// The board-access object: registration and initialisation, board detection and FPGA wait
// states, socket masks and modes, mode switches, failure records, raising, the clock, start-up
// callbacks and allocation tracking.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../include/PhapiTestBoard.h"
#include "hwapi/LM_Phapi.h"
#include "platform/bus/Clock.h"

namespace {

using testing_support::PhapiTest;
using B = testing_support::PhapiTestBoard;

// Drives the board-access object against a simulated bus: a test pokes register contents,
// registers a host, makes one call and peeks at the registers afterwards. The object's state is
// static and registration initialises it only once, so tests that try several boards call
// ResetForTests before each registration. Errors arrive as sim::HostError once a host is
// registered and as ModuleError before that; HostRaise turns the former into a value whose fields
// can be compared.
template <typename F>
sim::HostError HostRaise(F f) {
  try {
    f();
  } catch (const sim::HostError& e) {
    return e;
  }
  // The failure is recorded without ending the test, and the empty error returned lets the
  // caller's comparisons still run. An exception of another type is not caught here and goes on to
  // the test framework.
  ADD_FAILURE() << "nothing raised";
  return {};
}

// ---- Registration, board detection, wait states ----

TEST_F(PhapiTest, RegistrationInitialisesOnceAndFindsThePorts) {
  // A null host is accepted without an error but initialises nothing, so the real registration
  // that follows still does the full work.
  LM_Phapi::LMRegisterAPI(nullptr);
  EXPECT_FALSE(LM_Phapi::m_initialized);
  EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
  LM_Phapi::LMRegisterAPI(&host);
  EXPECT_TRUE(LM_Phapi::m_initialized);
  EXPECT_EQ(LM_Phapi::m_flashapi_p, &host);
  EXPECT_EQ(SingleSktBaseAddrGet(), B::kSinglePort);
  EXPECT_EQ(GangSktBaseAddrGet(), B::kGangPort);
  EXPECT_EQ(host.QueriedSettings(), std::set<std::string>{"Debug Messages in Eventlog"});
  // A second registration keeps the object as it is.
  bus.Poke32(B::kOr3, 0xFFFF00F0u);
  // The option register now holds 15 in bits 4..7. An answer of 5 shows that the second call did
  // not read it again.
  LM_Phapi::LMRegisterAPI(&host);
  EXPECT_EQ(theLM_Phapi.DefaultWSGet(), 5);
}

// The board type tells which chip select carries the FPGA: 1 for chip select 3, 2 for chip select
// 0. The rows tell a match by the upper 12 bits of the base register, 0xFA4: 0xFA4FFFFF matches,
// 0xFA500000 does not. The default wait states are bits 4..7 of the option register of the same
// chip select, so 0xFFFF8050 gives 5 and 0x000000A0 gives 10.
TEST_F(PhapiTest, BoardTypeAndDefaultWaitStatesFromTheChipSelects) {
  struct Case {
    uint32_t br0, or0, br3, or3;
    int type;
    int ws;
  } cases[] = {
      {0, 0, 0xFA400001u, 0xFFFF8050u, 1, 5},
      {0, 0, 0xFA4FFFFFu, 0x000000F0u, 1, 15},
      {0xFA400000u, 0x000000A0u, 0xFA500000u, 0x30u, 2, 10},
      {0xFA400801u, 0x00000000u, 0, 0x70u, 2, 0},
      {0xFA400000u, 0x000000A0u, 0xFA400000u, 0x30u, 1, 3},  // chip select 3 is looked at first
  };
  for (const Case& c : cases) {
    // Without the reset the object would stay initialised and keep the first row's type and wait
    // states.
    LM_Phapi::ResetForTests();
    bus.Poke32(B::kBr0, c.br0);
    bus.Poke32(B::kOr0, c.or0);
    bus.Poke32(B::kBr3, c.br3);
    bus.Poke32(B::kOr3, c.or3);
    LM_Phapi::LMRegisterAPI(&host);
    EXPECT_EQ(theLM_Phapi.BoardTypeGet(), c.type) << std::hex << c.br3;
    EXPECT_EQ(theLM_Phapi.DefaultWSGet(), c.ws) << std::hex << c.br3;
  }
}

TEST_F(PhapiTest, UnknownBoardIsRefusedAndLeavesTheObjectUninitialised) {
  // Each base register misses 0xFA4 by one digit, chip select 3 in the third and chip select 0 in
  // the first, so neither is taken for the FPGA.
  bus.Poke32(B::kBr3, 0xFA500000u);
  bus.Poke32(B::kBr0, 0x0A400000u);
  sim::HostError e = HostRaise([&] { LM_Phapi::LMRegisterAPI(&host); });
  EXPECT_EQ(e.code, 37u);
  EXPECT_EQ(e.text, "unable to determine Controller Board type");
  EXPECT_EQ(e.file, "hwapi/LM_Phapi");
  EXPECT_FALSE(LM_Phapi::m_initialized);
  EXPECT_EQ(theLM_Phapi.BoardTypeGet(), LM_Phapi::BOARD_UNKNOWN);
  // The value 3 is in range, so it is the unknown type that is refused here. The error comes as a
  // HostError, which shows that the host stays registered although initialisation failed.
  e = HostRaise([&] { theLM_Phapi.SetFPGAAccessWS(3); });
  EXPECT_EQ(e.code, 37u);
  EXPECT_EQ(e.text, "unknown Controller Board type");
}

// The wait states go into bits 4..7, and -1 stands for the default found at registration. On chip
// select 3, bit 15 is cleared as well, and the message is printed only if it was set: 0xFFFF8050
// with 3 becomes 0xFFFF0030 and is reported, while 0xFFFF0050 with -1 stays as it is in silence.
TEST_F(PhapiTest, SetFPGAAccessWSWritesTheOptionRegisterOfTheFpgaChipSelect) {
  struct Case {
    bool cs3;      // FPGA on chip select 3 (else 0)
    uint32_t orv;  // option register before
    int ws;
    uint32_t after;
    bool patched;
  } cases[] = {
      {true, 0xFFFF8050u, 3, 0xFFFF0030u, true},    {true, 0xFFFF0050u, -1, 0xFFFF0050u, false},
      {true, 0xFFFF80F0u, -1, 0xFFFF0070u, true},   {true, 0x00000000u, 15, 0x000000F0u, false},
      {false, 0xFFFF8050u, 9, 0xFFFF8090u, false},  // chip select 0: bit 15 is left alone
      {false, 0x00000020u, -1, 0x00000020u, false},
  };
  for (const Case& c : cases) {
    LM_Phapi::ResetForTests();
    bus.Poke32(B::kBr3, c.cs3 ? 0xFA400000u : 0);
    bus.Poke32(B::kBr0, c.cs3 ? 0 : 0xFA400000u);
    // The default comes from the register as found; the cases with -1 and bit 15 set at 0xF0
    // start from a default of 7.
    uint32_t initial = c.ws == -1 && c.orv == 0xFFFF80F0u ? 0xFFFF8070u : c.orv;
    const uint32_t reg = c.cs3 ? B::kOr3 : B::kOr0;
    bus.Poke32(reg, initial);
    Register();
    // Written after registration so that the register can differ from the remembered default. In
    // the row with 0xFFFF80F0 the register holds 15 while the default is 7, and the result
    // 0xFFFF0070 shows that -1 uses the default.
    bus.Poke32(reg, c.orv);
    theLM_Phapi.SetFPGAAccessWS(c.ws);
    EXPECT_EQ(bus.Peek32(reg), c.after) << std::hex << c.orv << " ws " << c.ws;
    EXPECT_EQ(rt.DebugText(), c.patched ? "LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n" : "");
  }
}

TEST_F(PhapiTest, SetFPGAAccessWSRefusesOutOfRangeAndChangesNothing) {
  Register();
  // 16 is the first value that no longer fits the four-bit field, and -2 is the first below -1,
  // which is still a valid request for the default.
  for (int ws : {16, -2, 100}) {
    sim::HostError e = HostRaise([&] { theLM_Phapi.SetFPGAAccessWS(ws); });
    EXPECT_EQ(e.code, 39u) << ws;
    EXPECT_FALSE(e.has_text) << ws;
    EXPECT_EQ(bus.Peek32(B::kOr3), 0xFFFF0050u) << ws;
  }
}

// ---- Masks and modes ----

TEST_F(PhapiTest, SocketMaskIsTheDutMaskReversed) {
  Register();
  struct Case {
    uint16_t dut, socket;
  } cases[] = {{0b0000, 0b0000}, {0b0001, 0b1000}, {0b0010, 0b0100}, {0b0100, 0b0010},
               {0b1000, 0b0001}, {0b0110, 0b0110}, {0b1011, 0b1101}, {0b1111, 0b1111}};
  for (const Case& c : cases) {
    // The DUT mask sits in bits 12..15; the 0xABC below it must not leak into either answer. DUT
    // bit n becomes socket bit 3 - n, so 0b1011 turns into 0b1101.
    bus.Poke16(B::kDutSel, static_cast<uint16_t>(c.dut << 12 | 0x0ABC));
    EXPECT_EQ(ActiveDUTMaskGet(), c.dut);
    EXPECT_EQ(ActiveSocketMaskGet(), c.socket) << c.dut;
  }
}

// The argument counts DUTs from 1, while the read field in bits 8..9 counts from 0, and sockets
// run the other way: DUT 2 sets active bit 0b0010, read field 1 and socket 3. With 0 no DUT is
// active, yet the read field is 0 and the getters answer DUT 1 on socket 4.
TEST_F(PhapiTest, SingleSocketModeSelectsOneDutAsReadDut) {
  Register();
  struct Case {
    uint16_t dut;
    uint16_t active;  // DUT bits 12..15 after
    uint16_t read;    // bits 8..9 after
    uint16_t socket;  // read socket answered
  } cases[] = {{1, 0b0001, 0, 4}, {2, 0b0010, 1, 3}, {3, 0b0100, 2, 2}, {4, 0b1000, 3, 1}, {0, 0, 0, 4}};
  for (const Case& c : cases) {
    // Starting from all ones shows both that the old active and read bits are cleared and that the
    // remaining bits survive.
    bus.Poke16(B::kDutSel, 0xFFFF);
    bus.Poke16(B::kMode, 0x0001);
    theLM_Phapi.SetSingleSktMode(c.dut);
    uint16_t reg = bus.Peek16(B::kDutSel);
    EXPECT_EQ(reg >> 12, c.active) << c.dut;
    EXPECT_EQ((reg >> 8) & 3, c.read) << c.dut;
    EXPECT_EQ(reg & 0x0CFF, 0x0CFF) << c.dut;  // the other bits are kept
    // Bit 9 marks single-socket mode; bit 0 was set before and has to stay.
    EXPECT_EQ(bus.Peek16(B::kMode), 0x0201);
    uint16_t skt = 0, dut = 0;
    EXPECT_TRUE(theLM_Phapi.ActiveReadSocketGet(&skt));
    EXPECT_TRUE(theLM_Phapi.ActiveReadDUTGet(&dut));
    EXPECT_EQ(skt, c.socket) << c.dut;
    EXPECT_EQ(dut, 5 - c.socket) << c.dut;
  }
}

TEST_F(PhapiTest, GangModeSetsTheActiveMaskAndLeavesSingleMode) {
  Register();
  bus.Poke16(B::kDutSel, 0x3ABC);
  bus.Poke16(B::kMode, 0x0203);
  theLM_Phapi.SetGangSktMode(0b1010);
  // Only the top digit changes, from 3 to 0b1010. The read field in bits 8..9 keeps its value, and
  // the mode register loses bit 9 alone.
  EXPECT_EQ(bus.Peek16(B::kDutSel), 0xAABC);
  EXPECT_EQ(bus.Peek16(B::kMode), 0x0003);
  uint16_t dut = 0;
  // The false result says that single-socket mode is off; the output is filled in all the same,
  // from the read field.
  EXPECT_FALSE(theLM_Phapi.ActiveReadDUTGet(&dut));
  EXPECT_EQ(dut, 3);  // bits 8..9 = 2
}

TEST_F(PhapiTest, ModeArgumentsOutOfRangeRaise39AndChangeNoRegister) {
  Register();
  bus.Poke16(B::kDutSel, 0x1234);
  bus.Poke16(B::kMode, 0x0200);
  // These are the first values past each limit: a gang mask has four bits, so 15 is the largest,
  // and a single DUT is 0 to 4.
  std::function<void()> calls[] = {[] { theLM_Phapi.SetGangSktMode(16); },
                                   [] { theLM_Phapi.SetGangSktMode(0xFFFF); },
                                   [] { theLM_Phapi.SetSingleSktMode(5); }};
  for (auto& call : calls) {
    sim::HostError e = HostRaise(call);
    EXPECT_EQ(e.code, 39u);
    EXPECT_FALSE(e.has_text);
    // The mode register starts with bit 9 set, so a gang call that cleared it before checking its
    // argument would be noticed.
    EXPECT_EQ(bus.Peek16(B::kDutSel), 0x1234);
    EXPECT_EQ(bus.Peek16(B::kMode), 0x0200);
  }
}

TEST_F(PhapiTest, SwitchesSetAndClearTheirBitOnly) {
  Register();
  struct Case {
    const char* what;
    uint32_t addr;
    bool wide;  // 32-bit register
    uint32_t bit;
    std::function<void(bool)> set;
  } cases[] = {
      {"legacy", B::kNandCtrl, false, 0x10, [](bool on) { theLM_Phapi.SetNandLegacyMode(on); }},
      {"byte swap", B::kDutSel, false, 0x800, [](bool on) { theLM_Phapi.EnableHWByteSwap(on); }},
      {"gang ws", B::kMode, false, 0x80, [](bool on) { theLM_Phapi.SetGNGWSBit(on); }},
      {"scope", B::kScope, false, 0x80, [](bool on) { ScopePinSet(on); }},
  };
  for (const Case& c : cases) {
    // All clear, all set and a mixed pattern together reveal a write that touches a neighbouring
    // bit. For byte swap, 0x5A5A already has bit 0x800: switching on leaves it, switching off
    // gives 0x525A.
    for (uint32_t start : {0x0000u, 0xFFFFu, 0x5A5Au}) {
      for (bool on : {true, false}) {
        bus.Poke16(c.addr, static_cast<uint16_t>(start));
        c.set(on);
        uint32_t expected = on ? (start | c.bit) : (start & ~c.bit);
        EXPECT_EQ(bus.Peek16(c.addr), expected) << c.what << " " << std::hex << start << " " << on;
      }
    }
  }
}

TEST_F(PhapiTest, AddressShiftFollowsByteSwap) {
  Register();
  // The shift bit, 0x2, ends up set when the request equals the byte-swap state: swap on with a
  // request of on sets it, and so does swap off with a request of off.
  struct Case {
    bool swap, on, shift;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, true}};
  for (const Case& c : cases) {
    bus.Poke16(B::kDutSel, c.swap ? 0x0800 : 0);
    // The bit starts as the opposite of the expected result, so a call that did nothing would fail
    // in each row.
    bus.Poke16(B::kNandCtrl, c.shift ? 0x0400 : 0x0402);
    theLM_Phapi.EnableAddressShift(c.on);
    EXPECT_EQ(bus.Peek16(B::kNandCtrl), c.shift ? 0x0402 : 0x0400) << c.swap << c.on;
  }
  // Mode 1 leaves only bit 10 of the pair, mode 0 only bit 1, and any other value tried here
  // clears both.
  struct Mode {
    int mode;
    uint16_t after;
  } modes[] = {{1, 0x8400}, {0, 0x8002}, {2, 0x8000}, {-1, 0x8000}};
  for (const Mode& m : modes) {
    bus.Poke16(B::kNandCtrl, 0x8406);
    theLM_Phapi.Set32BitAddressShift(m.mode);
    // Bit 2 is set in the starting value 0x8406 and must survive, hence the 0x4 added to each
    // expectation; mode 1 gives 0x8404.
    EXPECT_EQ(bus.Peek16(B::kNandCtrl), static_cast<uint16_t>(m.after | 0x4)) << m.mode;
  }
}

TEST_F(PhapiTest, OscillatorOnAndOff) {
  Register();
  bus.Poke32(B::kIoCtrl, 0x80000001u);
  bus.Poke32(B::kOsc, 0x12345678u);
  bus.Poke16(B::kMode, 0x0001);
  // Switching on clears bit 31 of the I/O control, puts the frequency code into bits 16..23 of the
  // oscillator register (0x12345678 becomes 0x125A5678) and sets bit 12 of the mode register.
  theLM_Phapi.OSC_Control_A31(true, static_cast<AlgorithmTypes::OSC_FREQ_E>(0x5A));
  EXPECT_EQ(bus.Peek32(B::kIoCtrl), 0x00000001u);
  EXPECT_EQ(bus.Peek32(B::kOsc), 0x125A5678u);
  EXPECT_EQ(bus.Peek16(B::kMode), 0x1001);
  // Switching off reverses the two enable bits but ignores the frequency argument: the 0 passed
  // here does not replace 0x5A.
  theLM_Phapi.OSC_Control_A31(false, static_cast<AlgorithmTypes::OSC_FREQ_E>(0));
  EXPECT_EQ(bus.Peek32(B::kIoCtrl), 0x80000001u);
  EXPECT_EQ(bus.Peek32(B::kOsc), 0x125A5678u);
  EXPECT_EQ(bus.Peek16(B::kMode), 0x0001);
}

TEST_F(PhapiTest, FpgaVersionIsTheLowHalf) {
  Register();
  bus.Poke32(B::kFpgaVer, 0x0312ABCDu);
  EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0xABCDu);
}

// Before a host registers nothing reaches the board and nothing is raised.
TEST_F(PhapiTest, BeforeAnyHostGettersAnswerZeroAndWrappersDoNothing) {
  // The registers hold non-zero values so that a getter that did read the board would not answer
  // 0: this one would give a DUT mask of 0b1111.
  bus.Poke16(B::kDutSel, 0xF300);
  bus.Poke16(B::kMode, 0x0200);
  // Counted after the set-up, so only writes made by the calls below can change it.
  const size_t written = bus.BytesWritten();
  EXPECT_EQ(ActiveDUTMaskGet(), 0);
  EXPECT_EQ(ActiveSocketMaskGet(), 0);
  EXPECT_EQ(SingleSktBaseAddrGet(), 0u);
  EXPECT_EQ(GangSktBaseAddrGet(), 0u);
  EXPECT_EQ(SysEvtChk(), 0);
  ScopePinSet(true);
  theLM_Phapi.SetGangSktMode(3);
  theLM_Phapi.SetNandLegacyMode(true);
  EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0u);
  theLM_Phapi.Initialize();
  EXPECT_FALSE(LM_Phapi::m_initialized);
  EXPECT_EQ(bus.BytesWritten(), written);
  EXPECT_EQ(bus.Peek16(B::kDutSel), 0xF300);
}

TEST_F(PhapiTest, SysEvtChkAsksTheHost) {
  Register();
  // The first poll is still answered with 0 and the second reports the stop.
  host.StopAfterPolls(1);
  EXPECT_EQ(SysEvtChk(), 0);
  EXPECT_NE(SysEvtChk(), 0);
}

// ---- Failure records ----

TEST_F(PhapiTest, FailureRecordsPerDut) {
  using Op = AlgorithmTypes::DEV_OP_E;
  Register();
  auto get = [](int dut) {
    Op op{};
    // Starts at 1 so that a getter that left the output alone would not pass for an empty record.
    uint64_t v = 1;
    theLM_Phapi.SocketFailStatusGet(dut, op, v);
    return std::make_pair(op, v);
  };
  for (int d = 0; d < 4; ++d) EXPECT_EQ(get(d), std::make_pair(AlgorithmTypes::DEV_OP_NONE, uint64_t{0}));
  // The mask selects DUTs 0 and 2, and the value needs more than 32 bits, so a record cut to 32
  // bits would show. DUT 2 is recorded again two calls later, and that later record replaces this
  // one.
  theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::PROGRAM, 0b0101, 0x123456789ull);
  theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::ERASE, 0xF0, 7);   // no DUT bits: nothing
  theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::VERIFY, 0x14, 9);  // bit 2 only
  EXPECT_EQ(get(0), std::make_pair(AlgorithmTypes::PROGRAM, uint64_t{0x123456789ull}));
  EXPECT_EQ(get(1), std::make_pair(AlgorithmTypes::DEV_OP_NONE, uint64_t{0}));
  EXPECT_EQ(get(2), std::make_pair(AlgorithmTypes::VERIFY, uint64_t{9}));
  EXPECT_EQ(get(3), std::make_pair(AlgorithmTypes::DEV_OP_NONE, uint64_t{0}));
  theLM_Phapi.SocketFailStatusClear();
  EXPECT_EQ(get(0), std::make_pair(AlgorithmTypes::DEV_OP_NONE, uint64_t{0}));

  // Valid DUT numbers here are 0 to 3. Each limit has its own text, and both raise code 32.
  struct Bad {
    int dut;
    const char* text;
  } bad[] = {{-1, "assert failed: nDUT>=0"},
             {4, "assert failed: nDUT<MAX_SOCKET_NUM"},
             {1000, "assert failed: nDUT<MAX_SOCKET_NUM"}};
  for (const Bad& b : bad) {
    sim::HostError e = HostRaise([&] { get(b.dut); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.text, b.text);
    EXPECT_EQ(e.file, "hwapi/LM_Phapi");
  }
}

// ---- Raising ----

TEST_F(PhapiTest, RaisingWithAndWithoutHost) {
  // Without a host the error is printed to the debug text and thrown as ModuleError; with one it
  // goes to the host and nothing is printed. A null text drops the part after the line number and
  // leaves has_text false, which keeps it apart from an empty text.
  struct Case {
    const char* text;
    std::string debug;
  } cases[] = {{"bad thing", "Error at src/x line 12: bad thing\n"}, {nullptr, "Error at src/x line 12\n"}};
  for (const Case& c : cases) {
    // Removes the host that the previous row registered; the first half of each row needs none.
    LM_Phapi::ResetForTests();
    rt.ClearDebugText();
    try {
      LM_Phapi::ExceptionThrow(552, 12, "src/x", c.text);
    } catch (const ModuleError& e) {
      EXPECT_EQ(e.code, 552u);
      EXPECT_EQ(e.line, 12);
      EXPECT_EQ(e.file, "src/x");
      EXPECT_EQ(e.text, c.text ? c.text : "");
    }
    EXPECT_EQ(rt.DebugText(), c.debug);
    EXPECT_THROW(ExcErrorMsg(32, 3, "f", c.text), ModuleError);
    Register();
    sim::HostError e = HostRaise([&] { LM_Phapi::ExceptionThrow(552, 12, "src/x", c.text); });
    EXPECT_EQ(e, (sim::HostError{552, 12, "src/x", c.text ? c.text : "", c.text != nullptr}));
    e = HostRaise([&] { ExcErrorMsg(32, 40, "g", c.text); });
    EXPECT_EQ(e, (sim::HostError{32, 40, "g", c.text ? c.text : "", c.text != nullptr}));
    EXPECT_EQ(rt.DebugText(), "");
  }
}

// ---- Clock ----

TEST_F(PhapiTest, ClockMsCarriesOverTheMicrosecondWrap) {
  // The microsecond reading wraps at 32 bits, and each wrap adds 4294967 ms, the whole
  // milliseconds in 2^32 microseconds. After 0xFFFFF000, a reading of 0x100 (256 us, 0 ms)
  // therefore answers 4294967. The steps build on one another and must stay in this order, as a
  // wrap shows only against an earlier reading.
  struct Step {
    uint64_t us;
    uint32_t ms;
  } steps[] = {{0xFFFFF000ull, 4294963u},
               {0x100, 4294967u},
               {1000000, 4294967u + 1000u},
               {0xFFFFFFFFull, 4294967u + 4294967u},
               {0, 2u * 4294967u}};
  for (const Step& s : steps) {
    // The clock is set in nanoseconds. The product is 64 bits wide, so the largest reading does
    // not overflow.
    plat::VClock::SetNs(s.us * 1000);
    EXPECT_EQ(LM_Phapi::ClockMS(), s.ms) << s.us;
  }
}

// ---- Start-up callbacks ----

std::vector<int> g_calls;
// A callback takes no argument, so each number needs a function of its own to record which one
// ran.
template <int N>
void Cb() {
  g_calls.push_back(N);
}

TEST_F(PhapiTest, CallbacksRunAtInitialisationAndTheEleventhIsDropped) {
  // The list is global and would otherwise still hold the calls of an earlier run.
  g_calls.clear();
  // Eleven entries for ten places: the null takes a place like the others, so Cb<9> still fits and
  // Cb<10> is the one dropped.
  void (*cbs[])() = {Cb<0>, Cb<1>, Cb<2>, nullptr, Cb<4>, Cb<5>, Cb<6>, Cb<7>, Cb<8>, Cb<9>, Cb<10>};
  for (auto cb : cbs) LM_Phapi::InitCallbackSet(cb);
  EXPECT_EQ(rt.DebugText(), "LM_Phapi::InitCallbackSet: Max exceeded\n");
  rt.ClearDebugText();
  LM_Phapi::LMRegisterAPI(&host);
  // Callbacks run in the order they were set. Number 3 is missing because its entry is null and is
  // skipped.
  EXPECT_EQ(g_calls, (std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9}));
  std::string expected;
  // Ten lines are expected, not nine: the null entry is announced as well, though nothing is
  // called for it.
  for (int i = 0; i < 10; ++i) expected += "LM_Phapi: InitializeCallBack_" + std::to_string(i) + "\n";
  EXPECT_EQ(rt.DebugText(), expected);
}

// ---- Allocation tracking ----

TEST_F(PhapiTest, MallocInfoAddsRemovesAndDumps) {
  // Only the addresses of these variables are used, as keys; nothing is allocated.
  int a = 0, b = 0, c = 0;
  std::string longName(150, 'n');
  AddMallocInfo(&a, 10, "fa.cpp");
  AddMallocInfo(&b, 20, longName.c_str());
  AddMallocInfo(&c, 30, "fc.cpp");
  AddMallocInfo(&a, 40, "again.cpp");
  RemoveMallocInfo(&a);   // the first entry for &a only
  RemoveMallocInfo(&rt);  // unknown: nothing
  rt.ClearDebugText();
  DumpMallocInfo();
  // Formats the pointer with the same %p as the expected dump, so the test does not depend on
  // where the variables lie.
  auto line = [](const void* p, const std::string& f, int l) {
    char buf[300];
    std::snprintf(buf, sizeof buf, "MALLOC: p=%p, %s line %d\n", p, f.c_str(), l);
    return std::string(buf);
  };
  // The entries keep the order in which they were added, with &a last because its first entry is
  // gone. The name of 150 characters is cut to 99.
  EXPECT_EQ(rt.DebugText(), "DumpMallocInfo:\n" + line(&b, std::string(99, 'n'), 20) +
                                line(&c, "fc.cpp", 30) + line(&a, "again.cpp", 40));
}

}  // namespace
