// What the simulated host forwards to, and asks of, the simulated controller board: register
// addresses by resource index, socket activity, the NAND pin assignment, pin levels, supplies.
// SimBoard implements it; SimHost works without one (then it answers from a registered table).
#pragma once

#include <cstdint>

#include "include/AlgorithmTypes.h"
#include "platform/bus/Bus.h"

namespace sim {

// The host's image stream as the board's streaming block reads it: bytes from the stream's
// current position on, without moving it (the module moves the stream through the host).
class HostStreamSource {
 public:
  virtual ~HostStreamSource() = default;
  // Copies up to n bytes to dst; answers how many there were.
  virtual uint32_t StreamRead(uint8_t* dst, uint32_t n) = 0;
};

class HostBoardLink {
 public:
  virtual ~HostBoardLink() = default;

  // Register addresses.
  virtual plat::BusAddr ResourceAddr(int index) = 0;
  virtual plat::BusAddr AuxAddr() = 0;
  virtual plat::BusAddr GangPortAddr() = 0;
  virtual plat::BusAddr CompareValueAddr() = 0;
  virtual plat::BusAddr CompareMaskAddr() = 0;
  virtual plat::BusAddr SinglePortAddr() = 0;

  // A socket (1..4) was set active (state 1) or taken out (failed, disabled): the board's
  // active bit of DUT 5 - socket follows.
  virtual void SocketEnabled(int socket, bool enabled) = 0;
  // The NAND pin assignment (which control bits are CLE and ALE follows from it).
  virtual void NandPins(PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) = 0;
  virtual void PinLevel(PIN_NAME_E pin, PIN_LEVEL_E level) = 0;
  virtual void PinMode(PIN_NAME_E pin, int mode, int level) = 0;
  virtual bool PinCheck(PIN_NAME_E pin) = 0;
  // Supply n (1..3) set to a level (0 = off).
  virtual void Supply(int n, uint16_t level) = 0;
  virtual void DevicePowered(bool powered) = 0;
  virtual void HwParam(uint32_t value) = 0;
  // Where the board's streaming block reads the image from (null: nowhere). A host tells its
  // board when it attaches and when it detaches.
  virtual void StreamSourceSet(HostStreamSource* source) { static_cast<void>(source); }
};

}  // namespace sim
