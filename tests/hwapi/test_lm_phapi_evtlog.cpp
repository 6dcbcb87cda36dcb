// Event-log posting: one line per line end, runs of line ends giving no empty lines, pieces of
// at most 85 characters; and the debug print that can be diverted to the event log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../include/PhapiTestBoard.h"
#include "hwapi/LM_Phapi.h"

namespace {

using testing_support::PhapiTest;
using Lines = std::vector<std::string>;

std::string X(size_t n, char c = 'x') {
  return std::string(n, c);
}

struct SplitCase {
  const char* what;
  std::string text;
  Lines posted;
};

class Post2EvtLogTest : public PhapiTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(Post2EvtLogTest, PostsTheExpectedLines) {
  Register();
  Post2EvtLog(GetParam().text.c_str());
  EXPECT_EQ(host.EventLog(), GetParam().posted);
}

INSTANTIATE_TEST_SUITE_P(
    Splitting, Post2EvtLogTest,
    ::testing::Values(SplitCase{"lf_cr_lf_run", "a\n\r\nb", {"a", "b"}},
                      SplitCase{"cr_before_lf_stays", "a\r\nb", {"a\r", "b"}},
                      SplitCase{"cr_inside_a_line_ended_by_lf", "a\rb\nc", {"a\rb", "c"}},
                      SplitCase{"cr_only_when_no_lf_is_left", "a\nb\rc", {"a", "b", "c"}},
                      SplitCase{"trailing_line_end", "one line\n", {"one line"}},
                      SplitCase{"only_line_ends", "\n\r\n\n", {}},
                      SplitCase{"leading_line_ends", "\n\nz", {"z"}}, SplitCase{"empty", "", {}},
                      SplitCase{"exactly_85", X(85), {X(85)}}, SplitCase{"86", X(86), {X(85), X(1)}},
                      SplitCase{
                          "no_line_ends_200", X(170, 'a') + X(30, 'b'), {X(85, 'a'), X(85, 'a'), X(30, 'b')}},
                      SplitCase{"long_line_then_short", X(90) + "\nyy", {X(85), X(5), "yy"}},
                      SplitCase{"170_then_lf", X(170) + "\n", {X(85), X(85)}}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.what); });

TEST_F(PhapiTest, Post2EvtLogOfNullOrWithoutHostPostsNothing) {
  Post2EvtLog("before any host\n");  // no host: nowhere to go, nothing raised
  Register();
  Post2EvtLog(nullptr);
  EXPECT_TRUE(host.EventLog().empty());
}

TEST_F(PhapiTest, FcPrintfGoesToTheDebugChannelUnlessTheSettingDivertsIt) {
  struct Case {
    bool set;
    uint32_t value;
    bool to_log;
  } cases[] = {{false, 0, false}, {true, 0, false}, {true, 1, true}, {true, 0x100, true}};
  for (const Case& c : cases) {
    LM_Phapi::ResetForTests();
    host.ClearEventLog();
    host.Remove("Debug Messages in Eventlog");
    if (c.set) host.SetValue("Debug Messages in Eventlog", c.value);
    fc_printf("early %d\n", 1);  // before the host registers: always the debug channel
    Register();
    fc_printf("value=%u %s\n", 7u, "seven");
    if (c.to_log) {
      EXPECT_EQ(host.EventLog(), Lines{"value=7 seven"});
      EXPECT_EQ(rt.DebugText(), "");
    } else {
      EXPECT_TRUE(host.EventLog().empty());
      EXPECT_EQ(rt.DebugText(), "value=7 seven\n");
    }
  }
}

TEST_F(PhapiTest, FcPrintfIsBoundedByItsBuffer) {
  Register();
  fc_printf("%s", X(1500).c_str());
  EXPECT_EQ(rt.DebugText(), X(999));
}

}  // namespace
