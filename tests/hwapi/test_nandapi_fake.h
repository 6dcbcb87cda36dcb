// A register-file stand-in for the controller board, for the NAND bus layer's unit tests: plain
// big-endian memory over the board's address range, with hooks where a test needs behaviour
// (busy bits, results, stuck bits), an optional access trace, and a small gang-port model (each
// gang read clocks one word out of four data sources and answers the mismatch mask).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hwapi/LM_Phapi.h"
#include "hwapi/NANDAPI.h"
#include "platform/bus/Bus.h"
#include "platform/ose/ose.h"
#include "sim/host/SimHost.h"

namespace nandapi_test {

// Addresses of the stand-in board. The FPGA sits on chip select 3 at 0xFA400000; the processor's
// internal memory map (chip selects, timer) at 0xFA200000.
struct Map {
  static constexpr uint32_t kLow = 0xFA000000u;
  static constexpr uint32_t kSize = 0x01000000u;
  static constexpr uint32_t kImmr = 0xFA200000u;
  static constexpr uint32_t kBr3 = kImmr + 0x118, kOr3 = kImmr + 0x11C;
  static constexpr uint32_t kBase = 0xFA400000u;  // FPGA base = 64 KB page of the control register
  static constexpr uint32_t kFpgaCtrl = kBase + 0x00;
  static constexpr uint32_t kDutAddr0 = kBase + 0x10;  // + 2 i
  static constexpr uint32_t kMode = kBase + 0x20;
  static constexpr uint32_t kDutSel = kBase + 0x22;
  static constexpr uint32_t kAux7 = kBase + 0x24;
  static constexpr uint32_t kIoCtrl = kBase + 0x28;
  static constexpr uint32_t kAux9 = kBase + 0x2C;
  static constexpr uint32_t kVersion = kBase + 0x30;
  static constexpr uint32_t kDutData0 = kBase + 0x40;  // + 2 i
  static constexpr uint32_t kTiming = kBase + 0x48;
  static constexpr uint32_t kNandCtrl = kBase + 0x4C;
  static constexpr uint32_t kSinglePort = kBase + 0x50;
  static constexpr uint32_t kGangPort = kBase + 0x52;
  static constexpr uint32_t kCompValue = kBase + 0x54;
  static constexpr uint32_t kCompMask = kBase + 0x56;
  static constexpr uint32_t kCmd = kBase + 0x80, kCfg = kBase + 0x84, kCount = kBase + 0x88;
  static constexpr uint32_t kCompQ = kBase + 0x8C;
  static constexpr uint32_t kSw1 = kBase + 0x90, kSw2 = kBase + 0x94, kSw3 = kBase + 0x98;
  static constexpr uint32_t kPinMux = kBase + 0xA0, kBitErr = kBase + 0xA4, kExtPin = kBase + 0xA8;
  static constexpr uint32_t kBusyWait = kBase + 0xAC, kLen2 = kBase + 0xB0;
  static constexpr uint32_t kHsAddr = kBase + 0x250;
  static constexpr uint32_t kBram = kBase + 0x10000, kAddrRegs = kBase + 0x12000;
  static constexpr uint32_t kBram2 = kBase + 0x14000, kBitErrRec = kBase + 0x16000;
  static constexpr uint32_t kHsBram = kBase + 0x18000, kHsBram3 = kBase + 0x1A400;
  static constexpr uint32_t kTimer = 0xFA20099Cu;
  static constexpr uint32_t kHsCtrl = 0xFA800218u, kHsLen1 = 0xFA800228u, kHsLen2 = 0xFA800240u;
  static constexpr uint32_t kHsWindow = 0xFA824000u;
};

struct Access {
  char kind;  // 'R', 'W', or 'r' / 'w' for block transfers (value = byte count)
  int width;
  uint32_t addr;
  uint32_t value;
  bool operator==(const Access&) const = default;
};

class FakeBoard : public plat::Bus {
 public:
  using ReadHook = std::function<uint32_t(uint32_t stored)>;
  using WriteHook = std::function<void(uint32_t value)>;

  FakeBoard() : m_mem(new uint8_t[Map::kSize]()) {}

