// Placeholder bodies: this area of the algorithm is being built; every entry refuses itself.
#include "hwapi/LM_Phapi.h"
#include "stdnand/StdNand.h"

#define NAND_PENDING() LM_Phapi::ExceptionThrow(33, __LINE__, __FILE__, "not built yet")

uint32_t StdNand::Program(ImagePageInfo&) { NAND_PENDING(); }
uint32_t StdNand::ProgStatusCheck() { NAND_PENDING(); }
uint32_t StdNand::GetProgResult(uint32_t, uint32_t*, uint32_t) { NAND_PENDING(); }
uint32_t StdNand::ProgramBlock_Std(ImagePageInfo&, uint32_t, uint32_t*) { NAND_PENDING(); }
uint32_t StdNand::ProgramBlock_SM(ImagePageInfo&, uint32_t, uint32_t*) { NAND_PENDING(); }
uint32_t StdNand::PreProgVeriBlocks() { NAND_PENDING(); }
uint32_t StdNand::PreProgVeriBlocksFlagRestore() { NAND_PENDING(); }
uint32_t StdNand::Program_Std(ImagePageInfo&) { NAND_PENDING(); }
uint32_t StdNand::Program_SM(ImagePageInfo&) { NAND_PENDING(); }
uint32_t StdNand::CheckBlockFreePages(ImagePageInfo&, uint32_t) { NAND_PENDING(); }
bool StdNand::SkipPageAsFree(uint32_t, uint32_t) { NAND_PENDING(); }
uint32_t StdNand::CheckPageFree(uint8_t*, uint32_t, uint32_t, uint16_t) { NAND_PENDING(); }
uint8_t StdNand::CheckDutlife(DATA_MODE_E, uint8_t*[4]) { NAND_PENDING(); }
void StdNand::GenerateDevAddr(uint32_t*, uint32_t, uint32_t[5]) { NAND_PENDING(); }
void StdNand::PageProgramGang(uint8_t*, uint32_t) { NAND_PENDING(); }
void StdNand::PageProgramSet(uint8_t*[4], uint32_t) { NAND_PENDING(); }
