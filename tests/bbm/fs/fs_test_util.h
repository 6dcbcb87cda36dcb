// Helpers of the file-system scheme tests: little-endian stores into test pages, a reproducible
// random byte source, and a reference computed by a Debian-packaged Python module.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs_test {

inline void PutLe16(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
inline uint32_t GetLe32(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
         static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
}

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 7);
  }
  return v;
}

// Runs a Python program with the system interpreter (where Debian installs its Python modules)
// on the bytes of `input`, given to it as the file named by argv[1]; answers what it printed, or
// nullopt-like empty string with ok false when it could not run.
inline bool RunPython(const std::string& program, const std::vector<uint8_t>& input, std::string* out) {
  char path[] = "/tmp/fs_test_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) return false;
  fwrite(input.data(), 1, input.size(), f);
  fclose(f);
  char prog_path[] = "/tmp/fs_test_py_XXXXXX";
  const int pfd = mkstemp(prog_path);
  if (pfd < 0) return false;
  FILE* pf = fdopen(pfd, "w");
  fputs(program.c_str(), pf);
  fclose(pf);
  const std::string cmd = std::string("/usr/bin/python3 ") + prog_path + " " + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  bool ok = p != nullptr;
  out->clear();
  if (p != nullptr) {
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, got);
    ok = pclose(p) == 0;
  }
  std::remove(path);
  std::remove(prog_path);
  return ok;
}

}  // namespace fs_test
