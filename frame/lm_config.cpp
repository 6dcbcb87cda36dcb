/*
 * Joins the option lines below into one text at compile time and puts a big-endian header before
 * it, so the finished block is constant data in section .lmcon. The text has to be appended first,
 * because the header records how many bytes it took.
 */
#include "frame/ModuleBlocks.h"

namespace {

using module_blocks::Append;

constexpr const char* kConfigLines[] = {
    "OSE_LM_IDENTITY=7D4C2A95\n",
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n",
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n",
    "OSE_LM_POOL_SIZE=0x8000\n",
    "OSE_LM_SUPERVISOR_MODE=YES\n",
    "OSE_LM_MAIN_NAME=7D4C2A95\n",
    "OSE_LM_MAIN_STACK_SIZE=0x1000\n",
    "OSE_LM_MAIN_PRIORITY=20\n",
};

// Shifts give the high byte first on a processor of either byte order, and they work in a constant
// expression: 0x00000140 is stored as 00 00 01 40.
constexpr void StoreBe32At(uint8_t* dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value >> 24);
  dst[1] = static_cast<uint8_t>(value >> 16);
  dst[2] = static_cast<uint8_t>(value >> 8);
  dst[3] = static_cast<uint8_t>(value);
}

constexpr LmConfiguration BuildLmConfiguration() {
  LmConfiguration c{};
  size_t used = 0;
  for (const char* line : kConfigLines) Append(c.text, used, line);
  for (size_t i = 0; i < sizeof LM_CON_MAGIC; ++i) c.header[i] = static_cast<uint8_t>(LM_CON_MAGIC[i]);
  StoreBe32At(c.header + 4, LM_CON_VERSION);
  StoreBe32At(c.header + 8, static_cast<uint32_t>(used));
  StoreBe32At(c.header + 12, static_cast<uint32_t>(sizeof c.text));
  return c;
}

}  // namespace

// Kept by the compiler (used) and by the linker's section garbage collection (retain).
__attribute__((section(".lmcon"), used, retain)) constinit const LmConfiguration lm_configuration =
    BuildLmConfiguration();
