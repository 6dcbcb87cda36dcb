// The simulated programmer's handshake and teardown as its callers see them: what it hands out,
// what it reports when the module does not answer, and that it leaves nothing behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ose/ose.h"
#include "sim/SimProgrammer.h"
#include "tests/frame/FrameTestAlg.h"

namespace {

using frame_test::CreateHook;
using frame_test::TestAlg;

constexpr uint32_t kShortMs = 150;

// A module that takes every signal and answers none.
void SilentModule() {
  const ose::SIGSELECT any[] = {0};
  for (;;) {
    ose::SIGNAL* sig_p = ose::receive(any);
    ose::free_buf(&sig_p);
  }
}

struct Case {
  const char* name;
  frame_test::CREATE_E create;
  bool silent;               // the module never answers anything
  bool algorithm;            // Start hands out an algorithm
  bool acknowledged;         // Teardown gets the acknowledgement
  const char* start_reason;  // FailureReason() after Start
  const char* final_reason;  // FailureReason() after Teardown
  int destroyed;
};

const Case kCases[] = {
    {"CreationFails_TimeOutReported", frame_test::CREATE_NONE, false, false, true,
     "the module did not answer the host pointer within 150 ms: no algorithm exists",
     "the module did not answer the host pointer within 150 ms: no algorithm exists", 0},
    {"Created_HandedOutAndDestroyed", frame_test::CREATE_OK, false, true, true, "", "", 1},
    {"SilentModule_BothTimeOutsReported", frame_test::CREATE_NONE, true, false, false,
     "the module did not answer the host pointer within 150 ms: no algorithm exists",
     "the module did not answer the host pointer within 150 ms: no algorithm exists; "
     "the module did not acknowledge the destroy request within 150 ms",
     0},
};

class SimProgrammerHandshake : public ::testing::TestWithParam<Case> {};

TEST_P(SimProgrammerHandshake, StartAndTeardown) {
  const Case& c = GetParam();
  TestAlg::Reset(frame_test::PTR_SET_OK);
  CreateHook hook(c.create);
  sim::SimProgrammer::Options opt;
  opt.reply_timeout_ms = kShortMs;
  if (c.silent) opt.module_entry = SilentModule;
  sim::SimProgrammer prog(opt);

  QVAlgorithm* alg_p = prog.Start();
  EXPECT_EQ(prog.FailureReason(), c.start_reason);
  if (c.algorithm) {
    ASSERT_NE(alg_p, nullptr);
    EXPECT_EQ(alg_p, static_cast<QVAlgorithm*>(TestAlg::s_last.load()));
    EXPECT_EQ(TestAlg::s_last.load()->Host(), static_cast<ProgAPI*>(&prog.Host()))
        << "the module got our host";
    EXPECT_EQ(prog.Algorithm(), alg_p);
  } else {
    EXPECT_EQ(alg_p, nullptr);
  }
  if (c.create == frame_test::CREATE_NONE && !c.silent) {
    EXPECT_NE(prog.DebugText().find("LmAlgInit():  Unable to create algorithm.\n"), std::string::npos);
  }

  EXPECT_EQ(prog.Teardown(), c.acknowledged);
  EXPECT_EQ(prog.FailureReason(), c.final_reason);
  EXPECT_EQ(prog.Algorithm(), nullptr);
  EXPECT_EQ(TestAlg::s_destroyed.load(), c.destroyed);
  EXPECT_EQ(TestAlg::s_live.load(), 0);
  EXPECT_EQ(prog.Runtime().LiveBuffers(), 0u) << "signal buffers leaked";
  EXPECT_TRUE(prog.Teardown()) << "a second teardown does nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, SimProgrammerHandshake, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A programmer that goes out of scope destroys the algorithm it handed out.
TEST(SimProgrammer, DestructorTearsDown) {
  TestAlg::Reset(frame_test::PTR_SET_OK);
  CreateHook hook(frame_test::CREATE_OK);
  {
    sim::SimProgrammer prog;
    ASSERT_NE(prog.Start(), nullptr);
    EXPECT_EQ(TestAlg::s_live.load(), 1);
  }
  EXPECT_EQ(TestAlg::s_destroyed.load(), 1);
  EXPECT_EQ(TestAlg::s_live.load(), 0);
}

}  // namespace
