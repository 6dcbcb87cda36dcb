// The two constant blocks of the load-module file, byte for byte, where the linker put them, and
// the build step that produces the header block's build date and signature.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame/ModuleBlocks.h"

namespace {

// Checks two constant objects, algo_signature and lm_configuration, first in memory and then as
// stored in the program file. SectionBytes looks up a named section in the running executable, and
// the bytes found there must equal the object in memory. The ModuleHeaderGen tests are independent
// of both objects: each builds a small source tree in a temporary directory, runs the CMake script
// on it as a child process and compares the header text it writes. SplitLines and AllNul serve the
// in-memory checks.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    // Whatever follows the last newline counts as a line too, so "a\n" gives "a" and an empty
    // string, and an empty text gives one empty line.
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) return lines;
    start = nl + 1;
  }
}

// With n = 0 the answer is true, so an area filled to its last byte also passes.
bool AllNul(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != '\0') return false;
  }
  return true;
}

TEST(ModuleBlocks, HeaderBlockTitleAndLines) {
  const AlgoSignature& sig = algo_signature;
  ASSERT_EQ(sizeof sig, 1040u);

  const char kTitle[] = "Morvane Corporation Algorithm";
  // The title has 29 characters; the - 1 leaves out the literal's own NUL, and the 11 bytes left
  // of the 40 are checked next.
  EXPECT_EQ(std::memcmp(sig.title, kTitle, sizeof kTitle - 1), 0);
  EXPECT_TRUE(AllNul(sig.title + sizeof kTitle - 1, 40 - (sizeof kTitle - 1))) << "title NUL-padded to 40";

  size_t used = strnlen(sig.text, sizeof sig.text);
  // At least one NUL must be in the area, otherwise the text would have no end.
  ASSERT_LT(used, sizeof sig.text);
  EXPECT_TRUE(AllNul(sig.text + used, sizeof sig.text - used)) << "NUL-filled after the last line";
  std::string text(sig.text, used);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n') << "no newline after the last line";

  std::vector<std::string> lines = SplitLines(text);
  // Fatal on purpose: the loop below indexes kLines by line number, and a sixth line would read
  // past the table.
  ASSERT_EQ(lines.size(), 5u) << text;
  struct Line {
    const char* pattern;
  };
  const Line kLines[] = {
      {"OS=OSE 4\\.3\\.1"},
      {"Compiler=[A-Za-z]+ [0-9]+\\.[0-9]+\\.[0-9]+"},
      {"Builddate=(January|February|March|April|May|June|July|August|September|October|November|December) "
       "([1-9]|[12][0-9]|3[01]) [0-9]{4} ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]"},
      {"Encryption=1"},
      {"Signature=[0-9A-F]{58}"},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    // regex_match must cover the whole line, so a stray blank or carriage return at the end fails.
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(kLines[i].pattern)))
        << "line " << i + 1 << ": " << lines[i];
  }
}

TEST(ModuleBlocks, ConfigurationRecord) {
  const LmConfiguration& con = lm_configuration;
  const std::string kText =
      "OSE_LM_IDENTITY=7D4C2A95\n"
      "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
      "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
      "OSE_LM_POOL_SIZE=0x8000\n"
      "OSE_LM_SUPERVISOR_MODE=YES\n"
      "OSE_LM_MAIN_NAME=7D4C2A95\n"
      "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
      "OSE_LM_MAIN_PRIORITY=20\n";
  // The header bytes below repeat this length as 0x01, 0x0E (256 + 14), so a change to the text
  // has to change both.
  ASSERT_EQ(kText.size(), 270u);
  ASSERT_EQ(sizeof con.text, 4096u);
  EXPECT_EQ(std::string(con.text, kText.size()), kText);
  EXPECT_TRUE(AllNul(con.text + kText.size(), sizeof con.text - kText.size()));

  // Our record header: magic, version 1, used text length 270, text area 4096 (big-endian).
  const uint8_t kHeader[16] = {'L', 'M', 'C', 'F', 0, 0, 0, 1, 0, 0, 0x01, 0x0E, 0, 0, 0x10, 0x00};
  EXPECT_EQ(std::memcmp(con.header, kHeader, sizeof kHeader), 0);
  EXPECT_EQ(sizeof con, 16u + 4096u);
}

