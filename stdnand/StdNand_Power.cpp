// Placeholder bodies: this area of the algorithm is being built; every entry refuses itself.
#include "hwapi/LM_Phapi.h"
#include "stdnand/StdNand.h"

#define NAND_PENDING() LM_Phapi::ExceptionThrow(33, __LINE__, __FILE__, "not built yet")

uint32_t StdNand::SetUpPrePowerUp() { NAND_PENDING(); }
uint32_t StdNand::SetUpPostPowerUp() { NAND_PENDING(); }
int StdNand::GetBBMarkPages(int) { NAND_PENDING(); }
int StdNand::GetRealBBMarkPage(int, int) { NAND_PENDING(); }
uint32_t StdNand::PowerUp() { NAND_PENDING(); }
uint32_t StdNand::PowerDown() { NAND_PENDING(); }
