// A stack-like pool for the module's long-lived objects: blocks are handed out one after the
// other and given back newest first. Capacity and granularity (block alignment, a power of two)
// are parameters; failures are raised with the pool error.
#pragma once

#include <cstddef>
#include <cstdint>

class BufPool {
 public:
  static constexpr uint32_t kMaxBlocks = 14;

  BufPool(size_t capacity, size_t granularity);
  ~BufPool();
  BufPool(const BufPool&) = delete;
  BufPool& operator=(const BufPool&) = delete;

  // A block of `size` bytes (0 counts as 1), starting at a multiple of the granularity from the
  // pool's start. Raises 31 "too many elements allocated" with kMaxBlocks live blocks and 31
  // "unable to alloc %d bytes" when the block would not fit; a failed request changes nothing.
  void* Get(uint32_t size);
  // Gives back the newest block, which `p` must be (32 otherwise). Empty pool: a debug line.
  void Free(void* p);

  uint32_t LiveBlocks() const { return m_count; }
  size_t Used() const { return m_pos[m_count]; }  // bytes up to the next free position
  size_t Capacity() const { return m_capacity; }
  size_t Granularity() const { return m_granularity; }
  const void* Base() const { return m_buf_p; }
  // Forgets every block without destroying anything (tests only).
  void Reset() { m_count = 0; }

 private:
  size_t m_capacity;
  size_t m_granularity;
  size_t m_align;
  uint8_t* m_buf_p;
  size_t m_pos[kMaxBlocks + 1] = {};  // start of each live block, then the next free position
  uint32_t m_count = 0;
};
