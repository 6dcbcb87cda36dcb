// The base of the Qualcomm EFS schemes: an image whose boot/code partition lies at its start and
// whose EFS area begins at "EFS: Image Start block" is written with the boot/code partition
// skip-mapped from block 0 and the EFS area skip-mapped from "EFS: Device Start block" on. The
// image blocks between the two are not programmed. No table is written: only the per-socket map
// differs.
//
// Settings (read with SFValueGet: a missing one keeps its default):
//   "EFS: Device Start block"        first device block of the EFS area          (1023)
//   "EFS: Image Start block"         first image block of the EFS area           (1023)
//   "EFS: Boot/Code Partition Size"  blocks of the boot/code partition           (900)
// Padding = device FS start - boot/code size: the blocks below the FS start that bad blocks may
// take.
//
// Refused at Initialize with 553, before anything is deselected:
//   device FS start below image FS start  "Device FS start is less than the Image FS start."
//   boot/code size above device FS start  "Boot/Code partition exceeds the Device FS start."
//   device FS start at or past the device "Device FS start exceeds device size."
// (the padding would wrap below zero, or the EFS area would lie outside the device).
//
// Map (per socket, one entry per device block, host buffers; 0xFFFFFFFF = no block): the
// boot/code blocks take the good blocks from 0 upward; the gap maps to 0xFFFFFFFF (members may
// continue the boot walk into it); the EFS blocks, from the logical block after the boot/code
// partition or the image FS start, whichever is higher, up to NumBlocksProgGet - 1, take the good
// blocks from the device FS start upward. A socket whose EFS walk runs past the last device block
// is failed ("Not enough good blocks for the FS area on DUT%d \n", the socket number) rather than
// losing its last EFS blocks; its remaining entries stay 0xFFFFFFFF.
#pragma once

#include <cstdint>

#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_QualcommEfsFamily : public BBMgr_Qualcomm {
 public:
  template <typename... A>
  explicit BBMgr_QualcommEfsFamily(A... a) : BBMgr_Qualcomm(a...) {}
  ~BBMgr_QualcommEfsFamily() override;

  using BBMgr_Qualcomm::BlockNumTranslate;
  void Initialize() override;                                           // slot 1
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2

  uint32_t m_img_fs_start = 1023;
  uint32_t m_dev_fs_start = 1023;
  uint32_t m_padding = 0;
  uint32_t m_boot_size = 900;
  const char* m_key_dev_start = "EFS: Device Start block";
  const char* m_key_img_start = "EFS: Image Start block";
  const char* m_key_boot_size = "EFS: Boot/Code Partition Size";
  uint32_t* m_map_p[MAX_SOCKET_NUM] = {};

 protected:
  // Posts `line` and fails DUT d (READ); true when the host answered 0.
  bool FailDut(int d, const char* line);
  static uint32_t SocketOf(int d) { return SocketNumChange(static_cast<uint32_t>(d) + 1); }
  // The checks of the schemes, each true when DUT d fails it.
  bool TooManyBad(int d) const { return m_bad_blk_cnt[d] > m_blk_bad_max; }
  bool FsStartBad(int d) const { return IsListedBad(d, m_dev_fs_start); }
  // Listed bad blocks at or below the device FS start.
  uint32_t BadUpToFsStart(int d) const;
  // The line of a socket with too many bad blocks below the FS start.
  bool FailPadding(int d);
  // Builds every socket's map. gap_continues: the gap blocks continue the boot walk below the
  // device FS start (and the gap blocks left without a block are deselected from erasing).
  // failed[d]: the socket already failed in this scan. True when the host answered 0.
  bool BuildMaps(bool gap_continues, const bool failed[MAX_SOCKET_NUM]);

  const char* m_file = "..\\BBMgr_QualcommEFS";  // the scheme's source file, in raised errors

 private:
  void ReleaseMaps() noexcept;
};
