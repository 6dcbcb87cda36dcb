// One job per file-system family through the built nandprog program: a Qualcomm EFS image whose
// EFS area moves up, a UBI image whose blank blocks get the erase-counter header, a HiFFS
// image with its map block; four sockets with different bad blocks, every socket passing, and
// the blocks that matter read from the device dumps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "NandprogRun.h"

namespace {

using nandprog_test::NandprogTest;
using nandprog_test::ReadBytes;
namespace fs = std::filesystem;

constexpr uint32_t kBlocks = 64, kPages = 4, kMain = 2048, kSpare = 64;
constexpr uint32_t kPageBytes = kMain + kSpare, kBlockBytes = kPages * kPageBytes;

std::string FsJobText(uint32_t id, const std::string& settings,
                      const std::vector<std::vector<uint32_t>>& bad) {
  std::string j =
      "output = \"out\"\ndumps = true\noperations = [\"power_up\", \"program\", \"verify\", \"power_down\"]\n"
      "device = { blocks = 64, pages = 4, main_bytes = 2048, spare_bytes = 64, width = 8 }\n"
      "[image]\nfile = \"image.bin\"\n[settings]\n\"Bad block handling type\" = " +
      std::to_string(id) + "\n" + settings;
  for (size_t i = 0; i < bad.size(); ++i) {
    j += "[sockets." + std::to_string(i + 1) + "]\nbad_blocks = [";
    for (size_t k = 0; k < bad[i].size(); ++k) j += (k ? ", " : "") + std::to_string(bad[i][k]);
    j += "]\n";
  }
  return j;
}

void WriteImage(const fs::path& p, const std::vector<uint8_t>& img) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
}

std::vector<uint8_t> Block(const fs::path& dump, uint32_t b) {
  return ReadBytes(dump, uint64_t{b} * kBlockBytes, kBlockBytes);
}

class FsNandprog : public NandprogTest {
 protected:
  void RunJob(uint32_t id, const std::string& settings, const std::vector<std::vector<uint32_t>>& bad,
              const std::vector<uint8_t>& image) {
    WriteImage(dir / "image.bin", image);
    NandprogTest::Job("fs.toml", FsJob(id, settings, bad));
    const nandprog_test::ProgResult r = Nandprog("run fs.toml");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const nlohmann::json rep = Report(dir / "out");
    EXPECT_EQ(rep["result"], "PASS");
    for (int s = 0; s < 4; ++s) EXPECT_EQ(rep["sockets"][s]["result"], "PASS") << s;
  }
  static std::string FsJob(uint32_t id, const std::string& settings,
                           const std::vector<std::vector<uint32_t>>& bad) {
    return FsJobText(id, settings, bad);
  }
  fs::path Dump(int socket) const { return dir / "out" / ("socket" + std::to_string(socket) + ".bin"); }
};

TEST_F(FsNandprog, EfsAreaMovesToTheDeviceStart) {
  const std::vector<uint8_t> img = nandprog_test::CounterImage(56 * kPages, kMain, kSpare);
  RunJob(0x38,
         "\"EFS: Boot/Code Partition Size\" = 20\n\"EFS: Image Start block\" = 30\n\"EFS: Device Start "
         "block\" = 34\n",
         {{}, {3}, {34}, {40}}, img);
  const std::vector<uint8_t> efs0(img.begin() + 30 * kBlockBytes, img.begin() + 31 * kBlockBytes);
  // Image block 30 lands on the FS start, or the next good block where the start is bad.
  EXPECT_TRUE(Block(Dump(1), 34) == efs0);
  EXPECT_TRUE(Block(Dump(2), 34) == efs0);
  EXPECT_TRUE(Block(Dump(3), 35) == efs0);
  // The gap is never programmed.
  for (uint32_t b = 20; b < 34; ++b) {
    const std::vector<uint8_t> got = Block(Dump(1), b);
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 0xFF; })) << b;
  }
}

TEST_F(FsNandprog, UbiBlankBlocksGetTheEraseCounterHeader) {
  // One UBI partition {LStart 0, LSize 4, PStart 1, PSize 8}: blank blocks 5..8 on the device.
  std::vector<uint8_t> img(6 * kBlockBytes, 0xFF);
  auto le = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) img[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  std::fill(img.begin() + 512, img.begin() + 767, 0);
  le(4, 1);
  le(512, 0);
  le(516, 4);
  le(520, 1);
  le(524, 8);
  img[752] = 1;
  for (size_t k = kBlockBytes; k < 5 * kBlockBytes; ++k) {
    if (k % kPageBytes < kMain) img[k] = static_cast<uint8_t>(k * 13 + 1);
  }
  for (int k = 0; k < 4; ++k) img[kBlockBytes + 24 + k] = static_cast<uint8_t>(0xA0 + k);  // the sequence
  img.resize(9 * kBlockBytes, 0xFF);
  RunJob(0xfa, "", {{}, {2}, {}, {9}}, img);
  const uint8_t head[] = {0x55, 0x42, 0x49, 0x23, 0x01, 0, 0, 0};
  for (int s = 1; s <= 4; ++s) {
    const uint32_t blank = s == 2 ? 6 : 5;  // socket 2's block 2 is bad
    const std::vector<uint8_t> page0 = ReadBytes(Dump(s), uint64_t{blank} * kBlockBytes, kPageBytes);
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), page0.begin())) << s;
    EXPECT_EQ(page0[24], 0xA0) << s;
    EXPECT_EQ(page0[27], 0xA3) << s;
  }
}

TEST_F(FsNandprog, HiffsMapBlockInTheReserve) {
  const std::vector<uint8_t> img = nandprog_test::CounterImage(56 * kPages, kMain, kSpare);
  RunJob(0xa3, "\"HiFFS Version\" = 0\n\"BootCode SizeBlock\" = 8\n", {{}, {54}, {20}, {}}, img);
  const uint8_t magic[] = {0x0E, 0xC7, 0xB3, 0x5D};
  for (int s = 1; s <= 4; ++s) {
    const uint32_t first_map = s == 2 ? 55 : 54;  // socket 2's block 54 is bad
    const std::vector<uint8_t> page0 = ReadBytes(Dump(s), uint64_t{first_map} * kBlockBytes, kPageBytes);
    EXPECT_TRUE(std::equal(std::begin(magic), std::end(magic), page0.begin())) << s;
  }
  // Socket 3: block 20's data went to the top of the reserve.
  const std::vector<uint8_t> b20(img.begin() + 20 * kBlockBytes, img.begin() + 21 * kBlockBytes);
  EXPECT_TRUE(Block(Dump(3), 63) == b20);
}

}  // namespace
