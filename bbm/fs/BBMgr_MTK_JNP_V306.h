// "MTK JNP/QA7/RB3 Style V306" (id 0xb9): the FOTA-style MTK FDM layout (see BBMgr_MTK_FdmFamily)
// with the FMD 4 file-system area.
//
// Settings (all optional unless named): "FMD Version" (default 0x400; 0x500, the FMD 5 layout,
// is refused), "ECC Version" (2: spare layout 2, else layout 1; default 1; the header form codes
// all four sectors of a 2,048-byte page), "Feature set" (low two bits 1, 2 or 3; 0, also when the
// setting is absent, is refused), "Max Partitions" (1..16) and per partition k = 0..
// "MTK Partition k Start" and "... Size" (required), "... Attribute" and "... Max Blks" (the
// window, default 0). Attribute bits: 0x1 tag "ENFB", 0x2 "RESB", 0x4 (Feature set 1) the
// file-system partition, 0x8 its start also fills the list's first block field, 0x10 U-image,
// 0x80 B-image. "FielSystem Start Block" (Feature sets 2 and 3; default none) opens the FS area
// at that logical block; "FielSystem Start Physical Block" (default: the same block) places it;
// "FileSystem Physical number of Blocks" >> 8 is the number of regions. "Map Table Offset"
// (required with an FS area) is the image byte address of the LE32 number L of FS blocks,
// followed by their LE32 placement values, used as they stand in every Feature set; the image
// page before that address is the region header pages' template. On a 16-bit device these image
// words are read with their bytes pairwise exchanged (the image holds its words high byte first).
//
// Code area: Feature set 3 places the partitions from the first one's start from physical block 0
// on around bad blocks; Feature sets 1 and 2 use the windows ("Max Blks") as "MTK NAND FDM 4.5"
// does. Pages: the block-0 records in page 0 of partition 0's first block (entries of its
// following blocks below partition 1), the region header pages (Feature sets 2 and 3), and in
// partition 1's first block the FOTA super-block header (page 0), the space page (page 1) and the
// list page (page 2; the last page with Feature set 3). The list starts at partition 2 (Feature
// set 3: partition 1) and counts the code partitions from there.
//
// Feature set 1: the first partition with 0x4 is the file-system partition and ends the code
// partitions; a B-image must be the last code partition ("B-Image is not the last code image")
// and a U-image needs one ("U-Image is not the last code image"). The U-image is left out of the
// list, the list's first block field is 0 and its count is one less for a last B-image and one
// less for a U-image; the FS area's bad blocks are not checked against its capacity (placements
// still are). "Ex-Header Addr" names 128 bytes of the image inside one page's main area (else
// 552): they get the physical blocks of partition 1's blocks at 32 + 8i (i = 0..9; from its start
// when "Ex-Header Block" is non-zero, else from block 0; the value is a switch, its halves are not
// read apart) and of its last block at 108, go back into their page (spare normal form) and are
// folded into the records' bytes 24..27 (XOR of their 32 little-endian words).
//
// Every check of the FDM family applies; an FS block count above the area's capacity is refused
// (552).
#pragma once

#include "bbm/fs/BBMgr_MTK_FdmFamily.h"

class BBMgr_MTK_JNP_V306 : public BBMgr_MTK_FdmFamily {
 public:
  BBMgr_MTK_JNP_V306(BB_SCHEME_CTOR_PARAMS);

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

 protected:
  const PAGE_E* PageOrder() const override;
};
