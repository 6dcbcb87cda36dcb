// The QMP partition-map schemes: the image is made of up to N partitions given by three settings
// each (Start, End, Length in blocks). Partition j occupies device blocks Start..End; its first
// Length blocks carry the image's blocks Start..Start+Length-1, the rest of the range is spare room
// for bad blocks. Per socket the logical blocks of each partition go to the good blocks of its
// range in ascending order, so a bad block shifts the rest of that partition up by one block and
// never moves data into another partition. Every block outside the partitions' data is deselected
// for programming (the table check and the deselection of BBMgr_PartitionMap). A socket whose
// partition holds more bad blocks than it has spare room, or whose data would not land on good
// blocks of their own, is failed with the scheme's shortage line; the other sockets go on.
//
// BBMgr_QmpFamily holds what every member shares; a member states its differences as data (a
// Desc: setting names, partition count, shortage line, descriptor kind, page check, whether the
// descriptor is handed to StdNand, file name and destructor line) and keeps only the operations
// that are its own.
//
// Initialize: the base Initialize; the table, read in order (a missing key raises 553 "Missing
// parameter: %s", an End above the device block count 553 "Partition End Address exceeds device
// size."); OnTableRead (a member's own settings); the table check; the deselection; the four maps;
// the page check; the descriptor, built on the first Initialize only (a later one keeps it and
// reads no mark setting again).
// BadBlocksReadNotify: the base checks; unless they ask to stop, MapBlocks (the maps of every
// socket from this scan's lists, then the placement check). BlockNumTranslate answers from the
// maps (0xFFFFFFFF outside every partition); NumBlocksProgGet and NumBlocksReadGet are the device.
#pragma once

#include <cstdint>

#include "bbm/BBMarkDescriptor.h"
#include "bbm/partition/BBMgr_PartitionMap.h"
#include "bbm/partition/BBMgr_Qualcomm.h"

class BBMgr_QmpFamily : public BBMgr_Qualcomm {
 public:
  // Which main-area sizes a member accepts (others raise 553 "Page Size is not supported").
  enum class PAGE_CHECK_E : uint8_t {
    NONE,          // any size
    QMP,           // 512, 2048, 4096 or 8192 bytes
    WITHOUT_8192,  // 512, 2048 or 4096 bytes (the sizes the member's descriptor is defined for)
  };

  struct Desc {
    const char* dtor_text;  // the destructor's debug line
    const char* file;       // the file name in raised errors
    BBMgr_PartitionMap::Keys keys;
    uint32_t partitions;   // table entries: 16 or 256
    const char* shortage;  // the shortage line: partition index, socket number
    BBMarkKind mark;
    PAGE_CHECK_E page_check;
    bool report_mark;         // slots 20 and 21 hand the descriptor to StdNand
    bool trace_gaps = false;  // debug lines of the deselection
  };

  BBMgr_QmpFamily(const Desc& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_QmpFamily() override;

  void Initialize() override;  // slot 1
  using BBMgr_Qualcomm::BlockNumTranslate;
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  uint32_t NumBlocksProgGet() override;                                 // slot 3
  uint32_t NumBlocksReadGet() override;                                 // slot 4
  bool BadBlocksReadNotify() override;                                  // slot 12
  bool HasSpecialBBmark() override;                                     // slot 20
  uint16_t* GetSpecialBBmark() override;                                // slot 21

  bool IsPartitionUsed(uint32_t j) const { return m_map.IsPartitionUsed(j); }
  // The maps of every socket from the current lists.
  virtual void MapBlocks();

  const Desc& m_desc;
  BBMgr_PartitionMap m_map;
  BBMarkDescriptor m_bbmark_desc;

 protected:
  // A member's own settings, read right after the table.
  virtual void OnTableRead() {}
  [[noreturn]] void RaiseParam(uint16_t line, const char* text) const {
    Raise(EXC_PARAMETER, line, m_desc.file, text);
  }
};
