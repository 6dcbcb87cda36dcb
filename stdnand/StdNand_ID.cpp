// The ID check: every socket must answer the device's identification words. All sockets are read
// at once; the expected word goes into the gang-compare value register and one read of the gang
// port answers which DUTs differ.
#include <cstdint>
#include <cstdio>
#include <string>

#include "hwapi/LM_Phapi.h"
#include "platform/ose/ose.h"
#include "stdnand/StdNand.h"
#include "stdnand/StdNandInternal.h"

namespace {

using namespace stdnand_internal;

constexpr uint32_t FLAGB_RESET_EACH_PASS = 0x02;  // the loop resets the die after every pass
constexpr uint32_t FLAGC_DOUBLE_READ_ID = 0x02;   // one read-ID sequence before the one compared
constexpr uint32_t kExtraIDAddress = 0xED00;      // report address of extra ID word j: 0xED00 + j
constexpr uint32_t kMaxExtraIDs = 10;

}  // namespace

uint32_t StdNand::IDCheck() {
  ose::dbgprintf("StdNand::IDCheck()\n");
  const DEVPARMS& dev = *m_DevParms_p;
  SwitchToDie(0, nullptr);
  bool ok = true;
  const uint32_t dies = DieCountGet();
  const uint32_t extra = m_ExtraIDCount < kMaxExtraIDs ? m_ExtraIDCount : kMaxExtraIDs;

  // One compare of the next ID word: answers false when no socket is left.
  auto compare = [this](uint16_t expected, uint32_t address) {
    CompareValueSet(expected);
    CompareMaskSet(m_DataCompMask);
    const uint16_t m = GangRead();
    return m == 0 || MisCompare(ID_CHECK, static_cast<uint8_t>(m), address, expected) != 0;
  };

  for (uint32_t die = 0; die < dies && ok; ++die) {
    SwitchToDie(die, nullptr);
    CeSet(PIN_LEVEL_LOW);
    if ((dev.flags_c & FLAGC_DOUBLE_READ_ID) != 0) {
      ReadIdSequence();
      CompareValueSet(dev.id1);
      (void)GangRead();
    }
    ReadIdSequence();
    ok = compare(dev.id1, 0);
    // id2 is read after SwitchToDie, which puts the selected die's word there.
    if (ok) ok = compare(dev.id2, 0);
    for (uint32_t j = 0; j < extra && ok; ++j) ok = compare(m_ExtraIDs[j], kExtraIDAddress + j);
  }
  if (!ok) return 0;
  return ResetDevice() == 0 ? 1 : 0;
}

uint32_t StdNand::IDCheckLoop(int count) {
  char line[64];
  std::snprintf(line, sizeof line, "StdNand::IDCheckLoop: count = %d", count);
  m_FlashProgAPI_p->EvtLogPost(line);
  const DEVPARMS& dev = *m_DevParms_p;
  SwitchToDie(0, nullptr);
  CompareMaskSet(m_DataCompMask);
  bool ok = true;
  const uint32_t dies = DieCountGet();

  for (uint32_t die = 0; die < dies && ok; ++die) {
    SwitchToDie(die, nullptr);
    for (int pass = 0; pass < count; ++pass) {
      CeSet(PIN_LEVEL_LOW);
      if ((dev.flags_c & FLAGC_DOUBLE_READ_ID) != 0) {
        ReadIdSequence();
        CompareValueSet(dev.id1);
        (void)GangRead();
      }
      ReadIdSequence();
      // The data lines alternate between all ones and all zeros from pass to pass.
      m_nand_hw_p->SetDataPins(pass % 2 == 0 ? 0xFFFF : 0x0000, true);
      // A reset in an earlier pass leaves the mask at the status bits: both are set each time.
      uint16_t expected = dev.id1;
      CompareValueSet(expected);
      CompareMaskSet(m_DataCompMask);
      uint16_t m = GangRead();
      if (m == 0) {
        expected = dev.id2;
        CompareValueSet(expected);
        CompareMaskSet(m_DataCompMask);
        m = GangRead();
      }
      if (m != 0) {
        if (MisCompare(ID_CHECK, static_cast<uint8_t>(m), 0, expected) == 0) ok = false;
        m_FlashProgAPI_p->EvtLogPost(
            ("StdNand::IDCheckLoop(): failed on socket(s): " + SocketList(m)).c_str());
      }
      if ((dev.flags_b & FLAGB_RESET_EACH_PASS) != 0 && ResetDie() != 0) ok = false;
      CeSet(PIN_LEVEL_HIGH);
      if (!ok) {
        ResetDevice();
        return 0;
      }
    }
  }
  CeSet(PIN_LEVEL_HIGH);
  return ResetDevice() == 0 ? 1 : 0;
}
