// Placeholder bodies: this area of the algorithm is being built; every entry refuses itself.
#include "hwapi/LM_Phapi.h"
#include "stdnand/StdNand.h"

#define NAND_PENDING() LM_Phapi::ExceptionThrow(33, __LINE__, __FILE__, "not built yet")

uint32_t StdNand::BlockNumTranslate(uint32_t, uint32_t*, uint32_t*, uint32_t*) { NAND_PENDING(); }
uint8_t StdNand::MisCompare(DEV_OP_E, uint8_t, uint32_t, uint16_t) { NAND_PENDING(); }
bool StdNand::CheckDieExist(uint32_t, uint32_t*) { NAND_PENDING(); }
bool StdNand::SwitchToDie(uint32_t, uint32_t*) { NAND_PENDING(); }
