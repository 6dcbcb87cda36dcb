#include "bbm/bbt/JrwBootInfo.h"

#include <cstdint>
#include <cstring>

#include "hwapi/LM_Phapi.h"
#include "include/ProgAPI.h"

uint32_t JrwBootInfo::At(uint32_t offset) const {
  return offset <= 512 ? offset : offset + (m_layout.unit_bytes - 512);
}

uint32_t JrwBootInfo::Get32(const uint8_t* area_p, uint32_t offset) const {
  const uint8_t* p = area_p + At(offset);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void JrwBootInfo::Put32(uint8_t* area_p, uint32_t offset, uint32_t value) const {
  uint8_t* p = area_p + At(offset);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void JrwBootInfo::Fail(FlashProgAPI& host, uint32_t code, uint16_t line, const char* text) const {
  host.ExceptionRaise(code, line, m_file, text);
  LM_Phapi::ExceptionThrow(code, line, m_file, text);
}

void JrwBootInfo::Load(FlashProgAPI& host, uint64_t image_addr, uint32_t dev_blocks,
                       const std::function<void()>& wrong_signature) {
  const uint32_t area = m_layout.AreaBytes();
  void* ws = nullptr;
  const uint32_t ws_bytes = host.WorkSpaceGet(&ws);
  if (ws == nullptr || ws_bytes < area * kWorkAreas)
    Fail(host, EXC_WORKSPACE, __LINE__, "Work Space not large enough, check Database !!!");
  m_work_p = static_cast<uint8_t*>(ws);
  if (image_addr > UINT32_MAX) Fail(host, EXC_ALG_FAULT, __LINE__, "ImageBufGet failed");
  void* img = nullptr;
  const uint32_t got = host.ImageBufGet(static_cast<uint32_t>(image_addr), &img, area);
  if (got < area || img == nullptr) Fail(host, EXC_ALG_FAULT, __LINE__, "ImageBufGet failed");
  std::memcpy(m_work_p, img, area);
  for (int i = 0; i < 4; ++i) {
    if (m_work_p[i] == static_cast<uint8_t>(kSignature >> (8 * i))) continue;
    if (wrong_signature) wrong_signature();
    Fail(host, EXC_BLOCK_RANGE, __LINE__, nullptr);
  }
  for (uint32_t i = 0; i < kEntries; ++i) {
    const uint32_t at = kFirstEntryAt + kEntryBytes * i;
    m_entries[i] = {Get32(m_work_p, at + 4), Get32(m_work_p, at + 8)};
    if (m_entries[i].kind != kUnused && m_entries[i].block >= dev_blocks)
      Fail(host, EXC_ALG_FAULT, __LINE__, "Boot structure entry block beyond the device.");
  }
  ResetCopies();
}

void JrwBootInfo::ResetCopies() {
  if (m_work_p == nullptr) return;
  for (uint32_t k = 0; k < 4; ++k) std::memcpy(Copy(k), m_work_p, m_layout.AreaBytes());
}

void JrwBootInfo::Patch(uint32_t k, const uint32_t* map_p, uint32_t first_after_skip, uint32_t bad_count,
                        std::initializer_list<Field> extra, const Code& code) {
  uint8_t* c = Copy(k);
  std::memcpy(c, m_work_p, m_layout.AreaBytes());
  for (const Field& f : extra) Put32(c, f.offset, f.value);
  Put32(c, kFirstBlockAt, map_p[first_after_skip]);
  Put32(c, kBadCountAt, bad_count);
  for (uint32_t i = 0; i < kEntries; ++i)
    if (m_entries[i].kind != kUnused)
      Put32(c, kFirstEntryAt + kEntryBytes * i + 8, map_p[m_entries[i].block]);
  if (code) code(c);
}
