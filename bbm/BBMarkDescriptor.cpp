#include "bbm/BBMarkDescriptor.h"

#include <algorithm>
#include <string>

#include "bbm/BadBlockMgr.h"

namespace {

[[noreturn]] void MarkRaise(FlashProgAPI* host, uint16_t line, const char* file, const char* text) {
  if (host != nullptr) host->ExceptionRaise(EXC_PARAMETER, line, file, text);
  LM_Phapi::ExceptionThrow(EXC_PARAMETER, line, file, text);
}

uint32_t SettingOrZero(FlashProgAPI* host, const char* name) {
  uint32_t v = 0;
  if (!host->SFValueGet(name, &v)) v = 0;
  return v;
}

}  // namespace

std::optional<uint16_t> BBMarkMaskedCode(uint32_t masks) {
  switch (masks) {
    case 0:
      return BBMARK_CODE_WORD_ALL;
    case 1:
      return BBMARK_CODE_LOW_ALL;
    case 2:
      return BBMARK_CODE_HIGH_ALL;
    default:
      return std::nullopt;
  }
}

uint8_t BBMarkEvaluate(const uint16_t* codes, uint32_t spare_words, BBMarkWordSource& source) {
  if (codes == nullptr) return 0;
  uint8_t result = 0;
  bool first = true;
  for (uint32_t k = 0; k < spare_words; ++k) {
    const uint16_t code = codes[k];
    if (code == BBMARK_CODE_END) break;
    if (!BBMarkIsCompare(code)) {
      source.SkipWord();
      continue;
    }
    const uint8_t mismatch = static_cast<uint8_t>(source.CompareWord(BBMarkCompareMask(code)) & 0x0Fu);
    if (first) {
      first = false;
      result = mismatch;
      // An AND walk whose first word is unmarked everywhere cannot find a bad block.
      if (BBMarkCombinesByAnd(code) && result == 0) return 0;
    } else if (BBMarkCombinesByAnd(code)) {
      result = static_cast<uint8_t>(result & mismatch);
    } else {
      result = static_cast<uint8_t>(result | mismatch);
    }
  }
  return result;
}

BBMarkDescriptor::~BBMarkDescriptor() {
  Release();
}

void BBMarkDescriptor::Create(FlashProgAPI* host, uint32_t length, const char* file) {
  Release();
  m_file = file;
  if (length == 0) MarkRaise(host, __LINE__, file, "Bad block mark list is empty");
  void* buf = host != nullptr ? host->MemBufGet(length * static_cast<uint32_t>(sizeof(uint16_t))) : nullptr;
  if (buf == nullptr) MarkRaise(host, __LINE__, file, "No enough memory for the bad block mark list");
  m_host_p = host;
  m_codes_p = static_cast<uint16_t*>(buf);
  m_length = length;
  Clear();
}

void BBMarkDescriptor::Clear() {
  if (m_codes_p == nullptr) return;
  for (uint32_t k = 0; k + 1 < m_length; ++k) m_codes_p[k] = BBMARK_CODE_SKIP;
  m_codes_p[m_length - 1] = BBMARK_CODE_END;
}

void BBMarkDescriptor::Release() noexcept {
  if (m_codes_p != nullptr && m_host_p != nullptr) {
    try {
      m_host_p->MemBufFree(m_codes_p);
    } catch (...) {
    }
  }
  m_codes_p = nullptr;
  m_host_p = nullptr;
  m_length = 0;
}

void BBMarkDescriptor::Set(uint32_t index, uint16_t code) {
  if (m_codes_p == nullptr || index + 1 >= m_length || index >= m_length) {
    const std::string text =
        BadBlockMgr::TextFormat("Bad block mark position %u is beyond the mark list", index);
    MarkRaise(m_host_p, __LINE__, m_file, text.c_str());
  }
  m_codes_p[index] = code;
}

void BBMarkBuildCommon(BBMarkDescriptor& desc, BadBlockMgr& mgr, const char* file) {
  FlashProgAPI* host = mgr.m_flashapi_p;
  const uint32_t page_bytes = mgr.m_dev_word_size * mgr.m_page_size;
  if (page_bytes != 512 && page_bytes != 2048 && page_bytes != 4096 && page_bytes != 8192)
    MarkRaise(host, __LINE__, file, "Page Size is not supported");

  const uint32_t length = mgr.m_dev_word_size * mgr.m_spare_size;
  if (desc.Exists() && desc.Length() == length) {
    desc.Clear();
  } else {
    desc.Create(host, length, file);
  }

  BBMarkSetCommonCodes(desc, mgr, file);
}