  // ---- plat::Bus ----
  uint8_t Read8(plat::BusAddr a) override { return static_cast<uint8_t>(Read(a, 1)); }
  uint16_t Read16(plat::BusAddr a) override { return static_cast<uint16_t>(Read(a, 2)); }
  uint32_t Read32(plat::BusAddr a) override { return Read(a, 4); }
  void Write8(plat::BusAddr a, uint8_t v) override { Write(a, 1, v); }
  void Write16(plat::BusAddr a, uint16_t v) override { Write(a, 2, v); }
  void Write32(plat::BusAddr a, uint32_t v) override { Write(a, 4, v); }
  void ReadBlock(plat::BusAddr a, uint8_t* dst, size_t n) override {
    if (trace) log.push_back({'r', 0, a, static_cast<uint32_t>(n)});
    if (InMem(a, n)) {
      std::memcpy(dst, &m_mem[a - Map::kLow], n);
      return;
    }
    for (size_t i = 0; i < n; ++i) dst[i] = *Cell(static_cast<uint32_t>(a + i));
  }
  void WriteBlock(plat::BusAddr a, const uint8_t* src, size_t n) override {
    if (trace) log.push_back({'w', 0, a, static_cast<uint32_t>(n)});
    if (InMem(a, n) && NoStuckIn(a, n)) {
      std::memcpy(&m_mem[a - Map::kLow], src, n);
      return;
    }
    for (size_t i = 0; i < n; ++i) StoreByte(static_cast<uint32_t>(a + i), src[i]);
  }
  uint32_t ReadSpr(uint32_t spr) override { return spr == 638 ? Map::kImmr : 0; }

  // ---- Test side: memory without bus cycles or hooks ----
  uint32_t Peek(uint32_t a, int width) const {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | *CellC(a + static_cast<uint32_t>(i));
    return v;
  }
  uint32_t Peek32(uint32_t a) const { return Peek(a, 4); }
  uint16_t Peek16(uint32_t a) const { return static_cast<uint16_t>(Peek(a, 2)); }
  void Poke(uint32_t a, int width, uint32_t v) {
    for (int i = width - 1; i >= 0; --i, v >>= 8)
      StoreByte(a + static_cast<uint32_t>(i), static_cast<uint8_t>(v));
  }
  void Poke32(uint32_t a, uint32_t v) { Poke(a, 4, v); }
  void Poke16(uint32_t a, uint16_t v) { Poke(a, 2, v); }
  // A byte whose bits in `mask` always hold `value`'s bits (a stuck-at fault).
  void StickBits(uint32_t a, uint8_t mask, uint8_t value) {
    m_stuck[a] = {mask, static_cast<uint8_t>(value & mask)};
    StoreByte(a, *Cell(a));
  }

  // Hooks: a read hook answers the read from the stored value; a write hook runs after the store.
  std::map<uint32_t, ReadHook> onRead;
  std::map<uint32_t, WriteHook> onWrite;

  // Gang-port model: each gang read takes word `gangIndex` of every DUT's data, latches it in the
  // DUT data registers and answers the DUTs that differ from the compare value outside the mask.
  bool gangModel = false;
  uint16_t gangWidthMask = 0xFF;
  std::array<std::vector<uint16_t>, 4> gangData;
  size_t gangIndex = 0;
  std::array<uint32_t, 4> dutDataReads{};

  bool trace = false;
  std::vector<Access> log;

