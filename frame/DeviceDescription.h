// The device this module serves, described by four constant records, and the creation of the
// algorithm object from them. Tests and the simulated programmer can describe another device
// (a small geometry, 8 or 16 bits, several dies, an OTP table) with TestDeviceDescription.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "include/DevRecords.h"

class QVAlgorithm;
class StdNand;

namespace devdesc {

// This build: a 1-Gbit-class x16 NAND device (host device number 650), 1,024 blocks of 64 pages
// of 1,024 + 32 words, at most 20 bad blocks.
extern const DEVPARMS _parms;
extern const DEVPINS _pins;
extern const DEVSECTORS _sects;
extern const StdNandParamsPins alg_params;

}  // namespace devdesc

// Builds the algorithm object of this build's device in the module's pool and answers its
// QVAlgorithm interface, or null when it cannot be created.
QVAlgorithm* BuildDeviceAlgorithm();

// A device description held in one place. The object created from it keeps pointers into it (pins,
// sectors, die and OTP tables, the selector name): keep the description alive, and where it is,
// for as long as the object lives.
struct TestDeviceDescription {
  DEVPARMS m_Parms = {};
  DEVPINS m_Pins = {};
  DEVSECTORS m_Sects = {};
  StdNandParamsPins m_Params = {};
  std::vector<NandDieInfo> m_Dies;  // empty: no die table
  bool m_bHasOtp = false;
  NAND_OTP_Info m_Otp = {};
  std::string m_BBTypeSFName;  // empty: the scheme selector is "Bad block handling type"
  uint32_t m_DieAreaStart = 0;
  uint32_t m_DieDataStart = 0;
  uint32_t m_DieAreaEnd = 0;
  uint32_t m_DieDataEnd = 0;
  uint32_t m_DevUserMax = 0;
  bool m_bUse8BitBBMarking = false;

  // A geometry of one's own: what Small builds from. Zero or empty fields take the derived value.
  struct SmallOptions {
    uint32_t blocks = 16;
    uint32_t pages = 4;              // per block
    uint32_t mainWords = 64;         // per page
    uint32_t spareWords = 8;         // per page
    uint8_t width = 16;              // bits per word: 8 or 16
    std::optional<uint32_t> maxBad;  // empty: blocks / 8 (at least 1)
    // The blocks split evenly over this many dies (the last takes the rest); die i has CE pin
    // pin_ce + i and answers id2 + i.
    uint32_t dies = 1;
    std::optional<uint16_t> id1;  // empty: this build's ID words
    std::optional<uint16_t> id2;
    // Address style; empty: two column cycles, and two row cycles while the pages of a die fit
    // 16 bits, else three.
    std::optional<uint32_t> aleStyle;
    // Busy-wait limits (poll counts); zero: this build's, which cover the simulated device's
    // times at every geometry.
    uint32_t eraseTimeout = 0;
    uint32_t progTimeout = 0;
    uint32_t readTimeout = 0;
    uint32_t resetTimeout = 0;
  };

  // A copy of this build's device.
  static TestDeviceDescription Build();
  // This build's device with another geometry: `blocks` blocks of `pages` pages of `mainWords` +
  // `spareWords` words of `width` bits (8 or 16); sector count, size, sector table and the image's
  // block count follow, and at most blocks / 8 bad blocks are allowed (at least 1).
  static TestDeviceDescription Small(uint32_t blocks, uint32_t pages, uint32_t mainWords, uint32_t spareWords,
                                     uint8_t width);
  // This build's device with the geometry, limits, dies and IDs of `o`.
  static TestDeviceDescription Small(const SmallOptions& o);

  // The blocks split evenly into `count` dies (the last takes the rest), each with the device's
  // second ID word and CE pin; the die-count bits of flags C follow. 1 removes the table.
  void SplitIntoDies(uint32_t count);
  // A die table of one's own; the die-count bits of flags C follow its size.
  void SetDies(const std::vector<NandDieInfo>& dies);
  void SetOtp(const NAND_OTP_Info& otp);
  // Recomputes the size word and the sector table from the geometry.
  void UpdateDerived();
};

// Builds a StdNand from the description in the module's pool (the form with OTP and die tables);
// null when the constructor refuses the description.
StdNand* CreateStdNand(TestDeviceDescription& d);
