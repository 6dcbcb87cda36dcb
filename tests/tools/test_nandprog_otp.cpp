// nandprog run with the test devices that carry an OTP area (small16_otp, small8_otp): the OTP
// pages programmed from the image's block 12, verified, read back and blank checked, what a
// second program and a locked area do, and that a device without an OTP area sees nothing of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "NandprogRun.h"

namespace nandprog_test {
namespace {

// The OTP devices: 16 blocks of 4 pages of 64 + 8 words; the main array takes the image's first
// 12 blocks, the OTP area (4 pages, host sector 16) the image's block 12.
constexpr uint32_t kMainBlocks = 12;
constexpr uint32_t kOtpPages = 4;
constexpr uint32_t kOtpAddress0 = 16u << 12;  // OTP area sector 16, OTP page 0

struct Geometry {
  uint32_t main_bytes;
  uint32_t spare_bytes;
  uint32_t Page() const { return main_bytes + spare_bytes; }
  uint32_t Block() const { return 4 * Page(); }
};
constexpr Geometry kX16{128, 16};
constexpr Geometry kX8{64, 8};

std::string OtpJob(const std::string& device, const std::string& ops) {
  return "device = \"" + device + "\"\noutput = \"out\"\noperations = [" + ops + "]\n" +
         "[settings]\n\"Bad block handling type\" = 1\n[image]\npattern = \"counter\"\nblocks = 13\n"
         "[sockets.1]\n[sockets.2]\n[sockets.3]\n[sockets.4]\n";
}

const char* kFullOps =
    "\"power_up\", \"id_check\", \"erase\", \"blank_check\", \"program\", \"verify\", \"read\", "
    "\"power_down\"";

bool AllErased(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

struct PathCase {
  const char* name;
  const char* device;
  Geometry g;
  const char* args;
};

const PathCase kPaths[] = {
    {"X16StateMachine", "small16_otp", kX16, "--fpga state_machine"},
    {"X16StandardWindows", "small16_otp", kX16, "--fpga standard --window 5"},
    {"X16Streaming", "small16_otp", kX16, "--fpga streaming --page-mode 4 --window 4"},
    {"X8StateMachineWindows", "small8_otp", kX8, "--fpga state_machine --window 3"},
    {"X8Streaming", "small8_otp", kX8, "--fpga streaming --page-mode 4"},
};

class NandprogOtpPaths : public NandprogTest, public testing::WithParamInterface<PathCase> {};

TEST_P(NandprogOtpPaths, JobProgramsVerifiesReadsAndBlankChecksTheOtpArea) {
  const PathCase& c = GetParam();
  Job("o.toml", OtpJob(c.device, kFullOps));
  ProgResult r = Nandprog(std::string("run o.toml --debug ") + c.args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path out = dir / "out";
  const nlohmann::json rep = Report(out);
  const std::vector<uint8_t> image = CounterImage(13 * 4, c.g.main_bytes, c.g.spare_bytes);
  const std::vector<uint8_t> otp_data(image.begin() + kMainBlocks * c.g.Block(), image.end());

  ASSERT_EQ(rep["device"]["otp_areas"].size(), 1u);
  EXPECT_EQ(rep["device"]["otp_areas"][0]["image_offset"], kMainBlocks * c.g.Block());
  for (int s = 1; s <= 4; ++s) {
    const std::string n = std::to_string(s);
    const nlohmann::json& sk = rep["sockets"][s - 1];
    EXPECT_EQ(sk["result"], "PASS") << s;
    // The device dump holds the main array only: the image's first 12 blocks, the rest erased.
    const fs::path dump = out / ("socket" + n + ".bin");
    ASSERT_EQ(fs::file_size(dump), 16u * c.g.Block()) << s;
    const std::vector<uint8_t> main = ReadBytes(dump, 0, kMainBlocks * c.g.Block());
    EXPECT_TRUE(std::equal(main.begin(), main.end(), image.begin())) << s;
    EXPECT_TRUE(AllErased(ReadBytes(dump, kMainBlocks * c.g.Block(), 4 * c.g.Block()))) << s;
    // The OTP area holds the image's block 12, each page programmed once.
    EXPECT_EQ(ReadBytes(out / ("socket" + n + ".otp.bin")), otp_data) << s;
    ASSERT_EQ(sk["otp"]["pages"].size(), kOtpPages) << s;
    for (const nlohmann::json& pg : sk["otp"]["pages"]) {
      EXPECT_EQ(pg["programs"], 1) << s;
      EXPECT_EQ(pg["matches_image"], true) << s;
    }
    EXPECT_EQ(sk["otp"]["locked"], false);
    // The read gives the main array and the OTP area back at their image offsets.
    EXPECT_EQ(ReadBytes(out / ("socket" + n + ".read.bin")), image) << s;
    EXPECT_NE(
        r.out.find("socket " + n + ": OTP area: 4 of 4 pages programmed (4 in the image), as in the image"),
        std::string::npos)
        << r.out;
  }
  const std::string debug = ReadFile(out / "debug.txt");
  for (const char* op : {"ProgramOTP", "VerifyOTP", "ReadOTP", "BlankCheckOTP"}) {
    EXPECT_NE(debug.find(std::string("StdNand::") + op + "()"), std::string::npos) << op;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NandprogOtpPaths, testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NandprogTest, SecondProgramOfTheOtpAreaFailsEverySocketAtItsFirstPage) {
  Job("o.toml", OtpJob("small16_otp", "\"power_up\", \"erase\", \"program\", \"program\", \"power_down\""));
  ProgResult r = Nandprog("run o.toml");
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  // The main array takes the same data again; the programmed OTP pages refuse it, on every
  // socket, so no socket is left and the second Program answers the program failure.
  const nlohmann::json& second = rep["operations"][4];
  EXPECT_EQ(second["name"], "Program");
  EXPECT_EQ(second["answer"], 6);
  EXPECT_EQ(rep["operations"][3]["answer"], 0);
  for (int s = 1; s <= 4; ++s) {
    const nlohmann::json& sk = rep["sockets"][s - 1];
    EXPECT_EQ(sk["result"], "FAIL") << s;
    ASSERT_EQ(sk["failures"].size(), 1u) << s;
    const nlohmann::json& f = sk["failures"][0];
    EXPECT_EQ(f["reported_as"], "program");
    EXPECT_EQ(f["otp"], true);
    EXPECT_EQ(f["address"], "0x10000");
    EXPECT_EQ(f["text"],
              "socket " + std::to_string(s) +
                  ": Program: program failure at OTP page 0 (OTP area sector 16, address 0x10000)");
    for (const nlohmann::json& pg : sk["otp"]["pages"]) EXPECT_EQ(pg["programs"], 1) << s;
  }
}

TEST_F(NandprogTest, LockedOtpAreaFailsOnlyItsSocket) {
  std::string job = OtpJob("small16_otp", kFullOps);
  job.replace(job.find("[sockets.3]\n"), 12, "[sockets.3]\nfaults = [{ kind = \"otp_locked\" }]\n");
  Job("o.toml", job);
  ProgResult r = Nandprog("run o.toml");
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  const nlohmann::json& program = rep["operations"][5];
  EXPECT_EQ(program["name"], "Program");
  EXPECT_EQ(program["answer"], 0);  // the other sockets go on
  EXPECT_EQ(program["sockets"]["3"], "fail");
  EXPECT_EQ(rep["operations"][6]["sockets"]["3"], "out");
  for (int s = 1; s <= 4; ++s) {
    const nlohmann::json& sk = rep["sockets"][s - 1];
    if (s != 3) {
      EXPECT_EQ(sk["result"], "PASS") << s;
      EXPECT_EQ(sk["otp"]["pages"][0]["programs"], 1) << s;
      continue;
    }
    EXPECT_EQ(sk["result"], "FAIL");
    EXPECT_EQ(sk["otp"]["locked"], true);
    ASSERT_EQ(sk["failures"].size(), 1u);
    EXPECT_EQ(sk["failures"][0]["operation"], "Program");
    EXPECT_EQ(sk["failures"][0]["address"], "0x10000");
    for (const nlohmann::json& pg : sk["otp"]["pages"]) EXPECT_EQ(pg["programs"], 0);
    EXPECT_TRUE(AllErased(ReadBytes(dir / "out" / "socket3.otp.bin")));
  }
  EXPECT_NE(r.out.find("socket 3: OTP area: 0 of 4 pages programmed (4 in the image), 4 differing from the "
                       "image, locked"),
            std::string::npos)
      << r.out;
}

TEST_F(NandprogTest, EraseLeavesTheOtpAreaSoTheBlankCheckFindsIt) {
  Job("o.toml", OtpJob("small8_otp",
                       "\"power_up\", \"erase\", \"program\", \"erase\", \"blank_check\", "
                       "\"power_down\""));
  ProgResult r = Nandprog("run o.toml");
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "out");
  // The main array is blank again; the OTP pages are not, on any socket.
  const nlohmann::json& blank = rep["operations"][5];
  EXPECT_EQ(blank["name"], "BlankCheck");
  EXPECT_EQ(blank["answer"], 3);
  for (int s = 1; s <= 4; ++s) {
    const nlohmann::json& sk = rep["sockets"][s - 1];
    EXPECT_TRUE(AllErased(ReadBytes(dir / "out" / ("socket" + std::to_string(s) + ".bin")))) << s;
    ASSERT_EQ(sk["failures"].size(), 1u) << s;
    EXPECT_EQ(sk["failures"][0]["reported_as"], "blank check");
    EXPECT_EQ(sk["failures"][0]["otp"], true);
    EXPECT_EQ(sk["failures"][0]["address"], "0x10000");
  }
}

TEST_F(NandprogTest, DeviceWithoutAnOtpAreaRunsNothingOtp) {
  Job("o.toml", OtpJob("small16", kFullOps));
  ProgResult r = Nandprog("run o.toml --debug");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const fs::path out = dir / "out";
  const nlohmann::json rep = Report(out);
  EXPECT_TRUE(rep["device"]["otp_areas"].empty());
  const std::vector<uint8_t> image = CounterImage(13 * 4, kX16.main_bytes, kX16.spare_bytes);
  for (int s = 1; s <= 4; ++s) {
    const std::string n = std::to_string(s);
    EXPECT_FALSE(rep["sockets"][s - 1].contains("otp")) << s;
    EXPECT_FALSE(fs::exists(out / ("socket" + n + ".otp.bin"))) << s;
    // Every one of the image's 13 blocks went into the main array.
    const std::vector<uint8_t> dump = ReadBytes(out / ("socket" + n + ".bin"), 0, image.size());
    EXPECT_EQ(dump, image) << s;
  }
  EXPECT_EQ(r.out.find("OTP"), std::string::npos) << r.out;
  const std::string debug = ReadFile(out / "debug.txt");
  EXPECT_EQ(debug.find("OTP()"), std::string::npos) << debug;

  // A locked OTP area is refused for a device that has none.
  std::string job = OtpJob("small16", kFullOps);
  job.replace(job.find("[sockets.2]\n"), 12, "[sockets.2]\nfaults = [{ kind = \"otp_locked\" }]\n");
  Job("l.toml", job);
  ProgResult l = Nandprog("run l.toml");
  EXPECT_EQ(l.status, 2);
  EXPECT_NE(l.err.find("socket 2: otp_locked needs a device with an OTP area"), std::string::npos) << l.err;
}

TEST_F(NandprogTest, OtpExampleRunsAndPasses) {
  ProgResult r = Nandprog("run '" NANDPROG_EXAMPLES "/otp.toml' --out e");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json rep = Report(dir / "e");
  for (int s = 1; s <= 4; ++s) {
    EXPECT_EQ(rep["sockets"][s - 1]["otp"]["pages"][0]["programs"], 1) << s;
  }
}

}  // namespace
}  // namespace nandprog_test
