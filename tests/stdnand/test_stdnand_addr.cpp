#include "StdNandFixture.h"

namespace {
using namespace stdnand_test;
class Smoke : public StdNandSimTest {};
TEST_F(Smoke, Starts) {
  StdNand& a = Start(SmallDescription());
  Nand(2).SetIdWords(0, {0x0002, 0x00B1});
  Nand(1).SetIdWords(0, {0x0001, 0x00B2});
  Nand(3).SetStuckBusy(true);
  EXPECT_EQ(a.IDCheck(), 1u);
  for (auto& l : m_Host.EventLog()) printf("LOG %s\n", l.c_str());
  for (auto& r : m_Host.FailReports())
    printf("FAIL op %d mask %x addr %x data %x\n", r.op, r.dut_mask, r.address, r.data);
}
}  // namespace
