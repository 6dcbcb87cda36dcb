// A test algorithm for the handshake: a FlashAlg64 object (algorithm type 5, like the NAND
// algorithm) that records the host pointer it is given, can be told to fail in ProgApiPtrSet, and
// counts how many of its kind exist. Built through the module's test-only creation hook.
#pragma once

#include <atomic>

#include "frame/lm_alg.h"
#include "hwapi/ModuleError.h"
#include "include/FlashAlg64.h"
#include "platform/ose/ose.h"
#include "sim/host/SimHost.h"

namespace frame_test {

enum PTR_SET_E {
  PTR_SET_OK,            // records the pointer
  PTR_SET_HOST_ERROR,    // the host raised (sim::HostError, not a std::exception)
  PTR_SET_MODULE_ERROR,  // the module raised without a host (ModuleError)
  PTR_SET_STOP,          // the process is ended from inside (ose::ProcessKilled)
};

enum CREATE_E {
  CREATE_NONE,          // no algorithm: creation answers null
  CREATE_OK,            // a TestAlg
  CREATE_MODULE_ERROR,  // creation raises ModuleError
};

class TestAlg : public FlashAlg64 {
 public:
  static inline std::atomic<int> s_live{0};
  static inline std::atomic<int> s_destroyed{0};
  static inline std::atomic<TestAlg*> s_last{nullptr};
  // What the newest object is and was given, kept beside it: a queued destroy request may have
  // destroyed the object by the time the test looks.
  static inline std::atomic<QVAlgorithm*> s_last_iface{nullptr};
  static inline std::atomic<ProgAPI*> s_last_host{nullptr};
  static inline std::atomic<PTR_SET_E> s_mode{PTR_SET_OK};

  TestAlg() : FlashAlg64(nullptr, nullptr, nullptr) {
    ++s_live;
    s_last = this;
    s_last_iface = static_cast<QVAlgorithm*>(this);
  }
  ~TestAlg() override {
    --s_live;
    ++s_destroyed;
  }

  void ProgApiPtrSet(ProgAPI* api) override {
    switch (s_mode.load()) {
      case PTR_SET_OK:
        m_ProgAPI_p = api;
        s_last_host = api;
        return;
      case PTR_SET_HOST_ERROR:
        throw sim::HostError{553, 17, "test/host", "host refused", true};
      case PTR_SET_MODULE_ERROR:
        throw ModuleError(31, 42, "hwapi/test", "pool exhausted");
      case PTR_SET_STOP:
        ose::stop(ose::current_process());
    }
  }
  ProgAPI* Host() const { return m_ProgAPI_p; }

  static void Reset(PTR_SET_E mode) {
    s_destroyed = 0;
    s_last = nullptr;
    s_last_iface = nullptr;
    s_last_host = nullptr;
    s_mode = mode;
  }
};

inline QVAlgorithm* CreateTestAlg() {
  return new TestAlg;
}
inline QVAlgorithm* CreateNone() {
  return nullptr;
}
inline QVAlgorithm* CreateRaising() {
  throw ModuleError(553, 7, "frame/test", "no device");
}

// Installs the creation hook for one test and removes it again.
class CreateHook {
 public:
  explicit CreateHook(CREATE_E create) {
    if (create == CREATE_NONE) LmAlgCreateHookSet(&CreateNone);
    if (create == CREATE_OK) LmAlgCreateHookSet(&CreateTestAlg);
    if (create == CREATE_MODULE_ERROR) LmAlgCreateHookSet(&CreateRaising);
  }
  ~CreateHook() { LmAlgCreateHookSet(nullptr); }
  CreateHook(const CreateHook&) = delete;
  CreateHook& operator=(const CreateHook&) = delete;
};

}  // namespace frame_test