void BBMarkSetCommonCodes(BBMarkDescriptor& desc, BadBlockMgr& mgr, const char* file) {
  FlashProgAPI* host = mgr.m_flashapi_p;
  const uint32_t valid = SettingOrZero(host, "Special BB Mark Valid");
  const uint32_t offset = SettingOrZero(host, "Bad Block Marker Offset");
  const uint32_t masks = SettingOrZero(host, "Bad Block Mark Masks");

  if (mgr.m_dev_word_size == 1) {
    desc.Set(0, BBMARK_CODE_LOW_ALL);
    if (mgr.m_page_size == 512) desc.Set(5, BBMARK_CODE_LOW_ALL);
    if (valid != 0) desc.Set(offset, BBMARK_CODE_LOW_ALL);
  } else if (mgr.m_dev_word_size == 2) {
    const bool small_page = mgr.m_page_size == 256;
    desc.Set(0, BBMARK_CODE_WORD_ALL);
    if (small_page) desc.Set(5, BBMARK_CODE_WORD_ALL);
    if (valid == 0) return;
    // Mask values without a byte selection keep the whole-word compare.
    const uint16_t code = BBMarkMaskedCode(masks).value_or(BBMARK_CODE_WORD_ALL);
    desc.Set(offset, code);
    desc.Set(0, code);
    if (small_page) desc.Set(5, code);
  } else {
    MarkRaise(host, __LINE__, file, "device data width specified niether 16 nor 8!?");
  }
}

namespace {

void BuildKind(BBMarkDescriptor& desc, BadBlockMgr& mgr, const BBMarkKind& kind, const char* file) {
  FlashProgAPI* host = mgr.m_flashapi_p;
  if (mgr.m_dev_word_size != 1 && mgr.m_dev_word_size != 2)
    MarkRaise(host, __LINE__, file, "device data width specified niether 16 nor 8!?");
  switch (kind.kind) {
    case BB_MARK_KIND_E::SPARE_BYTES:
      desc.Create(host, mgr.m_dev_word_size * mgr.m_spare_size, file);
      break;
    case BB_MARK_KIND_E::FIXED_LENGTH:
      desc.Create(host, kind.length, file);
      break;
    case BB_MARK_KIND_E::BY_MAIN_SIZE: {
      const uint32_t main_bytes = mgr.m_dev_word_size * mgr.m_page_size;
      const uint32_t length = main_bytes == 512 ? 16 : main_bytes == 2048 ? 64 : main_bytes == 4096 ? 224 : 0;
      if (length == 0) MarkRaise(host, __LINE__, file, "Page Size is not supported");
      desc.Create(host, length, file);
      break;
    }
    case BB_MARK_KIND_E::FIXED_CODES: {
      desc.Create(host, kind.length, file);
      uint16_t* codes = desc.Codes();
      std::fill_n(codes, kind.length, uint16_t{BBMARK_CODE_SKIP});
      for (const BBMarkCode& c : mgr.m_dev_word_size == 1 ? kind.codes_x8 : kind.codes_x16) {
        if (c.index < kind.length) codes[c.index] = c.code;
      }
      return;
    }
  }
  BBMarkSetCommonCodes(desc, mgr, file);
}

void BuildQmp21(BBMarkDescriptor& desc, BadBlockMgr& mgr, bool p_in_words, const char* file) {
  FlashProgAPI* host = mgr.m_flashapi_p;
  constexpr uint32_t kCodes = 64;
  const uint32_t d = mgr.m_page_size == 512 && mgr.m_dev_word_size == 1 ? 5 : 0;
  uint32_t p = d;
  if (!host->SFValueGet("BB Mark position", &p)) p = d;
  if (mgr.m_dev_word_size == 1) {
    desc.Create(host, kCodes, file);
    desc.Set(d, BBMARK_CODE_LOW_ALL);
    desc.Set(p, BBMARK_CODE_LOW_ALL);
  } else if (mgr.m_dev_word_size == 2) {
    desc.Create(host, kCodes, file);
    desc.Set(d, BBMARK_CODE_WORD_ALL);
    desc.Set(p_in_words ? p : p / 2, BBMARK_CODE_WORD_ALL);
  } else {
    MarkRaise(host, __LINE__, file, "device data width specified niether 16 nor 8!?");
  }
}

// A descriptor whose building was refused is not kept half built.
template <typename F>
void BuildOnce(BBMarkDescriptor& desc, F build) {
  if (desc.Exists()) return;
  try {
    build();
  } catch (...) {
    desc.Release();
    throw;
  }
}

}  // namespace

void BBMarkBuildKind(BBMarkDescriptor& desc, BadBlockMgr& mgr, const BBMarkKind& kind, const char* file) {
  BuildOnce(desc, [&] { BuildKind(desc, mgr, kind, file); });
}

void BBMarkBuildQmp21(BBMarkDescriptor& desc, BadBlockMgr& mgr, bool p_in_words, const char* file) {
  BuildOnce(desc, [&] { BuildQmp21(desc, mgr, p_in_words, file); });
}
