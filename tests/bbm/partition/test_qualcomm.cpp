// "Qualcomm MSM6100 style" in real jobs: the partition base registered by itself is the plain skip
// scheme, on both paths, with each socket's own bad blocks.
#include <gtest/gtest.h>

#include <typeinfo>

#include "bbm/partition/BBMgr_Qualcomm.h"
#include "bbm/partition/PartitionJob.h"

namespace {

using namespace partition_test;
using PATH_E = stdnand_test::JOB_PATH_E;

class QualcommJob : public PartitionJob, public ::testing::WithParamInterface<PATH_E> {
 protected:
  QualcommJob() : PartitionJob(GetParam()) {}
};

TEST_P(QualcommJob, SkipsEachSocketsBadBlocksLikeThePlainSkipScheme) {
  const BadLists bad = {{{2}, {1, 4}, {}, {5, 9}}};
  StartJob(0x6, Geometry{16, 4, 64, 8}, bad, 10);
  EXPECT_EQ(typeid(*m_Alg->m_bb_mgr_p), typeid(BBMgr_Qualcomm));
  // The skip scheme's count: the device less the worst case of bad blocks, bounded by the image.
  BadBlockMgr* s = m_Alg->m_bb_mgr_p;
  EXPECT_EQ(s->NumBlocksProgGet(), std::min(s->m_img_blocks, s->m_dev_blocks - s->m_blk_bad_max));
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  ASSERT_EQ(Program(), 0u);
  EXPECT_EQ(Verify(), 0u);
  EXPECT_TRUE(m_Host.FailReports().empty());
  ExpectDevices(10, [&](uint32_t dut, uint32_t l) { return stdnand_test::SkipPhysOf(bad[dut], 16, l); });
  uint32_t result = 1;
  EXPECT_EQ(ReadSocket(1, &result), m_Image);
  EXPECT_EQ(result, 0u);
  // Every socket read alone gives the image back from its own skipped blocks.
  auto skip = [&](uint32_t dut, uint32_t l) { return stdnand_test::SkipPhysOf(bad[dut], 16, l); };
  ExpectReadBack(skip, skip);

  // The start-block walk is BBMgr_Skip's: bad blocks below the start are not skipped.
  uint32_t phys[4];
  static_cast<BBMgr_Qualcomm*>(s)->BlockNumTranslate(4, phys, 4);
  EXPECT_EQ(phys[0], 4u);  // its bad block 2 lies below the start
  EXPECT_EQ(phys[1], 5u);  // 1 lies below the start, 4 is passed
  EXPECT_EQ(phys[3], 4u);

  m_Rt.ClearDebugText();
  Destroy();
  const std::string dbg = m_Rt.DebugText();
  const size_t q = dbg.find("BBMgr_Qualcomm: dtor\n");
  ASSERT_NE(q, std::string::npos);
  EXPECT_LT(q, dbg.find("BBMgr_Skip: dtor\n"));
}

TEST_P(QualcommJob, BlockZeroBadFailsThatSocketOnly) {
  const BadLists bad = {{{}, {0}, {}, {}}};
  StartJob(0x6, Geometry{16, 4, 64, 8}, bad, 4);
  ASSERT_EQ(m_Alg->PowerUp(), 0u);
  EXPECT_TRUE(Logged("Block 0 is bad on Skt3"));
  EXPECT_TRUE(m_Host.SocketFailed(3));
  EXPECT_FALSE(m_Host.SocketFailed(4));
}

INSTANTIATE_TEST_SUITE_P(Paths, QualcommJob, ::testing::Values(PATH_E::STD, PATH_E::SM),
                         [](const auto& info) {
                           return std::string(info.param == PATH_E::SM ? "Sm" : "Std");
                         });

}  // namespace
