// Placeholder bodies: this area of the algorithm is being built; every entry refuses itself.
#include "hwapi/LM_Phapi.h"
#include "stdnand/StdNand.h"

#define NAND_PENDING() LM_Phapi::ExceptionThrow(33, __LINE__, __FILE__, "not built yet")
void StdNand::WriteNewBadBlocks() { NAND_PENDING(); }
void StdNand::FillBadBlock() { NAND_PENDING(); }
void StdNand::MarkBadBlock() { NAND_PENDING(); }
void StdNand::SetBadBlockMarks() { NAND_PENDING(); }
