// The module's main process and the handshake, through real threads and the OS services: the
// host side runs on the test thread, the module on its own process.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/lm_alg.h"
#include "platform/ose/ose.h"
#include "tests/frame/FrameTestAlg.h"

namespace {

using frame_test::CREATE_E;
using frame_test::CreateHook;
using frame_test::PTR_SET_E;
using frame_test::TestAlg;

constexpr uint32_t kWaitMs = 3000;  // only reached when the module fails to answer

// Texts of the module's debug print.
constexpr const char* kConstructed = "QVAlgorithm Constructed\n";
constexpr const char* kUnable = "LmAlgInit():  Unable to create algorithm.\n";
constexpr const char* kReceived = "LmAlgInit():  Received ptr to ProgAPI\n";
constexpr const char* kSent = "LmAlgInit():  Sent ptr to QVAlgorithm.\n";
constexpr const char* kUnknownInLoop = "LmAlgInit(): Received unknown signal\n";

// The host's part of a scenario, in order.
enum STEP_E {
  SEND_PTR,      // signal 3 with the host pointer
  SEND_DESTROY,  // signal 4
  SEND_7,        // a signal the module does not know
  EXPECT_PTR,    // the module answers 3 with its algorithm
  EXPECT_ACK,    // the module acknowledges 4 with a 4-byte signal 4
};

struct Scenario {
  const char* name;
  CREATE_E create;
  PTR_SET_E ptr_set;
  std::vector<STEP_E> steps;
  std::string debug;  // the module's whole debug print at the end
  int destroyed;      // test objects destroyed at the end
};

std::string Cat(std::initializer_list<const char*> parts) {
  std::string s;
  for (const char* p : parts) s += p;
  return s;
}

const Scenario kScenarios[] = {
    {"CreationFails_ThreeUnanswered_FourAcknowledged",
     frame_test::CREATE_NONE,
     frame_test::PTR_SET_OK,
     {SEND_PTR, SEND_DESTROY, EXPECT_ACK},
     Cat({kUnable, kUnknownInLoop}),
     0},
    {"CreationFails_TwoFoursBothAcknowledged",
     frame_test::CREATE_NONE,
     frame_test::PTR_SET_OK,
     {SEND_DESTROY, EXPECT_ACK, SEND_DESTROY, EXPECT_ACK},
     Cat({kUnable}),
     0},
    {"CreationRaises_LoggedAndTreatedAsFailure",
     frame_test::CREATE_MODULE_ERROR,
     frame_test::PTR_SET_OK,
     {SEND_PTR, SEND_DESTROY, EXPECT_ACK},
     Cat({"LmAlgInit():  AlgoCreate failed: error 553, frame/test line 7: no device\n", kUnable,
          kUnknownInLoop}),
     0},
    {"Handshake_ThenDestroy",
     frame_test::CREATE_OK,
     frame_test::PTR_SET_OK,
     {SEND_PTR, EXPECT_PTR, SEND_DESTROY, EXPECT_ACK},
     Cat({kConstructed, kReceived, kSent}),
     1},
    {"FourQueuedBeforeThree_WaitsForThree_ThenDestroys",
     frame_test::CREATE_OK,
     frame_test::PTR_SET_OK,
     {SEND_DESTROY, SEND_PTR, EXPECT_PTR, EXPECT_ACK},
     Cat({kConstructed, kReceived, kSent}),
     1},
    {"TwoFours_SecondOnlyAcknowledged",
     frame_test::CREATE_OK,
     frame_test::PTR_SET_OK,
     {SEND_PTR, EXPECT_PTR, SEND_DESTROY, EXPECT_ACK, SEND_DESTROY, EXPECT_ACK},
     Cat({kConstructed, kReceived, kSent}),
     1},
    {"UnknownSignalInLoop_LoggedUnansweredFreed",
     frame_test::CREATE_OK,
     frame_test::PTR_SET_OK,
     {SEND_PTR, EXPECT_PTR, SEND_7, SEND_DESTROY, EXPECT_ACK},
     Cat({kConstructed, kReceived, kSent, kUnknownInLoop}),
     1},
    {"UnknownSignalBeforeThree_LeftQueuedForTheLoop",
     frame_test::CREATE_OK,
     frame_test::PTR_SET_OK,
     {SEND_7, SEND_PTR, EXPECT_PTR, SEND_DESTROY, EXPECT_ACK},
     Cat({kConstructed, kReceived, kSent, kUnknownInLoop}),
     1},
    {"HostRaisesInProgApiPtrSet_ReplyStillSent",
     frame_test::CREATE_OK,
     frame_test::PTR_SET_HOST_ERROR,
     {SEND_PTR, EXPECT_PTR, SEND_DESTROY, EXPECT_ACK},
     Cat({kConstructed, kReceived, "LmAlgInit():  ProgApiPtrSet failed.\n", kSent}),
     1},
    {"ModuleRaisesInProgApiPtrSet_ReplyStillSent",
     frame_test::CREATE_OK,
     frame_test::PTR_SET_MODULE_ERROR,
     {SEND_PTR, EXPECT_PTR, SEND_DESTROY, EXPECT_ACK},
     Cat({kConstructed, kReceived,
          "LmAlgInit():  ProgApiPtrSet failed: error 31, hwapi/test line 42: pool exhausted\n", kSent}),
     1},
};

// Stands in for the host object: only its address travels.
struct FakeHost {
  int unused = 0;
};

class LmAlgHandshake : public ::testing::TestWithParam<Scenario> {
 protected:
  void StartModule(CREATE_E create, PTR_SET_E mode) {
    TestAlg::Reset(mode);
    m_hook = std::make_unique<CreateHook>(create);
    m_rt.Attach("host");
    m_module = m_rt.Start("7D4C2A95", [] { lm_alg_main(); });
  }

