// "Vastrel R260 0.4": QMP v2.1 (BBMgr_QualcommMPF_21) with three rules of its own:
// - on 16-bit devices "BB Mark position" is a spare word index (the word itself is compared);
// - partition 0 is mapped one to one behind the offset (logical k to physical k - offset, for k
//   = Start..End), without a count test or assertions; a logical block whose physical block is bad
//   has no block, and the placement check fails that socket ("Not enough blocks in partition 0 on
//   DUT%d \n") when it is one of the partition's data blocks;
// - partitions 1 .. N - 1 are count-tested unsigned (count > Size - Length, so a Length above Size
//   fails no socket by count), their walk passes every listed bad block wherever it lies, and after
//   each one's count test a bad block 7 fails the socket with "Block#7 is bad on DUT%d \n" (so once
//   per used partition from 1 on, and never with one partition). The placement check still fails
//   a socket whose data would really collide, leave the device or land on a bad block.
// The one-to-one loop stays inside the map whatever End says.
#pragma once

#include "bbm/partition/BBMgr_QualcommMPF_21.h"

class BBMgr_VS_R260_04 : public BBMgr_QualcommMPF_21 {
 public:
  template <typename... A>
  explicit BBMgr_VS_R260_04(A... a) : BBMgr_QualcommMPF_21(kVastrel, a...) {}

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

  static const Variant kVastrel;
};
