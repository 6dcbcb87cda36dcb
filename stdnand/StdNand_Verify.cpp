// Placeholder bodies: this area of the algorithm is being built; every entry refuses itself.
#include "hwapi/LM_Phapi.h"
#include "stdnand/StdNand.h"

#define NAND_PENDING() LM_Phapi::ExceptionThrow(33, __LINE__, __FILE__, "not built yet")

uint32_t StdNand::Verify(ImagePageInfo&) { NAND_PENDING(); }
uint32_t StdNand::Read(ImagePageInfo&) { NAND_PENDING(); }
uint32_t StdNand::VerifyBlock_Std(ImagePageInfo&, uint32_t, uint32_t*) { NAND_PENDING(); }
uint32_t StdNand::VerifyBlock_SM(ImagePageInfo&, uint32_t, uint32_t*) { NAND_PENDING(); }
uint32_t StdNand::Verify_Std(ImagePageInfo&) { NAND_PENDING(); }
uint32_t StdNand::Verify_SM(ImagePageInfo&) { NAND_PENDING(); }
uint32_t StdNand::PageVerifyGang(uint32_t, uint32_t, uint8_t*, uint32_t) { NAND_PENDING(); }
uint32_t StdNand::PageVerifySet(uint32_t, uint32_t, uint8_t*[4], uint32_t) { NAND_PENDING(); }
uint16_t StdNand::ProcessVerifyBitFail(uint32_t, uint32_t, uint16_t, int[4]) { NAND_PENDING(); }
void StdNand::GetDutsValue(uint16_t[4]) { NAND_PENDING(); }
