/*
 * Hands out blocks from one buffer allocated up front, moving an end position forward on Get and
 * one block back on Free. The table of start positions is the only bookkeeping, so blocks must
 * come back in reverse order.
 */
#include "hwapi/BufPool.h"

#include <cstdio>
#include <new>

#include "hwapi/LM_Phapi.h"
#include "platform/ose/ose.h"

namespace {
constexpr const char* kFile = "hwapi/BufPool";

// Works for a granularity of at least 1, which the constructor ensures: 20 bytes at granularity 16
// give 35 / 16 * 16 = 32.
size_t RoundUp(size_t n, size_t granularity) {
  return (n + granularity - 1) / granularity * granularity;
}
}  // namespace

BufPool::BufPool(size_t capacity, size_t granularity)
    : m_capacity(capacity), m_granularity(granularity == 0 ? 1 : granularity) {
  // The destructor must pass this same alignment to operator delete, so it is kept.
  m_align = m_granularity > alignof(std::max_align_t) ? m_granularity : alignof(std::max_align_t);
  m_buf_p = static_cast<uint8_t*>(::operator new(capacity == 0 ? 1 : capacity, std::align_val_t(m_align)));
}

BufPool::~BufPool() {
  ::operator delete(m_buf_p, std::align_val_t(m_align));
}

void* BufPool::Get(uint32_t size) {
  if (m_count >= kMaxBlocks)
    LM_Phapi::ExceptionThrow(EXC_POOL, __LINE__, kFile, "too many elements allocated");
  size_t n = size == 0 ? 1 : size;
  size_t start = m_pos[m_count];
  size_t avail = m_capacity - start;
  // Compared against what is left, so that no size can wrap the end position around.
  if (n > avail || RoundUp(n, m_granularity) > avail) {
    char text[48];
    std::snprintf(text, sizeof text, "unable to alloc %zu bytes", n);
    LM_Phapi::ExceptionThrow(EXC_POOL, __LINE__, kFile, text);
  }
  // The entry after the newest block holds the next free position, hence the extra table element.
  m_pos[m_count + 1] = start + RoundUp(n, m_granularity);
  ++m_count;
  return m_buf_p + start;
}

void BufPool::Free(void* p) {
  if (m_count == 0) {
    ose::dbgprintf("LM_Phapi::AlignedBufFree: no block to free\n");
    return;
  }
  if (p != m_buf_p + m_pos[m_count - 1]) {
    LM_Phapi::ExceptionThrow(EXC_ASSERT, __LINE__, kFile, "assert failed: pBuf==newest block");
  }
  --m_count;
}
