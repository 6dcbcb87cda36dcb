// Fixture of the scheme-framework tests: a registered simulated host on a test board whose DUT
// register says which DUTs are active, small device geometries, schemes built in the pool and
// destroyed before the board object is reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../include/PhapiTestBoard.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/BadBlockMgr.h"
#include "hwapi/BufPool.h"
#include "hwapi/LM_Phapi.h"
#include "sim/host/SimHost.h"

namespace bbm_test {

using BB_SCHEME_PARAMS = BadBlockMgr::BB_SCHEME_PARAMS;

// The geometry of this build's device: 1,024 blocks of 64 pages of 1,024 + 32 16-bit words, at
// most 20 bad blocks.
inline BB_SCHEME_PARAMS BuildDevice(FlashProgAPI* host) {
  return BB_SCHEME_PARAMS{1024, 1024, 64, 20, 1024, 32, host, 16, 0, 0, 0, 0, 0};
}

// A small device: 32 blocks of 4 pages of 8 + 2 16-bit words (20 bytes a page), at most 4 bad.
inline BB_SCHEME_PARAMS SmallDevice(FlashProgAPI* host) {
  return BB_SCHEME_PARAMS{32, 32, 4, 4, 8, 2, host, 16, 0, 0, 0, 0, 0};
}

// Runs f and answers the error the host raised (a default one, and a test failure, when none).
template <typename F>
sim::HostError Raised(F f) {
  try {
    f();
  } catch (const sim::HostError& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was raised";
  return {};
}

class BbmTest : public testing_support::PhapiTest {
 protected:
  using B = testing_support::PhapiTestBoard;

  void SetUp() override {
    PhapiTest::SetUp();
    SetActive(0xF);
    Register();
  }

  void TearDown() override {
    while (!m_live.empty()) Destroy(m_live.back());
    PhapiTest::TearDown();
  }

  // Bit i: DUT i is active.
  void SetActive(uint16_t duts) {
    bus.Poke16(B::kDutSel, static_cast<uint16_t>((bus.Peek16(B::kDutSel) & 0x0FFF) | duts << 12));
  }
  // The DUT (1..4) that the single-socket port reads.
  void SetReadDut(uint16_t dut) {
    bus.Poke16(B::kDutSel, static_cast<uint16_t>((bus.Peek16(B::kDutSel) & ~0x0300) | (dut - 1) << 8));
  }

  // Builds a scheme with its class's Construct; it is destroyed at the end of the test unless the
  // test destroys it first.
  template <class T>
  T* Make(BB_SCHEME_PARAMS p) {
    BadBlockMgr* s = T::Construct(&p);
    m_live.push_back(s);
    return static_cast<T*>(s);
  }
  template <class T>
  T* MakeInitialized(BB_SCHEME_PARAMS p) {
    T* s = Make<T>(p);
    s->Initialize();
    return s;
  }
  // Keeps a scheme built elsewhere (through the registry) for the end of the test.
  BadBlockMgr* Keep(BadBlockMgr* s) {
    m_live.push_back(s);
    return s;
  }
  void Destroy(BadBlockMgr* s) {
    for (auto it = m_live.begin(); it != m_live.end(); ++it) {
      if (*it == s) {
        m_live.erase(it);
        break;
      }
    }
    s->DeleteObj();
  }

  // Reports each of `blocks` for the DUTs of `mask`, in order.
  static void Report(BadBlockMgr* s, uint16_t mask, const std::vector<uint32_t>& blocks) {
    for (uint32_t b : blocks) s->ReportBadBlock(mask, b);
  }

  static uint32_t PoolBlocks() { return LM_Phapi::Pool().LiveBlocks(); }

  std::vector<BadBlockMgr*> m_live;
};

}  // namespace bbm_test