// The blocks sit in their own sections of the program file, with exactly their bytes.
std::string SectionBytes(const std::string& elf, const char* name) {
  // An empty answer stands for "not an ELF file" as well as "no such section"; callers notice it
  // by comparing sizes. The length test comes first because the header is copied out right after
  // it.
  if (elf.size() < sizeof(Elf64_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0) return "";
  Elf64_Ehdr eh;
  std::memcpy(&eh, elf.data(), sizeof eh);
  // Headers are copied out instead of being read through a cast pointer, since their place in the
  // string need not be aligned. The step between entries is the size the file states.
  auto section = [&](size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, elf.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
    return sh;
  };
  // Section names are not in the headers: sh_name is an offset into the string section that
  // e_shstrndx selects.
  Elf64_Shdr names = section(eh.e_shstrndx);
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh = section(i);
    if (std::strcmp(elf.data() + names.sh_offset + sh.sh_name, name) == 0) {
      return elf.substr(sh.sh_offset, sh.sh_size);
    }
  }
  return "";
}

TEST(ModuleBlocks, LinkedIntoTheirSections) {
  // Opened at its end so that tellg gives the file size; the read has to seek back to the start
  // first.
  std::ifstream in("/proc/self/exe", std::ios::binary | std::ios::ate);
  std::string elf(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(elf.data(), static_cast<std::streamsize>(elf.size()));
  ASSERT_FALSE(elf.empty());

  std::string algo = SectionBytes(elf, ".algo_sig");
  // The size has to match before memcmp reads that many bytes from the string.
  ASSERT_EQ(algo.size(), sizeof algo_signature);
  EXPECT_EQ(std::memcmp(algo.data(), &algo_signature, sizeof algo_signature), 0);

  std::string con = SectionBytes(elf, ".lmcon");
  ASSERT_EQ(con.size(), sizeof lm_configuration);
  EXPECT_EQ(std::memcmp(con.data(), &lm_configuration, sizeof lm_configuration), 0);
}

// The build step, run on a small tree of its own. The expected signature was computed outside the
// build: `sha256sum frame/Z.h frame/a.cpp include/B.h | sha256sum`, first 58 digits, upper case.
class ModuleHeaderGen : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time in separate directories;
    // remove_all then clears what an earlier run with the same name may have left.
    m_dir = std::filesystem::temp_directory_path() /
            ("nand_header_gen_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir / "frame");
    std::filesystem::create_directories(m_dir / "include");
    Write("frame/a.cpp", "int x;\n");
    Write("include/B.h", "#pragma once\n");
    Write("frame/Z.h", "y\n");
    // Listed out of order: the step sorts the paths itself.
    Write("list.txt", "include/B.h\nframe/a.cpp\nframe/Z.h\n");
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  void Write(const std::string& rel, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // step reads it. Binary mode keeps the bytes exact, which the hash depends on.
    std::ofstream(m_dir / rel, std::ios::binary) << text;
  }

  // Runs the step with SOURCE_DATE_EPOCH = epoch; answers the generated header.
  std::string Generate(const char* epoch) {
    std::string out = (m_dir / "Gen.h").string();
    std::ostringstream cmd;
    // env sets the variable for the child process only. CMake wants the -D definitions ahead of
    // -P.
    cmd << "env SOURCE_DATE_EPOCH=" << epoch << " '" << NAND_CMAKE_COMMAND << "' -DNAND_TOP='"
        << m_dir.string() << "' -DNAND_LIST='" << (m_dir / "list.txt").string() << "' -DNAND_OUT='" << out
        << "' -P '" << NAND_HEADER_SCRIPT << "'";
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(std::system(cmd.str().c_str()), 0) << cmd.str();
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::filesystem::path m_dir;
};

TEST_F(ModuleHeaderGen, SignatureAndBuildDateKnownAnswers) {
  // The dates are in UTC: 1614928089 is 25689 seconds into its day, which is 07:08:09. Both epochs
  // must give the same signature, as it depends on the sources alone.
  struct Case {
    const char* epoch;
    const char* date;
  };
  const Case kCases[] = {
      {"1381783640", "October 14 2013 20:47:20"},
      {"1614928089", "March 5 2021 07:08:09"},  // one-digit day: no leading zero
  };
  for (const Case& c : kCases) {
    std::string header = Generate(c.epoch);
    EXPECT_NE(header.find("#define NAND_MODULE_BUILD_DATE \"" + std::string(c.date) + "\"\n"),
              std::string::npos)
        << header;
    EXPECT_NE(header.find("#define NAND_MODULE_SIGNATURE "
                          "\"99679C00FD2C4AE094CF6A75F9169BD8AA6442A76668D1FD59E6D6DF1F\"\n"),
              std::string::npos)
        << header;
  }
}

TEST_F(ModuleHeaderGen, SignatureFollowsEveryByteOfTheSources) {
  // The epoch is the same in both runs, so the build date cannot account for a difference; the one
  // added blank must.
  std::string before = Generate("0");
  Write("frame/a.cpp", "int x; \n");
  std::string after = Generate("0");
  // Without this, a first run that produced nothing would differ from the second and pass.
  ASSERT_FALSE(before.empty());
  EXPECT_NE(before, after);
}

}  // namespace
