// Placeholder bodies: this area of the algorithm is being built; every entry refuses itself.
#include "hwapi/LM_Phapi.h"
#include "stdnand/StdNand.h"

#define NAND_PENDING() LM_Phapi::ExceptionThrow(33, __LINE__, __FILE__, "not built yet")
uint32_t StdNand::PV_HS(ImagePageInfo&, DEV_OP_E) { NAND_PENDING(); }
void StdNand::HS_Seek(uint64_t) { NAND_PENDING(); }
ImagePageInfo* StdNand::CreatePseudoImagePageInfo(uint8_t*, uint32_t, uint32_t, uint32_t) { NAND_PENDING(); }
void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo*) { NAND_PENDING(); }
