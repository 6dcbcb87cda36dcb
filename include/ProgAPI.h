// The host program's programming interface, reached only through virtual calls. The order of
// the virtual functions is the host's slot order; slots the module never calls are kept as
// placeholders so that every slot stays in its place.
#pragma once

#include <cstdint>

#include "include/AlgorithmTypes.h"
#include "platform/bus/Bus.h"

class ProgAPI {
 public:
  using BusAddr = plat::BusAddr;
  using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

  // Indices and values the host's answers are asked and read with.
  static constexpr int HOST_INFO_IMAGE_SIZE = 18;  // InfoStrGet: the image size in decimal
  static constexpr int HOST_OPT_BYTE_SWAP = 8;     // OptionGet: 16-bit image words low byte first
  static constexpr int SKT_STATE_ACTIVE = 1;       // SocketStateGet: the socket is in the job
  static constexpr int SECT_SEL_ERASE = 0;         // SectorSelGet/Set kinds: erase,
  static constexpr int SECT_SEL_PROGRAM = 1;       // program, verify, read, blank check, OTP
  // CurrentOpGet's codes that the module tells jobs apart by.
  static constexpr uint32_t HOST_OP_PROGRAM = 3;
  static constexpr uint32_t HOST_OP_BLANK_CHECK = 5;
  static constexpr uint32_t HOST_OP_VERIFY_AFTER_PROGRAM = 10;  // the verify of a program job
  static constexpr uint32_t HOST_OP_READ = 13;

