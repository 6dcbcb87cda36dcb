// Enumerations shared by the algorithm interface classes, the hardware layer and the host.
#pragma once

#include <cstdint>

class AlgorithmTypes {
 public:
  // Device operation: passed with failure reports, busy waits and streaming starts.
  enum DEV_OP_E : uint32_t {
    ID_CHECK = 0,
    BLANK_CHECK = 1,
    ERASE = 2,
    PROGRAM = 3,
    VERIFY = 5,
    READ = 6,
    BB_CHECK = 7,
    DEV_OP_NONE = 23,  // operation value of a cleared socket failure record
  };

  // Class of an algorithm object. The 32-bit word that holds it may carry ALGO_TYPE_POOL_FLAG.
  enum ALGO_TYPE_E : uint32_t {
    ALGO_TYPE_BASE = 1,
    ALGO_TYPE_FLASH = 2,
    ALGO_TYPE_KIND3 = 3,
    ALGO_TYPE_KIND4 = 4,
    ALGO_TYPE_FLASH64 = 5,
    ALGO_TYPE_KIND6 = 6,
    ALGO_TYPE_KIND8 = 8,
    ALGO_TYPE_KIND9 = 9,
  };
  static constexpr uint32_t ALGO_TYPE_POOL_FLAG = 0x80000000u;

  // Capability query.
  enum ALG_SUPPORT_QUERY_E : uint32_t {
    ALG_SUPPORT_IMAGE_PAGING = 0,
    ALG_SUPPORT_HS = 2,
  };

  // Oscillator frequency code for the oscillator register; no value is named.
  enum OSC_FREQ_E : uint32_t {};
};

// Which host interface an algorithm expects.
enum PROG_API_TYPE_E : uint32_t {
  PROG_API_TYPE_PROG = 1,
  PROG_API_TYPE_FLASH = 2,  // the host object is a FlashProgAPI
};

// Programmer pin numbers used with the host's pin driver.
enum PIN_NAME_E : uint32_t {
  PIN_NONE = 0,
  PIN_CE = 8,  // the NAND chip enable
};

// Level a pin is driven to.
enum PIN_LEVEL_E : uint32_t {
  PIN_LEVEL_LOW = 0,
  PIN_LEVEL_HIGH = 1,
};
