// Placeholder bodies: this area of the algorithm is being built; every entry refuses itself.
#include "hwapi/LM_Phapi.h"
#include "stdnand/StdNand.h"

#define NAND_PENDING() LM_Phapi::ExceptionThrow(33, __LINE__, __FILE__, "not built yet")

uint32_t StdNand::BlankCheckOTP() { NAND_PENDING(); }
uint32_t StdNand::ProgramOTP(ImagePageInfo&) { NAND_PENDING(); }
uint32_t StdNand::VerifyOTP(ImagePageInfo&) { NAND_PENDING(); }
uint32_t StdNand::ReadOTP(ImagePageInfo&) { NAND_PENDING(); }