 private:
  static bool InMem(uint32_t a, size_t n) { return a >= Map::kLow && a - Map::kLow + n <= Map::kSize; }
  bool NoStuckIn(uint32_t a, size_t n) const {
    auto it = m_stuck.lower_bound(a);
    return it == m_stuck.end() || it->first >= a + n;
  }
  uint8_t* Cell(uint32_t a) {
    if (a - Map::kLow < Map::kSize) return &m_mem[a - Map::kLow];
    return &m_other[a];
  }
  const uint8_t* CellC(uint32_t a) const {
    if (a - Map::kLow < Map::kSize) return &m_mem[a - Map::kLow];
    auto it = m_other.find(a);
    static const uint8_t kZero = 0;
    return it == m_other.end() ? &kZero : &it->second;
  }
  void StoreByte(uint32_t a, uint8_t v) {
    auto it = m_stuck.find(a);
    if (it != m_stuck.end()) v = static_cast<uint8_t>((v & ~it->second.first) | it->second.second);
    *Cell(a) = v;
  }
  uint32_t Read(uint32_t a, int width) {
    uint32_t v = Peek(a, width);
    if (gangModel && a == Map::kGangPort && width == 2) v = GangRead();
    for (int i = 0; i < 4; ++i) {
      if (a == Map::kDutData0 + 2u * static_cast<uint32_t>(i)) ++dutDataReads[static_cast<size_t>(i)];
    }
    auto h = onRead.find(a);
    if (h != onRead.end()) v = h->second(v);
    if (trace) log.push_back({'R', width, a, v});
    return v;
  }
  void Write(uint32_t a, int width, uint32_t v) {
    if (trace) log.push_back({'W', width, a, v});
    Poke(a, width, v);
    auto h = onWrite.find(a);
    if (h != onWrite.end()) h->second(v);
  }
  uint16_t GangRead() {
    const uint16_t comp = Peek16(Map::kCompValue);
    const uint16_t ignore = Peek16(Map::kCompMask);
    uint16_t mask = 0;
    for (size_t i = 0; i < 4; ++i) {
      const uint16_t d = gangIndex < gangData[i].size() ? gangData[i][gangIndex] : comp;
      Poke16(Map::kDutData0 + 2u * static_cast<uint32_t>(i), d);
      if (((d ^ comp) & ~ignore & gangWidthMask) != 0) mask = static_cast<uint16_t>(mask | (1u << i));
    }
    ++gangIndex;
    return mask;
  }

  std::unique_ptr<uint8_t[]> m_mem;
  std::map<uint32_t, uint8_t> m_other;
  std::map<uint32_t, std::pair<uint8_t, uint8_t>> m_stuck;
};

template <typename F>
sim::HostError Raised(F&& f) {
  try {
    f();
  } catch (const sim::HostError& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was raised";
  return {};
}

// A host with the stand-in board's addresses, the board attached to the bus, and LM_Phapi
// registered. Board() answers the FPGA version word `version` (revision in the top byte).
class NandApiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    LM_Phapi::ResetForTests();
    plat::BusAttach(&bus);
    const std::pair<int, uint32_t> res[] = {
        {0, Map::kDutAddr0},      {1, Map::kDutAddr0 + 2},  {2, Map::kDutAddr0 + 4},  {3, Map::kDutAddr0 + 6},
        {4, Map::kFpgaCtrl},      {5, Map::kMode},          {6, Map::kDutSel},        {7, Map::kAux7},
        {8, Map::kIoCtrl},        {9, Map::kAux9},          {12, Map::kVersion},      {13, Map::kDutData0},
        {14, Map::kDutData0 + 2}, {15, Map::kDutData0 + 4}, {16, Map::kDutData0 + 6}, {21, Map::kTiming},
        {26, Map::kNandCtrl},
    };
    for (auto [i, a] : res) host.SetResourceAddr(i, a);
    host.SetSinglePortAddr(Map::kSinglePort);
    host.SetGangPortAddr(Map::kGangPort);
    host.SetCompareValueAddr(Map::kCompValue);
    host.SetCompareMaskAddr(Map::kCompMask);
    bus.Poke32(Map::kBr3, 0xFA400001u);
    bus.Poke32(Map::kOr3, 0xFFFF0050u);  // five wait states
    bus.Poke16(Map::kDutSel, 0xF000);    // all four DUTs active
    // The processor's timer counts one step per read.
    InstallTimer();
    LM_Phapi::LMRegisterAPI(&host);
    rt.ClearDebugText();
  }
  void TearDown() override {
    // Hooks may refer to a test's locals: the teardown runs without them.
    bus.onRead.clear();
    bus.onWrite.clear();
    bus.gangModel = false;
    InstallTimer();
    api.reset();
    plat::BusAttach(nullptr);
    LM_Phapi::ResetForTests();
  }

  // A fresh bus layer on an FPGA with this version word; raises what Initialize raises.
  NANDHardwareAPI& Make(uint32_t version, bool dutCE = false) {
    bus.Poke32(Map::kVersion, version);
    api = std::make_unique<NANDHardwareAPI>();
    api->Initialize(&host, dutCE);
    return *api;
  }
  void InstallTimer() {
    bus.onRead[Map::kTimer] = [this](uint32_t) { return static_cast<uint32_t>(++m_timer); };
  }

  ose::Runtime rt;
  FakeBoard bus;
  sim::SimHost host;
  std::unique_ptr<NANDHardwareAPI> api;
  uint16_t m_timer = 0;
};

}  // namespace nandapi_test
