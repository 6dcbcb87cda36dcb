// Runs the built nandprog program and gives the tests what it left: exit code, standard output,
// standard error, and a scratch folder for job files and outputs.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace nandprog_test {

namespace fs = std::filesystem;

struct ProgResult {
  int status = -1;  // exit code; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

inline std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// `n` bytes of a file from `offset` (fewer where the file ends first; all of the rest by default),
// in one read: device dumps run to tens of MiB.
inline std::vector<uint8_t> ReadBytes(const fs::path& p, uint64_t offset = 0, uint64_t n = UINT64_MAX) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return {};
  if (n == UINT64_MAX) {
    f.seekg(0, std::ios::end);
    const auto end = static_cast<uint64_t>(f.tellg());
    n = end > offset ? end - offset : 0;
  }
  f.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> bytes(n);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<size_t>(f.gcount()));
  return bytes;
}

inline void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The [sockets.N] tables of a job, socket N with the factory bad blocks bad[N - 1].
inline std::string SocketTables(const std::array<std::vector<uint32_t>, 4>& bad) {
  std::string t;
  for (size_t s = 0; s < 4; ++s) {
    t += "[sockets." + std::to_string(s + 1) + "]\nbad_blocks = [";
    for (size_t k = 0; k < bad[s].size(); ++k) t += (k ? ", " : "") + std::to_string(bad[s][k]);
    t += "]\n";
  }
  return t;
}

// A job device's geometry: blocks of pages of main + spare bytes on a bus of `width` bits.
struct JobGeo {
  uint32_t blocks, pages, main_bytes, spare_bytes, width;
  uint32_t PageBytes() const { return main_bytes + spare_bytes; }
  uint32_t BlockBytes() const { return pages * PageBytes(); }
};

// The first difference of two equally long byte ranges, as a text; empty when they are equal.
inline std::string FirstDifference(const uint8_t* got, const uint8_t* want, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + ", expected " +
             std::to_string(want[i]);
  }
  return "";
}

// The counter pattern by its definition: every 4-byte group of a page's main area holds the
// group's byte offset in the image, big-endian; the spare area is erased.
inline std::vector<uint8_t> CounterImage(uint64_t pages, uint32_t main_bytes, uint32_t spare_bytes) {
  std::vector<uint8_t> img;
  const uint64_t page_bytes = main_bytes + spare_bytes;
  for (uint64_t p = 0; p < pages; ++p) {
    for (uint32_t i = 0; i < main_bytes; i += 4) {
      const uint32_t off = static_cast<uint32_t>(p * page_bytes + i);
      for (int k = 3; k >= 0 && img.size() < p * page_bytes + main_bytes; --k)
        img.push_back(uint8_t(off >> (8 * k)));
    }
    img.insert(img.end(), spare_bytes, 0xFF);
  }
  return img;
}

// A scratch folder, removed at the end of the test.
class NandprogTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nandprog-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Writes a job file into the scratch folder.
  fs::path Job(const std::string& name, const std::string& text) const {
    const fs::path p = dir / name;
    std::ofstream(p) << text;
    return p;
  }

  // Runs nandprog with the arguments (already quoted for the shell) from the scratch folder;
  // with `timeout_s`, a program still running after that long is ended (exit code 124).
  ProgResult Nandprog(const std::string& args, int timeout_s = 0) const {
    ProgResult r;
    const fs::path err = dir / ".stderr";
    const std::string limit = timeout_s > 0 ? "timeout " + std::to_string(timeout_s) + " " : "";
    const std::string cmd = "cd '" + dir.string() + "' && " + limit + "'" + NANDPROG_PATH + "' " + args +
                            " 2>'" + err.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 65536> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = ReadFile(err);
    fs::remove(err);
    return r;
  }

  // Starts nandprog in the background from the scratch folder (standard output and error into
  // files of the folder); answers its process id.
  pid_t Spawn(const std::string& args, const std::string& tag = "bg") const {
    const std::string cmd = "cd '" + dir.string() + "' && exec '" + NANDPROG_PATH + "' " + args + " >'" +
                            (dir / ("." + tag + ".out")).string() + "' 2>'" +
                            (dir / ("." + tag + ".err")).string() + "'";
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  // Waits for a process Spawn started: its exit code, or 128 + the signal that ended it.
  static int Wait(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  // Waits up to `seconds` for a path to appear.
  static bool WaitFor(const std::function<bool()>& ready, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
      if (ready()) return true;
      usleep(10000);
    }
    return ready();
  }

  nlohmann::json Report(const fs::path& out) const {
    return nlohmann::json::parse(ReadFile(out / "report.json"));
  }

  // Every entry of the scratch folder (recursively), the job files excepted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.path().extension() != ".toml") names.push_back(fs::relative(e.path(), dir).string());
    }
    return names;
  }

  fs::path dir;
};

}  // namespace nandprog_test
