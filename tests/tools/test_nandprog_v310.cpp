// nandprog run with the "MTK JNP/QA7/RB3 Style V310" scheme, end to end through the built
// program: an IM file on four sockets with bad blocks of their own; each socket's dump holds the
// pages the format gives that socket.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "NandprogRun.h"
#include "bbm/fs/v310_ref.h"

namespace nandprog_test {
namespace {

using namespace v310_ref;

TEST_F(NandprogTest, V310ImFileJobLeavesEachSocketItsOwnLayout) {
  const Im im;
  const std::vector<uint8_t> image = BuildImage(im, 110);
  {
    std::ofstream f(dir / "im.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  // Socket s is DUT 4 - s.
  const std::array<std::vector<uint32_t>, 4> bad = {{{}, {1, 21, 101}, {255, 20, 107}, {2, 102, 103}}};
  std::string job =
      "output = \"out\"\noperations = [\"power_up\", \"program\", \"verify\", \"power_down\"]\n"
      "dumps = true\n"
      "device = { blocks = 256, pages = 4, main_bytes = 2048, spare_bytes = 64, width = 8 }\n"
      "[image]\nfile = \"im.bin\"\n"
      "[settings]\n\"Bad block handling type\" = 232\n";
  for (int s = 1; s <= 4; ++s) {
    job += "[sockets." + std::to_string(s) + "]\nbad_blocks = [";
    const std::vector<uint32_t>& b = bad[4 - s];
    for (size_t k = 0; k < b.size(); ++k) job += (k ? ", " : "") + std::to_string(b[k]);
    job += "]\n";
  }
  Job("v310.toml", job);
  const ProgResult r = Nandprog("run v310.toml");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  EXPECT_EQ(rep["result"], "PASS");

  const PageRef ref{image, 8};
  for (int s = 1; s <= 4; ++s) {
    SCOPED_TRACE("socket " + std::to_string(s));
    EXPECT_EQ(rep["sockets"][s - 1]["result"], "PASS");
    const std::vector<uint8_t> dump = ReadBytes(dir / "out" / ("socket" + std::to_string(s) + ".bin"));
    ASSERT_EQ(dump.size(), size_t{kBlocks} * kBlockBytes);
    const Layout lay(im, bad[4 - s]);
    for (uint32_t l : Programmed(im)) {
      for (uint32_t p = 0; p < kPages; ++p) {
        const size_t at = size_t{lay.map[l]} * kBlockBytes + size_t{p} * kPage;
        const std::vector<uint8_t> want = ref.Expected(im, lay, l, p);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), dump.begin() + static_cast<long>(at)))
            << "logical " << l << " page " << p;
      }
    }
  }
}

}  // namespace
}  // namespace nandprog_test