  void TearDown() override {
    m_rt.Kill(m_module);
    m_rt.Detach();
    m_hook.reset();
    EXPECT_EQ(m_rt.LiveBuffers(), 0u) << "signal buffers leaked";
    EXPECT_EQ(TestAlg::s_live.load(), 0) << "algorithm objects left";
  }

  void Send(ose::SIGSELECT no) {
    ose::SIGNAL* sig_p = nullptr;
    if (no == LM_ALG_SIG_API_PTR) {
      sig_p = ose::alloc(sizeof(LmAlgPtrSignal), no);
      reinterpret_cast<LmAlgPtrSignal*>(sig_p)->ptr_p = static_cast<ProgAPI*>(HostPtr());
    } else {
      sig_p = ose::alloc(sizeof(LmAlgDestroySignal), no);
    }
    ose::send(&sig_p, m_module);
  }

  // Takes the next signal `no` from the module; checks its size and sender.
  void Expect(ose::SIGSELECT no, size_t size, void** ptr_out) {
    const ose::SIGSELECT sel[] = {1, no};
    ose::SIGNAL* sig_p = ose::receive_w_tmo(kWaitMs, sel);
    ASSERT_NE(sig_p, nullptr) << "no signal " << no << " from the module";
    EXPECT_EQ(ose::sigsize(&sig_p), size);
    EXPECT_EQ(ose::sender(&sig_p), m_module);
    if (ptr_out != nullptr) *ptr_out = reinterpret_cast<LmAlgPtrSignal*>(sig_p)->ptr_p;
    ose::free_buf(&sig_p);
  }

  // The module's host pointer: an address the test object only stores.
  ProgAPI* HostPtr() { return reinterpret_cast<ProgAPI*>(&m_fake_host); }

  ose::Runtime m_rt;
  ose::PROCESS m_module = 0;
  std::unique_ptr<CreateHook> m_hook;
  FakeHost m_fake_host;
};

TEST_P(LmAlgHandshake, Protocol) {
  const Scenario& sc = GetParam();
  StartModule(sc.create, sc.ptr_set);
  for (STEP_E step : sc.steps) {
    switch (step) {
      case SEND_PTR:
        Send(LM_ALG_SIG_API_PTR);
        break;
      case SEND_DESTROY:
        Send(LM_ALG_SIG_DESTROY);
        break;
      case SEND_7:
        Send(7);
        break;
      case EXPECT_PTR: {
        void* ptr = nullptr;
        Expect(LM_ALG_SIG_API_PTR, sizeof(LmAlgPtrSignal), &ptr);
        QVAlgorithm* made = TestAlg::s_last_iface.load();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(ptr, made) << "the reply carries the QVAlgorithm interface";
        if (sc.ptr_set == frame_test::PTR_SET_OK) {
          EXPECT_EQ(TestAlg::s_last_host.load(), HostPtr());
        }
        break;
      }
      case EXPECT_ACK:
        Expect(LM_ALG_SIG_DESTROY, 4, nullptr);
        break;
    }
    if (HasFatalFailure()) return;
  }
  // Every signal sent was handled before the last acknowledgement: nothing else may be waiting,
  // in particular no late answer to an unanswered signal 3.
  const ose::SIGSELECT any[] = {0};
  ose::SIGNAL* extra_p = ose::receive_w_tmo(0, any);
  EXPECT_EQ(extra_p, nullptr) << "unexpected signal " << (extra_p ? extra_p->sig_no : 0);
  ose::free_buf(&extra_p);

  EXPECT_EQ(m_rt.DebugText(), sc.debug);
  EXPECT_EQ(TestAlg::s_destroyed.load(), sc.destroyed);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, LmAlgHandshake, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// Ending the process from inside ProgApiPtrSet is not an error to swallow: the process ends, no
// answer is sent and nothing is logged as a failure.
TEST_F(LmAlgHandshake, ProcessEndInsideProgApiPtrSetIsNotCaught) {
  StartModule(frame_test::CREATE_OK, frame_test::PTR_SET_STOP);
  Send(LM_ALG_SIG_API_PTR);
  // Once the module has taken the signal it ends by itself; Kill then only joins its thread.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (m_rt.DebugText().find(kReceived) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_rt.Kill(m_module);

  const ose::SIGSELECT any[] = {0};
  ose::SIGNAL* reply_p = ose::receive_w_tmo(0, any);
  EXPECT_EQ(reply_p, nullptr);
  ose::free_buf(&reply_p);
  EXPECT_EQ(m_rt.DebugText(), Cat({kConstructed, kReceived}));

  // The ended module still held its object.
  QVAlgorithm::AlgorithmDestruct(TestAlg::s_last.load());
}

// The first wait selects only signal 3; should it ever end with another signal, that signal is
// logged with its own text and not answered.
TEST_F(LmAlgHandshake, FirstWaitOtherSignalLoggedNotAnswered) {
  TestAlg::Reset(frame_test::PTR_SET_OK);
  m_rt.Attach("module");  // the test thread plays the module; no other process exists
  TestAlg alg;
  m_rt.ClearDebugText();

  ose::SIGNAL* sig_p = ose::alloc(sizeof(LmAlgDestroySignal), 7);
  LmAlgApiPtrServe(&alg, sig_p);
  ose::free_buf(&sig_p);

  const ose::SIGSELECT any[] = {0};
  ose::SIGNAL* reply_p = ose::receive_w_tmo(0, any);
  EXPECT_EQ(reply_p, nullptr);
  ose::free_buf(&reply_p);
  EXPECT_EQ(m_rt.DebugText(), "LmAlgInit():  Received unknown signal.\n");
  EXPECT_EQ(alg.Host(), nullptr) << "the object was not handed a host";
}

}  // namespace
