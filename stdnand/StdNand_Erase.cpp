// Placeholder bodies: this area of the algorithm is being built; every entry refuses itself.
#include "hwapi/LM_Phapi.h"
#include "stdnand/StdNand.h"

#define NAND_PENDING() LM_Phapi::ExceptionThrow(33, __LINE__, __FILE__, "not built yet")

uint32_t StdNand::BlankCheck() { NAND_PENDING(); }
uint32_t StdNand::EraseBlock(uint32_t, uint32_t*, uint32_t*) { NAND_PENDING(); }
uint32_t StdNand::EraseFullDevice() { NAND_PENDING(); }
uint32_t StdNand::EraseUsingBBM() { NAND_PENDING(); }
uint32_t StdNand::BlankCheck_Std() { NAND_PENDING(); }
uint32_t StdNand::BlankCheck_SM() { NAND_PENDING(); }
