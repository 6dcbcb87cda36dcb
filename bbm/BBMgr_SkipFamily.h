// The plain skip schemes: each writes nothing but the image, places logical block L on the
// (L+1)-th good block of every socket and adds one device family's rule. What they share lives
// here; a scheme file states its differences as data (a Desc) and keeps only the operations that
// are really its own.
//
// - BBMgr_SkipFamily: the skip walk from block 0 (in its own start-block walk), the block counts
//   and the checks of the skip scheme, the scheme's destructor line, the pages of logical block 0
//   that no socket gets, and the bad-block mark descriptor of the schemes that have one.
// - BBMgr_SkipRequiredGood: a block range that must be good on every socket, enforced while the
//   bad blocks are reported, and the mark descriptor of those large-page devices.
// - BBMgr_SkipFixedBlock0: a skip scheme whose logical block 0 is physical block 0 on every
//   socket, with or without the block-0 check.
//
// A scheme class forwards the 14 construction arguments (BBSchemeNew) with its description:
//   template <typename... A>
//   explicit BBMgr_Skip_MLC2(A... a) : BBMgr_SkipFamily(kDesc, a...) {}
#pragma once

#include <cstdint>
#include <span>

#include "bbm/BBMarkDescriptor.h"
#include "bbm/BBMgr_Skip.h"
#include "bbm/BadBlockMgr.h"

class BBMgr_SkipFamily : public BadBlockMgr {
 public:
  // What one scheme of the family is.
  struct Desc {
    const char* dtor_text;  // the destructor's debug line
    const char* file;       // the scheme's file name in raised errors
    // Pages of logical block 0 that are programmed on no socket (read back as image pages).
    std::span<const uint32_t> block0_empty_pages = {};
    // The scheme hands StdNand its own mark descriptor (built in its Initialize).
    bool special_mark = false;
  };

  BBMgr_SkipFamily(const Desc& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_SkipFamily() override;

  // The walk from block 0.
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4]) override;  // slot 2
  // As many blocks as the device holds once the worst case of bad blocks is skipped.
  uint32_t NumBlocksProgGet() override;  // slot 3
  uint32_t NumBlocksReadGet() override;  // slot 4
  // The image page; the listed pages of logical block 0 go to no socket.
  void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                   ImagePageInfo& ipi) override;  // slot 7
  bool HasSpecialBBmark() override;               // slot 20
  uint16_t* GetSpecialBBmark() override;          // slot 21
  // Logical block `logical` walked from block `start`; a result beyond the device raises 40 for
  // an active socket.
  virtual void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start);  // slot 43

  const Desc& m_desc;

 protected:
  // The mark descriptor with `length` codes, all skip codes but the last (the end code): taken
  // from the host on the first Initialize, rebuilt in place on a later one.
  BBMarkDescriptor& MarkList(uint32_t length);
  // 553 for a device word that is neither 8 nor 16 bits wide.
  [[noreturn]] void RaiseWidth(uint16_t line, const char* text = kWidthText) const;

  static constexpr const char* kWidthText = "device data width specified niether 16 nor 8!?";
  // Spare words per page of the large-page devices some members are limited to.
  static constexpr uint32_t kLargePageSpareWords = 64;
  static constexpr const char* kLargePageOnly = "Only Large page devices supportted by this BBM now";

  BBMarkDescriptor m_mark;
};

class BBMgr_SkipRequiredGood : public BBMgr_SkipFamily {
 public:
  // Where the required-good range comes from, and how the 8-bit devices' marks are found.
  struct Area {
    const char* report_name;  // the class named in the refusal of a bad block inside the range
    bool from_settings;       // start and size from the "Required good block area" settings
    uint32_t start;           // otherwise this range
    uint32_t size;
    std::span<const uint32_t> mark_bytes_x8;  // 8-bit devices: the spare bytes compared
    uint16_t mark_code_x8;                    // and their compare code
  };

  BBMgr_SkipRequiredGood(const Desc& desc, const Area& area, BB_SCHEME_CTOR_PARAMS);

  // Large-page devices only; the range; the mark descriptor.
  void Initialize() override;  // slot 1
  // A bad block inside the range is not listed: the socket is failed at once, with the block's
  // address. Answers 1 when the host wants the job stopped.
  int ReportBadBlock(uint16_t dut_mask, uint32_t blk) override;  // slot 9

  const Area& m_area;
  uint32_t m_req_good_start;
  uint32_t m_req_good_size;
};

class BBMgr_SkipFixedBlock0 : public BBMgr_Skip {
 public:
  struct Desc {
    const char* dtor_text;
    const char* file;
    bool check_block0;     // a bad block 0 fails the socket
    bool bbm_style_erase;  // the answer of NeedBBMStyleErase
  };

  BBMgr_SkipFixedBlock0(const Desc& desc, BB_SCHEME_CTOR_PARAMS);
  ~BBMgr_SkipFixedBlock0() override;

  using BBMgr_Skip::BlockNumTranslate;
  // Logical block 0 is block 0 on every socket, good or bad; the others are walked.
  void BlockNumTranslate(uint32_t logical, uint32_t phys[4], uint32_t start) override;  // slot 43
  // The skip scheme's checks, the block-0 test only where the description asks for it.
  bool BadBlocksReadNotify() override;  // slot 12
  bool NeedBBMStyleErase() override;    // slot 39

  const Desc& m_desc;
};
