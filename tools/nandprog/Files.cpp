/*
 * Checks and reads input files whole, and computes their SHA-256 text. ReadRegularFile first
 * examines the path through RegularFileSize, then opens it and repeats the type and size checks on
 * the descriptor, because the path may lead to something else by then. It then reads exactly the
 * size seen at that point and probes for one byte more. The descriptor is closed by hand, so each
 * exit after the open has to close it before throwing.
 */
#include "tools/nandprog/Files.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/nandprog/Job.h"

namespace nandprog {

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

[[noreturn]] void NotRegular(const std::string& path, const std::string& what, mode_t mode) {
  const std::string kind = KindOf(mode);
  // The fallback text of KindOf already says "not a regular file", so the prefix test avoids
  // saying it twice. A folder gives "is a folder, not a regular file".
  throw JobError(path + ": " + what + " is " +
                 (kind.rfind("not ", 0) == 0 ? kind : kind + ", not a regular file"));
}

}  // namespace

uint64_t RegularFileSize(const std::string& path, const std::string& what) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted and the size is that of
  // its target.
  if (::stat(path.c_str(), &st) != 0)
    throw JobError(path + ": cannot open " + what + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) NotRegular(path, what, st.st_mode);
  return static_cast<uint64_t>(st.st_size);
}

std::vector<uint8_t> ReadRegularFile(const std::string& path, const std::string& what, uint64_t expected,
                                     const std::string& limit_text) {
  // UINT64_MAX stands for no expected size and turns the comparison off.
  auto size_check = [&](uint64_t size) {
    if (expected != UINT64_MAX && size != expected) {
      throw JobError(path + ": " + what + " is " + std::to_string(size) + " bytes, " + limit_text + " is " +
                     std::to_string(expected) + " bytes");
    }
  };
  size_check(RegularFileSize(path, what));
  // O_NONBLOCK: should the path have become a FIFO since, opening it does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw JobError(path + ": cannot open " + what + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    throw JobError(path + ": cannot read " + what + ": " + std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    NotRegular(path, what, st.st_mode);
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  try {
    size_check(size);
  } catch (...) {
    ::close(fd);
    throw;
  }
  std::vector<uint8_t> bytes;
  try {
    // Allocated in full before reading, so a file too large for memory fails here with its size in
    // the message.
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    throw JobError(path + ": " + what + " (" + std::to_string(size) + " bytes) does not fit in memory");
  }
  uint64_t done = 0;
  // read may return fewer bytes than asked, so done moves on until the size is reached. An
  // interrupted call is repeated, and a return of 0 before the end means the file became shorter.
  while (done < size) {
    const ssize_t n = ::read(fd, bytes.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : 0;
      ::close(fd);
      if (err != 0) throw JobError(path + ": cannot read " + what + ": " + std::strerror(err));
      throw JobError(path + ": " + what + " shrank while it was read (" + std::to_string(done) + " of " +
                     std::to_string(size) + " bytes)");
    }
    done += static_cast<uint64_t>(n);
  }
  // A file still growing is refused too: the job would hold a part of it.
  uint8_t extra = 0;
  ssize_t more = 0;
  do {
    more = ::read(fd, &extra, 1);
  } while (more < 0 && errno == EINTR);
  ::close(fd);
  if (more > 0)
    throw JobError(path + ": " + what + " grew while it was read (beyond " + std::to_string(size) +
                   " bytes)");
  return bytes;
}

std::string Sha256Hex(const uint8_t* data, size_t size) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data, size, md, &len, EVP_sha256(), nullptr) != 1) throw JobError("SHA-256 failed");
  static const char* kHex = "0123456789abcdef";
  std::string s;
  // Each byte gives two digits, high half first: 0xA7 becomes "a7". The 32 bytes of the digest
  // give 64 characters.
  for (unsigned int i = 0; i < len; ++i) {
    s += kHex[md[i] >> 4];
    s += kHex[md[i] & 15];
  }
  return s;
}

}  // namespace nandprog
