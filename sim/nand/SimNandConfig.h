// Configuration of one simulated NAND package: geometry, address cycles, dies, timings and the
// faults it starts with. Plain data; SimNand checks it when it is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// How a page read is started.
enum class READ_FORM_E : uint8_t {
  TWO_COMMAND,  // 0x00, address, 0x30; data after tR
  ONE_COMMAND,  // 0x00 (or 0x50 for the spare area), address; data after tR
};

// One die of the package: its own chip enable, its share of the package's blocks and the words
// it answers to read ID (x8: the low bytes).
struct SimNandDie {
  uint32_t m_CePin = 8;
  uint32_t m_FirstBlock = 0;
  uint32_t m_LastBlock = 0;
  std::vector<uint16_t> m_IdWords;
};

// Array busy times on the virtual clock. The bus charges its own cycle time.
struct SimNandTimings {
  uint64_t m_ReadNs = 25'000;      // tR
  uint64_t m_ProgramNs = 200'000;  // tPROG
  uint64_t m_EraseNs = 2'000'000;  // tBERS
  uint64_t m_ResetNs = 5'000;      // tRST
  uint64_t m_FeatureNs = 1'000;    // tFEAT: a feature setting takes effect
};

// A bad-block mark: one spare-area word on the listed pages of a block.
struct SimBadMark {
  std::vector<uint32_t> m_Pages{0};
  uint32_t m_SpareWord = 0;   // word offset inside the spare area (x8: byte offset)
  uint16_t m_Value = 0x0000;  // x8: low byte used
};

inline constexpr uint32_t kSimAnyPage = 0xFFFFFFFF;
inline constexpr uint32_t kSimNever = 0xFFFFFFFF;

// A block that leaves the factory bad, with its mark. Erasing it fails (the mark stays) unless
// m_EraseFails is cleared; then an erase wipes the mark like any other data.
struct SimFactoryBadBlock {
  uint32_t m_Block = 0;
  std::optional<SimBadMark> m_Mark;  // none: the configuration's default mark
  bool m_EraseFails = true;
};

// Page programs of a block (one page, or kSimAnyPage) end with the fail status. m_Times: how many
// programs fail before the fault clears itself (0 = every one).
struct SimProgramFault {
  uint32_t m_Block = 0;
  uint32_t m_Page = kSimAnyPage;
  uint32_t m_Times = 0;
};

// Erases of a block end with the fail status; m_Times as above.
struct SimEraseFault {
  uint32_t m_Block = 0;
  uint32_t m_Times = 0;
};

// A block that goes bad in use: once it has completed m_AfterErases erases or m_AfterPrograms page
// programs, its next program or erase fails, and so does every one after it; at that moment its
// mark appears in the array.
struct SimWearOut {
  uint32_t m_Block = 0;
  uint32_t m_AfterErases = kSimNever;
  uint32_t m_AfterPrograms = kSimNever;
  std::optional<SimBadMark> m_Mark;  // none: the configuration's default mark
};

// Bits that read inverted. Transient: only the next page read of that page shows them.
// Persistent: every read of the page shows them (a weak cell), whatever is programmed or erased.
// The stored data is never changed, so a dump shows the array without them.
struct SimBitFlip {
  uint32_t m_Block = 0;
  uint32_t m_Page = 0;
  uint32_t m_Word = 0;       // word index in the page, spare words following the main words
  uint16_t m_Mask = 0x0001;  // bits to invert (x8: low byte used)
  bool m_Persistent = false;
};

struct SimNandConfig {
  // Geometry.
  uint32_t m_Blocks = 16;
  uint32_t m_PagesPerBlock = 4;
  uint32_t m_MainWords = 64;
  uint32_t m_SpareWords = 8;
  uint32_t m_Width = 16;  // bits per word: 8 or 16
  // Address cycles: the column cycles come first (low byte first), then the row cycles. An erase
  // takes the row cycles only. Row = block x pages per block + page; the column counts words.
  uint32_t m_ColumnCycles = 2;
  uint32_t m_RowCycles = 2;
  READ_FORM_E m_ReadForm = READ_FORM_E::TWO_COMMAND;
  std::vector<SimNandDie> m_Dies;
  SimNandTimings m_Timings;
  // One-time-programmable area: pages of PageWords() words each, reached in OTP mode (0: none).
  uint32_t m_OtpPages = 0;

  // The mark factory bad blocks and worn-out blocks get unless they carry their own.
  SimBadMark m_DefaultMark;

  // Faults present from the start.
  bool m_Present = true;     // false: the socket holds no device
  bool m_StuckBusy = false;  // the device never becomes ready
  std::vector<SimFactoryBadBlock> m_FactoryBad;
  std::vector<SimProgramFault> m_ProgramFaults;
  std::vector<SimEraseFault> m_EraseFaults;
  std::vector<SimWearOut> m_WearOuts;
  std::vector<SimBitFlip> m_BitFlips;

  uint32_t PageWords() const { return m_MainWords + m_SpareWords; }
  uint32_t BytesPerWord() const { return m_Width / 8; }
  uint32_t PageBytes() const { return PageWords() * BytesPerWord(); }
  uint64_t DeviceBytes() const { return uint64_t{m_Blocks} * m_PagesPerBlock * PageBytes(); }

  // Adds a factory bad block with the default mark.
  void AddFactoryBad(uint32_t block);

  // Empty when the configuration can be built, else what is wrong with it.
  std::string Check() const;

  // This build's device: 1,024 blocks of 64 pages of 1,024 + 32 sixteen-bit words, two column and
  // two row cycles, two-command read, one die (CE pin 8) answering 0x0001, 0x00B1; marks in the
  // first spare word.
  static SimNandConfig BuildDevice();
  // A small test device: 16 blocks of 4 pages of 64 + 8 words, x8 or x16, split evenly over
  // `dies` dies (CE pins 8, 9, ...; die d answers 0x0001, 0x00B1 + d).
  static SimNandConfig Small(uint32_t width, uint32_t dies = 1, READ_FORM_E form = READ_FORM_E::TWO_COMMAND,
                             uint32_t column_cycles = 2, uint32_t row_cycles = 2);
};

}  // namespace sim
