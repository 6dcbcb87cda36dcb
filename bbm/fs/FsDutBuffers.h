// The per-DUT host buffers of a file-system scheme: one buffer per DUT (and optionally one more
// shared by all), taken from the host with MemBufGet and given back by the holder's destructor,
// whatever the scheme's own destructor does. A scheme asks for its buffers in Initialize and
// raises its own 553 message when the host has none left.
#pragma once

#include <cstdint>
#include <cstring>

#include "include/ProgAPI.h"

class FsDutBuffers {
 public:
  static constexpr int kDuts = 4;

  FsDutBuffers() = default;
  FsDutBuffers(const FsDutBuffers&) = delete;
  FsDutBuffers& operator=(const FsDutBuffers&) = delete;
  ~FsDutBuffers() { Release(); }

  // One buffer of `bytes` per DUT, each filled with `fill`. Buffers already held are kept (and
  // refilled) when they are large enough. False when the host gave none: the scheme raises.
  bool Obtain(FlashProgAPI* host, uint32_t bytes, uint8_t fill) {
    if (m_host_p != host || m_bytes < bytes) Release();
    m_host_p = host;
    for (int d = 0; d < kDuts; ++d) {
      if (m_buf_p[d] == nullptr) m_buf_p[d] = static_cast<uint8_t*>(host->MemBufGet(bytes));
      if (m_buf_p[d] == nullptr) return false;
      m_bytes = bytes;
    }
    for (int d = 0; d < kDuts; ++d) std::memset(m_buf_p[d], fill, bytes);
    return true;
  }

  uint8_t* operator[](int dut) const { return m_buf_p[dut]; }
  uint32_t Bytes() const { return m_bytes; }
  bool Held() const { return m_buf_p[0] != nullptr; }

  // Gives every buffer back to the host (a host that raises while freeing is ignored here: the
  // holder runs inside destructors).
  void Release() noexcept {
    for (uint8_t*& p : m_buf_p) {
      if (p != nullptr && m_host_p != nullptr) {
        try {
          m_host_p->MemBufFree(p);
        } catch (...) {
        }
      }
      p = nullptr;
    }
    m_bytes = 0;
  }

 private:
  FlashProgAPI* m_host_p = nullptr;
  uint8_t* m_buf_p[kDuts] = {};
  uint32_t m_bytes = 0;
};