  virtual ~ProgAPI() = default;                                          // slots 0, 1
  virtual void Supply1Set(uint16_t level, bool last) = 0;                // slot 2
  virtual void Supply2Set(uint16_t level, bool last) = 0;                // slot 3
  virtual void Supply3Set(uint16_t level, bool last) = 0;                // slot 4
  virtual void Slot5() {}                                                // slot 5
  virtual void PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int a, int b) = 0;  // slot 6
  // Non-zero: a stop was requested; the running operation returns 1.
  virtual int SysEvtPoll() = 0;                                          // slot 7
  virtual void Slot8() {}                                                // slot 8
  virtual void Slot9() {}                                                // slot 9
  virtual void PinModeSet(PIN_NAME_E pin, int mode, int level) = 0;      // slot 10
  virtual void Delay(uint32_t time) = 0;                                 // slot 11
  virtual void Slot12() {}                                               // slot 12
  virtual BusAddr AuxAddrGet() = 0;                                      // slot 13
  virtual BusAddr GangPortAddrGet() = 0;                                 // slot 14
  virtual BusAddr CompareValueAddrGet() = 0;                             // slot 15
  virtual BusAddr CompareMaskAddrGet() = 0;                              // slot 16
  // 18: the image size in decimal.
  virtual const char* InfoStrGet(int index) = 0;                         // slot 17
  // 8 non-zero: 16-bit image words are delivered low byte first.
  virtual int OptionGet(int index) = 0;                                  // slot 18
  virtual BusAddr SinglePortAddrGet() = 0;                               // slot 19
  virtual void NandPinsSet(int count, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale,
                           PIN_NAME_E cle) = 0;                          // slot 20
  // Answers 0 when no active socket is left (the operation stops).
  virtual uint8_t SocketFailReport(DEV_OP_E op, uint8_t dutMask, uint32_t address,
                                   uint16_t data) = 0;                   // slot 21
  virtual void Slot22() {}                                               // slot 22
  virtual void Slot23() {}                                               // slot 23
  // kind 0 erase, 1 program/verify/read/blank check/OTP.
  virtual bool SectorSelGet(int kind, uint32_t sector) = 0;              // slot 24
  virtual void SectorSelSet(int kind, uint32_t sector, bool selected) = 0;  // slot 25
  virtual void HwParamSet(uint32_t value) = 0;                           // slot 26
  virtual void Slot27() {}                                               // slot 27
  virtual void* MemBufGet(uint32_t bytes) = 0;                           // slot 28
  virtual void MemBufFree(void* buffer) = 0;                             // slot 29
  // Absent: false, and *value is left untouched.
  virtual bool SFValueGet(const char* name, uint32_t* value) = 0;        // slot 30
  virtual bool SFStringGet(const char* name, const char** value) = 0;    // slot 31
  virtual void EvtLogPost(const char* line) = 0;                         // slot 32
  virtual bool PinCheck(PIN_NAME_E pin) = 0;                             // slot 33
  // Does not return to the raising code.
  [[noreturn]] virtual void ExceptionRaise(uint32_t code, uint16_t line, const char* file,
                                           const char* text) = 0;        // slot 34
  // state 1 active, 4 disabled; socket 1..4.
  virtual void SocketStateSet(int state, uint16_t socket) = 0;           // slot 35
  virtual void Slot36() {}                                               // slot 36
  virtual uint32_t* CurrentOpGet() = 0;                                  // slot 37
  virtual int SocketStateGet(uint16_t socket) = 0;                       // slot 38
  virtual void Slot39() {}                                               // slot 39
  virtual void Slot40() {}                                               // slot 40
  // The host's work space; answers its size in bytes.
  virtual uint32_t WorkSpaceGet(void** out) = 0;                         // slot 41
  // Points *buffer at `length` image bytes from image byte address `addr`; answers the bytes
  // delivered (fewer than asked: the image ends there, which callers treat as a failure).
  virtual uint32_t ImageBufGet(uint32_t addr, void** buffer, uint32_t length) = 0;  // slot 42
  virtual void Slot43() {}                                               // slot 43
  virtual void Slot44() {}                                               // slot 44
  virtual void Slot45() {}                                               // slot 45
  virtual void Slot46() {}                                               // slot 46
  virtual void Slot47() {}                                               // slot 47
  // 1 before, 2 after a command sequence.
  virtual void CmdPhaseSet(int phase) = 0;                               // slot 48
  virtual void Slot49() {}                                               // slot 49
  virtual void Slot50() {}                                               // slot 50
  virtual void Slot51() {}                                               // slot 51
  virtual BusAddr ResourceAddrGet(int index) = 0;                        // slot 52
  virtual void Slot53() {}                                               // slot 53
  virtual void Slot54() {}                                               // slot 54
  virtual void Slot55() {}                                               // slot 55
  virtual void Slot56() {}                                               // slot 56
  virtual void Slot57() {}                                               // slot 57
  virtual void Slot58() {}                                               // slot 58
  // 0 at the start, 1 at the end of the initial bad-block scan.
  virtual void BBScanStateSet(int state) = 0;                            // slot 59
  // 1 after power-up, 0 before power-down.
  virtual void DevicePoweredSet(int powered) = 0;                        // slot 60
  virtual void Slot61() {}                                               // slot 61
  virtual void SectorSelApply() = 0;                                     // slot 62
  virtual void Slot63() {}                                               // slot 63
  virtual void Slot64() {}                                               // slot 64
  virtual void Slot65() {}                                               // slot 65
  virtual void Slot66() {}                                               // slot 66
  virtual void Slot67() {}                                               // slot 67
  virtual void Slot68() {}                                               // slot 68
  // 1 = program job.
  virtual int JobTypeGet() = 0;                                          // slot 69
  virtual void Slot70() {}                                               // slot 70
  virtual void Slot71() {}                                               // slot 71
  virtual void Slot72() {}                                               // slot 72
  virtual void Slot73() {}                                               // slot 73
  virtual void Slot74() {}                                               // slot 74
  virtual void Slot75() {}                                               // slot 75
  virtual void Slot76() {}                                               // slot 76
  virtual void Slot77() {}                                               // slot 77
  virtual void Slot78() {}                                               // slot 78
  virtual void Slot79() {}                                               // slot 79
  virtual void Slot80() {}                                               // slot 80
  virtual void Slot81() {}                                               // slot 81
  virtual void Slot82() {}                                               // slot 82
  virtual void Slot83() {}                                               // slot 83
  virtual void Slot84() {}                                               // slot 84
  virtual void Slot85() {}                                               // slot 85
  // cmd 1 query, 2 advance, 3 seek.
  virtual bool HSStreamCtrl(int cmd, uint32_t* state, uint64_t* position, uint32_t* extra) = 0;  // slot 86
};

// The same host object where host interface type 2 is expected.
class FlashProgAPI : public ProgAPI {};
