/*
 * Turns a finished job into a terminal summary and a set of files in an output folder. An
 * OutputDir first takes a lock beside the folder and makes a staging folder. WriteOutputs builds
 * the JSON report and writes each file into the staging folder through OutputDir::Write, and
 * Commit then renames the files into place, a chosen one last. A file that fails to be written or
 * moved becomes an entry in the list of problems and drops out of the list of files, and the
 * report can be written again to say so. Unless Commit has run, the destructor removes the staging
 * folder and whatever created folders are still empty. The public steps and the interrupt cleanup
 * share one mutex, OutputLock().
 */
#include "tools/nandprog/Output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "stdnand/StdNand.h"
#include "tools/nandprog/Interrupt.h"

namespace nandprog {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// `digits` is the least number of hex digits, padded with zeros: Hex(0x2C, 4) gives "0x002C". A
// wider value is printed in full, so nothing is cut off.
std::string Hex(uint32_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

const char* DevOpName(uint32_t op) {
  switch (op) {
    case 0:
      return "ID check";
    case 1:
      return "blank check";
    case 2:
      return "erase";
    case 3:
      return "program";
    case 5:
      return "verify";
    case 6:
      return "read";
    case 7:
      return "bad-block scan";
    default:
      return "operation";
  }
}

// What an operation's answer means: IDCheck answers 1 for a pass and 0 for a fail; the other
// operations 0 for a pass, else the module's result code.
std::string AnswerMeaning(const OpOutcome& o) {
  // This has to be settled before the switch, because the ID check's answers run the other way:
  // its 1 is a pass and its 0 a fail.
  if (o.op == sim::PROG_OP_E::ID_CHECK) return o.code == 1 ? "pass" : "fail";
  switch (o.code) {
    case StdNand::ALG_RES_PASS:
      return "pass";
    case StdNand::ALG_RES_STOPPED:
      return "stopped";
    case StdNand::ALG_RES_ADDR_FAIL:
      return "address fail";
    case StdNand::ALG_RES_BLANK_FAIL:
      return "blank fail";
    case StdNand::ALG_RES_PROGRAM_FAIL:
      return "program fail";
    case StdNand::ALG_RES_ERASE_FAIL:
      return "erase fail";
    case StdNand::ALG_RES_VERIFY_FAIL:
      return "verify fail";
    case StdNand::ALG_RES_READ_FAIL:
      return "read fail";
    default:
      return "fail";
  }
}

// What operation i of the run ended with: the error raised in it when one ended the job there
// (it gave no answer, or not its own), else the meaning of its answer.
std::string OpMeaning(const JobResult& r, size_t i) {
  // The error belongs to the last operation in the list. With four operations and an abort, i = 3
  // gives the error text and i = 0 to 2 still give the meaning of their own answers.
  if (r.abort && i + 1 == r.ops.size()) {
    return r.abort->source == "simulation" ? "simulation failure" : "error " + std::to_string(r.abort->code);
  }
  return AnswerMeaning(r.ops[i]);
}

// The total comes first, then at most `shown` block numbers. Blocks 3, 7 and 9 with shown = 2 give
// "3 (3, 7, ...)", and an empty list gives just "0".
std::string BlockList(const std::vector<uint32_t>& blocks, size_t shown) {
  std::string s = std::to_string(blocks.size());
  if (blocks.empty()) return s;
  s += " (";
  for (size_t i = 0; i < blocks.size() && i < shown; ++i) s += (i ? ", " : "") + std::to_string(blocks[i]);
  if (blocks.size() > shown) s += ", ...";
  return s + ")";
}

// "4 of 4 pages programmed, as in the image" for a socket's OTP area.
std::string OtpSummary(const SocketOutcome& so) {
  // The three counts are independent of each other. A page can be programmed without being in the
  // image, and an erased page for which the image holds only 0xFF counts as matching, so only
  // `differ` decides whether the area is as in the image.
  size_t programmed = 0;
  size_t wanted = 0;
  size_t differ = 0;
  for (const OtpPageState& pg : so.otp) {
    if (pg.programs != 0) ++programmed;
    if (pg.in_image) ++wanted;
    if (!pg.matches_image) ++differ;
  }
  std::string s = std::to_string(programmed) + " of " + std::to_string(so.otp.size()) +
                  " pages programmed (" + std::to_string(wanted) + " in the image), ";
  s += differ == 0 ? "as in the image" : std::to_string(differ) + " differing from the image";
  if (so.otp_locked) s += ", locked";
  return s;
}

std::string Seconds(uint64_t ns) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(ns) * 1e-9);
  return buf;
}

// The stream is closed before it is tested, since buffered data may reach the disk only then and a
// full disk would go unnoticed otherwise. A failed open leaves the stream in error too, so the one
// test covers it. The message must begin with `path`: OutputDir::Write and RewriteStaged look for
// that prefix to put the final name in its place.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) throw JobError(path + ": cannot write: " + std::strerror(errno));
}

// Keeps the same contract as WriteText: close, then test, and throw a JobError that begins with
// the path. An empty vector makes an empty file.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) throw JobError(path + ": cannot write: " + std::strerror(errno));
}

// The geometry form of a device, with the keys of the job file.
Json GeometryJson(const DeviceGeometry& g) {
  Json j = {{"blocks", g.blocks},           {"pages", g.pages}, {"main_bytes", g.main_bytes},
            {"spare_bytes", g.spare_bytes}, {"width", g.width}, {"max_bad", g.MaxBad()}};
  // Keys from here to row_cycles appear only when they carry something: dies when it is not 1, the
  // others when the optional is set.
  if (g.dies != 1) j["dies"] = g.dies;
  if (g.id1) j["id1"] = Hex(*g.id1, 4);
  if (g.id2) j["id2"] = Hex(*g.id2, 4);
  if (g.row_cycles) j["row_cycles"] = *g.row_cycles;
  j["form"] = g.CommandLineForm();
  return j;
}

Json SettingJson(const SettingValue& v) {
  return v.is_text ? Json(v.text) : Json(v.number);
}

}  // namespace

// ---- OutputDir ----

namespace {

// For output folder "run1" and process 4711 the staging folder is ".run1.nandprog-tmp-4711" beside
// it, or ".nandprog-tmp-4711" inside it. RemoveDeadStages reads the pid back from the end of the
// name, so the pid has to stay last.
constexpr const char* kStageTag = ".nandprog-tmp-";
constexpr const char* kLockTag = ".nandprog-lock";

// Signal 0 delivers nothing and only asks whether the process exists. EPERM means that it exists
// but belongs to another user, so it counts as alive. Zero and negative values are refused first
// because kill takes them as process groups.
bool ProcessAlive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Removes the staging folders "<prefix><pid>" in `folder` of runs that are no longer alive.
void RemoveDeadStages(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  // With the error code passed in, a folder that cannot be opened gives an empty range instead of
  // an exception, so cleaning up does not stop a run here.
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string pid = name.substr(prefix.size());
    // Only a plain number of at most nine digits is taken as a pid. This keeps std::stol from
    // throwing and the value within a 32-bit pid_t, and it leaves alone a folder that merely
    // shares the prefix.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
    if (!ProcessAlive(std::stol(pid))) fs::remove_all(e.path(), ec);
  }
}

// A file that cannot be opened reads as an empty string; no error is raised.
std::string ReadText(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Reads from offset 0 whatever the descriptor's position, and strips the newline that Begin writes
// after the pid. A failed read or an empty file gives "", which Begin reports as process
// "unknown": the holder may have the lock but not have written its pid yet.
std::string ReadPid(int fd) {
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  std::string s(buf, n > 0 ? static_cast<size_t>(n) : 0);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

// Works out the paths and creates nothing; that is left to Begin. "out/run1" gives the parent
// "out", the leaf "run1" and the lock file "out/.run1.nandprog-lock". A bare "run1" has an empty
// parent, which becomes "." further down.
OutputDir::OutputDir(std::string dir) : m_dir(std::move(dir)) {
  const fs::path d = fs::path(m_dir).lexically_normal();
  m_parent = d.parent_path();
  m_leaf = d.filename().string();
  if (m_leaf.empty() || m_leaf == "." || m_leaf == "..") {
    const fs::path abs = fs::absolute(d).lexically_normal();
    m_parent = abs.parent_path();
    m_leaf = abs.filename().string();
  }
  if (m_parent.empty()) m_parent = ".";
  m_lock_path = m_parent / ("." + m_leaf + kLockTag);
}

OutputDir::~OutputDir() {
  // The mutex is held throughout, so Abandon and Unlock must not take it themselves. The interrupt
  // cleanup is cleared first because its lambda holds `this`, which is about to go.
  std::lock_guard<std::mutex> lock(OutputLock());
  SetInterruptCleanup(nullptr);
  if (!m_committed) Abandon();
  Unlock();
}

// Undoes what Begin set up, and serves both the destructor and the interrupt cleanup. Errors are
// ignored, as there is nobody left to report them to. m_created lists parents before children, so
// it is walked backwards: a folder can only go once the folders inside it have gone.
void OutputDir::Abandon() {
  std::error_code ec;
  if (!m_stage.empty()) fs::remove_all(m_stage, ec);
  for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) fs::remove(*it, ec);  // only when empty
  Unlock();
}

// May be called more than once: Abandon calls it and the destructor calls it again. The descriptor
// is set to -1 after the first call, so the second does nothing and cannot unlink a lock file that
// another run has made in the meantime.
void OutputDir::Unlock() {
  if (m_lock_fd < 0) return;
  // Removed while still held: a run waiting for it finds it gone and makes its own.
  ::unlink(m_lock_path.c_str());
  ::close(m_lock_fd);
  m_lock_fd = -1;
}

fs::path OutputDir::Final(const std::string& name) const {
  return fs::path(m_dir) / name;
}

// Recurses to the nearest existing ancestor and creates downwards from there, so m_created
// receives parents first, the order Abandon counts on.
void OutputDir::CreateDirs(const fs::path& p) {
  if (p.empty() || fs::exists(p)) return;
  CreateDirs(p.parent_path());
  std::error_code ec;
  // create_directory also returns false when the folder is already there. For "out/" the recursion
  // has just made "out", so the second call creates nothing; what counts is that a folder exists
  // at that path.
  if (!fs::create_directory(p, ec) && !fs::is_directory(p)) {
    throw JobError(p.string() + ": cannot create the folder: " + ec.message());
  }
  m_created.push_back(p);
}

// Must succeed before Write can store anything. The order matters: the lock is taken before old
// staging folders are cleared and a new one made, so two runs into the same folder cannot disturb
// each other's staging. Each failure is thrown as a JobError, after which the destructor takes
// back what was already made.
void OutputDir::Begin() {
  std::lock_guard<std::mutex> guard(OutputLock());
  // Registered before the first folder is created, so that an interrupt from here on can undo the
  // partial work.
  SetInterruptCleanup([this] { Abandon(); });
  CreateDirs(m_parent);
  if (!fs::is_directory(m_parent)) {
    throw JobError(m_dir + ": cannot create the output folder: " + m_parent.string() + " is not a folder");
  }

  // The lock: a file beside the output folder, locked with flock and holding this run's pid.
  // A lock file whose run died is unlocked (the kernel drops the lock with the process).
  for (int attempt = 0; attempt < 10 && m_lock_fd < 0; ++attempt) {
    const int fd = ::open(m_lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      throw JobError(m_dir + ": cannot create the lock file " + m_lock_path.string() + ": " +
                     std::strerror(errno));
    }
    // LOCK_NB makes a held lock fail at once, so the user gets a message naming the other process
    // and does not sit waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const std::string other = ReadPid(fd);
      ::close(fd);
      throw JobError(m_dir + ": the output folder is in use by another nandprog run (process " +
                     (other.empty() ? std::string("unknown") : other) + ", lock file " +
                     m_lock_path.string() + "); wait for it or choose another --out");
    }
    // Locked: is it still the file at that path (the run before may have removed it meanwhile)?
    struct stat held {
    }, now{};
    // Device and inode together identify a file. If the previous holder unlinked the path between
    // this run's open and flock, the lock is on a nameless file and a third run could lock a new
    // one at the same path. In that case the descriptor is closed and the loop tries again with a
    // fresh open.
    if (::fstat(fd, &held) == 0 && ::stat(m_lock_path.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
        held.st_dev == now.st_dev) {
      const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
      // The file is emptied first because a dead run may have left a longer pid: writing "12\n"
      // over "34567\n" would otherwise leave "12\n67\n".
      if (::ftruncate(fd, 0) != 0 ||
          ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // Saved now because close may change errno before the message is built.
        const int err = errno;
        ::close(fd);
        throw JobError(m_dir + ": cannot write the lock file " + m_lock_path.string() + ": " +
                       std::strerror(err));
      }
      m_lock_fd = fd;
    } else {
      ::close(fd);
    }
  }
  // Reached when in all ten attempts the locked file was no longer the one at the path.
  if (m_lock_fd < 0) throw JobError(m_dir + ": cannot take the lock file " + m_lock_path.string());

  // Staging folders of runs into this folder that are no longer alive (beside it, and inside it
  // where it is a file system of its own).
  const std::string prefix = "." + m_leaf + kStageTag;
  const std::string pid = std::to_string(static_cast<long>(::getpid()));
  RemoveDeadStages(m_parent, prefix);
  CreateDirs(fs::path(m_dir));
  // Checked before the job runs. Moving files into a folder takes both write and search permission
  // on it.
  if (::access(m_dir.c_str(), W_OK | X_OK) != 0) {
    throw JobError(m_dir + ": cannot write into the output folder: " + std::strerror(errno));
  }
  RemoveDeadStages(fs::path(m_dir), kStageTag);

  // Sets m_stage only once the folder exists, so Abandon and Write see either a usable folder or
  // an empty path. A leftover with this run's own pid, possible when the system reuses pids, looks
  // alive to RemoveDeadStages, which is why it is removed here.
  auto create_stage = [this](const fs::path& stage) {
    std::error_code ec;
    fs::remove_all(stage, ec);
    if (!fs::create_directory(stage, ec)) {
      throw JobError(stage.string() + ": cannot create the staging folder: " + ec.message());
    }
    m_stage = stage;
  };
  create_stage(m_parent / (prefix + pid));
  // The outputs get into place by renames, which do not cross file systems (nor mount points):
  // the staging folder goes inside an output folder that is a mount point. Moving the staging
  // folder there and back tells.
  const fs::path inside = fs::path(m_dir) / (kStageTag + pid);
  std::error_code ec;
  fs::remove_all(inside, ec);
  fs::rename(m_stage, inside, ec);
  if (!ec) {
    // m_stage follows the folder at each step, so an interrupt or error cleanup finds it wherever
    // it is. If the move back fails, the staging folder simply stays inside the output folder and
    // is used from there.
    m_stage = inside;
    fs::rename(inside, m_parent / (prefix + pid), ec);
    if (!ec) m_stage = m_parent / (prefix + pid);
  } else if (ec == std::errc::cross_device_link) {
    fs::remove_all(m_stage, ec);
    m_stage.clear();
    create_stage(inside);
  }
  // A file can be written there (a read-only or full file system shows now, not after the job).
  const fs::path probe = m_stage / ".probe";
  {
    std::ofstream f(probe, std::ios::binary);
    f << "nandprog\n";
    f.close();
    if (!f)
      throw JobError(m_stage.string() + ": cannot write into the staging folder: " + std::strerror(errno));
  }
  fs::remove(probe, ec);
}

// `write` gets the staging path and must report failure by throwing JobError. That becomes an
// entry in m_problems and a return of false, so the caller can go on with the next file; other
// exceptions pass through. The name enters m_files only after success, so Commit moves complete
// files only. The mutex is held while `write` runs, so it must not call Write, Rewrite or Commit.
bool OutputDir::Write(const std::string& name, const std::function<void(const std::string&)>& write) {
  std::lock_guard<std::mutex> guard(OutputLock());
  if (m_stage.empty()) {
    m_problems.push_back(Final(name).string() + ": not written: there is no staging folder");
    return false;
  }
  const std::string path = (m_stage / name).string();
  try {
    write(path);
  } catch (const JobError& e) {
    // Named by the file it would have become, not by its staging place.
    std::string what = e.what();
    if (what.rfind(path, 0) == 0) what = Final(name).string() + what.substr(path.size());
    m_problems.push_back(what);
    std::error_code ec;
    // The partial file is deleted to give its room back to the files that follow.
    fs::remove(path, ec);
    return false;
  }
  m_files.push_back(name);
  return true;
}

// Takes the mutex and hands over to RewriteStaged. They are separate because Commit needs the same
// work while it already holds the mutex, and std::mutex cannot be locked twice by one thread.
bool OutputDir::Rewrite(const std::string& name, const std::string& text, const std::string& fallback) {
  std::lock_guard<std::mutex> guard(OutputLock());
  return RewriteStaged(name, text, fallback);
}

// Returns true only when the new text is in place. False covers three cases: no staging folder,
// the fallback written back, or neither text written. Only in the last does the name leave
// m_files, along with an entry in m_problems. The caller must hold the mutex.
bool OutputDir::RewriteStaged(const std::string& name, const std::string& text, const std::string& fallback) {
  if (m_stage.empty()) return false;
  // The old file goes first, so that its room is free for the new one (a full disk); should the
  // new one still not fit, the old text goes back into the room it had.
  const std::string path = (m_stage / name).string();
  std::error_code ec;
  fs::remove(path, ec);
  try {
    WriteText(path, text);
    return true;
  } catch (const JobError&) {
    try {
      WriteText(path, fallback);
    } catch (const JobError& e) {
      std::string what = e.what();
      if (what.rfind(path, 0) == 0) what = Final(name).string() + what.substr(path.size());
      m_problems.push_back(what);
      m_files.erase(std::remove(m_files.begin(), m_files.end(), name), m_files.end());
    }
    return false;
  }
}

// Moves the files in the order they were written, except that `last` goes at the end, so that it
// can still be changed when an earlier move fails. With files a, report and b and last = report,
// the order is a, b, report. `amend` runs with the mutex held, so it must not call Write or
// Rewrite.
void OutputDir::Commit(const std::string& last, const std::function<std::string()>& amend) {
  std::lock_guard<std::mutex> guard(OutputLock());
  std::vector<std::string> order;
  for (const std::string& name : m_files) {
    if (name != last) order.push_back(name);
  }
  const bool has_last = std::count(m_files.begin(), m_files.end(), last) != 0;
  if (has_last) order.push_back(last);
  // Remembered so that only problems from the moves below lead to an amended text; those from
  // earlier writes are already in the count.
  const size_t problems = m_problems.size();
  std::error_code ec;
  for (const std::string& name : order) {
    // An output that did not get into place is no output of the run: `last` says so first.
    if (name == last && m_problems.size() != problems && amend) {
      // Both arguments are evaluated before the call, so the staged text is read before
      // RewriteStaged deletes it. By now the files that failed to move have left m_files, so a
      // text that `amend` builds from that list names just the ones in place.
      RewriteStaged(name, amend(), ReadText(m_stage / name));
      // Neither the amended nor the old text could be written, so there is nothing left to move.
      if (std::count(m_files.begin(), m_files.end(), name) == 0) continue;
    }
    fs::rename(m_stage / name, Final(name), ec);
    if (ec) {
      m_problems.push_back(Final(name).string() + ": cannot move the output into place: " + ec.message());
      m_files.erase(std::remove(m_files.begin(), m_files.end(), name), m_files.end());
    }
  }
  if (!m_stage.empty()) fs::remove_all(m_stage, ec);
  // Set even when some moves failed: the files that did arrive stay, and the destructor then only
  // releases the lock.
  m_committed = true;
}

// Gives 15 names, three general ones and three for each of four sockets, whether or not a given
// run writes them. They are spelled out again in WriteOutputs, so a change to a name has to be
// made in both places.
std::vector<std::string> OutputNames() {
  std::vector<std::string> names{"report.json", "eventlog.txt", "debug.txt"};
  for (int s = 1; s <= 4; ++s) {
    names.push_back("socket" + std::to_string(s) + ".bin");
    names.push_back("socket" + std::to_string(s) + ".read.bin");
    names.push_back("socket" + std::to_string(s) + ".otp.bin");
  }
  return names;
}

// ---- Texts ----

std::string DescribeFailure(int socket, const SocketFailure& f) {
  std::string s =
      "socket " + std::to_string(socket) + ": " + f.operation + ": " + DevOpName(f.dev_op) + " failure";
  // For an ID check `data` is the expected word, and the address is not a block and page, so this
  // case returns before the address is split. Addresses 0xED00 to 0xED09 are the extra IDs,
  // counted from 1: 0xED02 is extra ID 3.
  if (f.dev_op == 0) {
    s += " (expected ID word " + Hex(f.data, 4);
    if (f.id_read) s += ", read " + Hex(*f.id_read, 4);
    s += ")";
    if (f.address >= 0xED00 && f.address < 0xED0A)
      s += " at extra ID " + std::to_string(f.address - 0xED00 + 1);
    return s;
  }
  // Schemes fail a socket they cannot serve with a read report at address 0 and data 1.
  if (f.dev_op == 6 && f.address == 0 && f.data == 1 && f.operation != "Read") {
    return "socket " + std::to_string(socket) + ": " + f.operation +
           ": the bad-block scheme failed the socket";
  }
  if (f.otp) {
    return s + " at OTP page " + std::to_string(f.address & 0xFFF) + " (OTP area sector " +
           std::to_string(f.address >> 12) + ", address " + Hex(f.address, 5) + ")";
  }
  // The low 12 bits are the page and the rest the block: 0x12345 is block 18 (0x12), page 837
  // (0x345). The word "image" or "device" in front says which numbering the block follows, as bad
  // blocks can make the two differ.
  const std::string kind = f.block_kind.empty() ? "" : f.block_kind + " ";
  s += " at " + kind + "block " + std::to_string(f.address >> 12) + ", page " +
       std::to_string(f.address & 0xFFF) + " (address " + Hex(f.address, 5);
  // Left out for the "device" kind, where the block named above is already a device block.
  if (f.device_block && f.block_kind != "device") {
    s += "; the device failed it at device block " + std::to_string(*f.device_block);
    if (f.device_page) s += ", page " + std::to_string(*f.device_page);
  }
  return s + ")";
}

void PrintSummary(std::FILE* f, const PreparedJob& p, const JobResult& r, const std::string& out_dir) {
  const Job& job = p.job;
  const TestDeviceDescription& d = p.device.desc;
  const PageGeometry& g = p.geometry;
  std::fprintf(f, "Job:      %s (%s)\n", job.name.c_str(), job.source.c_str());
  std::fprintf(
      f, "Device:   %s: %u blocks of %u pages of %u + %u bytes, x%u, at most %u bad blocks\n",
      p.device.is_build ? ("device " + std::to_string(d.m_Parms.dev_num)).c_str() : p.device.name.c_str(),
      d.m_Params.dev_blocks, d.m_Params.pages_per_blk, g.main_bytes, g.spare_bytes,
      static_cast<unsigned>(d.m_Parms.data_width), d.m_Params.blk_bad_max);
  std::fprintf(f, "Board:    %s FPGA (version 0x%04X, revision %u), board kind %s\n", FpgaKindName(job.fpga),
               r.fpga_version, static_cast<unsigned>(r.fpga_revision), BoardKindName(job.board_kind));
  // Compared with a default-constructed HostSpec, so the line appears only when the job departs
  // from the defaults.
  if (job.host.byte_swap != HostSpec{}.byte_swap || job.host.work_space != HostSpec{}.work_space) {
    std::fprintf(f, "Host:     byte swap %d, work space %u bytes\n", static_cast<int>(job.host.byte_swap),
                 job.host.work_space);
  }
  if (job.image.given) {
    const std::string what = job.image.file.empty() ? std::string("pattern ") + PatternName(job.image.pattern)
                                                    : "file " + job.image.file;
    // Kept as a fraction on purpose: an image of two and a half blocks prints as 2.5 here, while
    // the report counts the blocks it reaches into, 3.
    const double blocks = static_cast<double>(r.image_bytes) / static_cast<double>(g.BlockBytes());
    std::string windows =
        job.window_blocks == 0 ? "one window" : "windows of " + std::to_string(job.window_blocks) + " blocks";
    std::fprintf(f, "Image:    %s, %llu bytes (%.4g blocks), %s\n", what.c_str(),
                 static_cast<unsigned long long>(r.image_bytes), blocks, windows.c_str());
    std::fprintf(f, "          SHA-256 %s\n", p.image_sha256.c_str());
  }
  if (!job.settings.empty()) {
    std::fprintf(f, "Settings:");
    for (const auto& [name, v] : job.settings) {
      if (v.is_text) {
        std::fprintf(f, " \"%s\"=\"%s\"", name.c_str(), v.text.c_str());
      } else {
        std::fprintf(f, " \"%s\"=%u", name.c_str(), v.number);
      }
    }
    std::fprintf(f, "\n");
  }

  std::fprintf(f, "\n%-12s %-17s %15s", "Operation", "Answer", "Modelled time");
  for (int s = 1; s <= 4; ++s) std::fprintf(f, "  Skt%d ", s);
  std::fprintf(f, "\n");
  for (size_t i = 0; i < r.ops.size(); ++i) {
    const OpOutcome& o = r.ops[i];
    // An operation that ended in an error has no answer of its own to show, so the number is left
    // out and only the error text is printed.
    const std::string answer =
        r.abort && i + 1 == r.ops.size() ? OpMeaning(r, i) : std::to_string(o.code) + " " + OpMeaning(r, i);
    std::fprintf(f, "%-12s %-17s %15s", o.name.c_str(), answer.c_str(), Seconds(o.time_ns).c_str());
    for (const SocketOutcome& so : r.sockets) {
      // A socket's results can be fewer than the operations listed; the missing ones print as "-".
      std::fprintf(f, "  %-5s", i < so.op_results.size() ? so.op_results[i].c_str() : "-");
    }
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "%-12s %-17s %15s\n", "Total", "", Seconds(r.total_time_ns).c_str());

  int dev_w = 16;
  // The column grows to the longest device text, with a minimum of 16, so the columns after it
  // stay aligned.
  for (const SocketOutcome& so : r.sockets) dev_w = std::max(dev_w, static_cast<int>(so.device.size()));
  std::fprintf(f, "\n%-7s %-*s  %-32s %s\n", "Socket", dev_w, "Device", "Bad blocks", "Result");
  int passed = 0;
  int populated = 0;
  for (const SocketOutcome& so : r.sockets) {
    if (!so.populated) {
      std::fprintf(f, "%-7d %-*s  %-32s %s\n", so.socket, dev_w, "(empty)", "-", "-");
      continue;
    }
    ++populated;
    // An abort fails every populated socket, even one that had no failure itself, because the job
    // did not finish for it.
    const bool ok = !so.failed && !r.abort;
    if (ok) ++passed;
    std::fprintf(f, "%-7d %-*s  %-32s %s\n", so.socket, dev_w, so.device.c_str(),
                 BlockList(so.bad_at_start, 6).c_str(), ok ? "PASS" : "FAIL");
  }
  for (const SocketOutcome& so : r.sockets) {
    const std::vector<uint32_t> grown = so.GrownBad();
    if (so.populated && !grown.empty()) {
      std::fprintf(f, "  socket %d: bad blocks that grew during the job: %s\n", so.socket,
                   BlockList(grown, 12).c_str());
    }
  }
  for (const SocketOutcome& so : r.sockets) {
    if (so.populated && !so.otp.empty()) {
      std::fprintf(f, "  socket %d: OTP area: %s\n", so.socket, OtpSummary(so).c_str());
    }
  }
  for (const SocketOutcome& so : r.sockets) {
    for (const SocketFailure& fl : so.failures) {
      std::fprintf(f, "  %s\n", DescribeFailure(so.socket, fl).c_str());
      for (const std::string& line : fl.log) std::fprintf(f, "    event log: %s\n", line.c_str());
    }
  }
  for (size_t i = 0; i < r.ops.size(); ++i) {
    const OpOutcome& o = r.ops[i];
    // The aborted operation gets the description of its error; its `passed` and `code` are not
    // looked at.
    if (r.abort && i + 1 == r.ops.size()) {
      std::fprintf(f, "  %s\n", r.abort->Describe().c_str());
    } else if (!o.passed) {
      std::fprintf(f, "  %s answered %u (%s)\n", o.name.c_str(), o.code, AnswerMeaning(o).c_str());
    }
  }
  std::fprintf(f, "\n%s: %d of %d sockets passed; output in %s\n", r.AllPassed() ? "PASS" : "FAIL", passed,
               populated, out_dir.c_str());
}

// ---- Files ----

std::function<std::string()> WriteOutputs(const PreparedJob& p, const JobResult& r, const OutputOptions& o,
                                          OutputDir& out) {
  // Builds the report and a list of writers first, then runs the writers through `out`. The
  // function it returns makes an updated report and has the form Commit takes as `amend`. It holds
  // `out` by reference, so it must not outlive that object; the report it holds is a copy.
  const Job& job = p.job;
  const TestDeviceDescription& d = p.device.desc;
  const PageGeometry& g = p.geometry;

  Json report;
  report["tool"] = "nandprog " + o.version;
  report["job"] = {{"name", job.name}, {"file", job.source}, {"output", out.Dir()}};
  report["result"] = r.AllPassed() ? "PASS" : "FAIL";
  report["exit_code"] = r.AllPassed() ? 0 : 1;
  report["device"] = {{"name", p.device.name},
                      {"device_number", d.m_Parms.dev_num},
                      {"id", {Hex(d.m_Parms.id1, 4), Hex(d.m_Parms.id2, 4)}},
                      {"width", d.m_Parms.data_width},
                      {"blocks", d.m_Params.dev_blocks},
                      {"pages_per_block", d.m_Params.pages_per_blk},
                      {"main_bytes", g.main_bytes},
                      {"spare_bytes", g.spare_bytes},
                      {"max_bad_blocks", d.m_Params.blk_bad_max}};
  Json areas = Json::array();
  // The count is capped at the size of the area array, and a device without an OTP area gives an
  // empty list.
  for (uint32_t i = 0; d.m_bHasOtp && i < d.m_Otp.area_count && i < NAND_OTP_Info::kMaxAreas; ++i) {
    const NAND_OTP_Area& a = d.m_Otp.area[i];
    areas.push_back(
        {{"sector", a.sector}, {"first_page", a.word[0]}, {"pages", a.word[1]}, {"image_offset", a.word[2]}});
  }
  if (p.device.geometry) report["device"]["geometry"] = GeometryJson(*p.device.geometry);
  const sim::SimNandConfig cycles = sim::SimProgrammer::DeviceConfigFor(d);
  report["device"]["address_cycles"] = {{"column", cycles.m_ColumnCycles}, {"row", cycles.m_RowCycles}};
  report["device"]["image_blocks"] = d.m_Params.img_blocks;
  report["device"]["otp_areas"] = areas;
  report["board"] = {{"fpga", FpgaKindName(job.fpga)},
                     {"fpga_version", Hex(r.fpga_version, 4)},
                     {"fpga_revision", r.fpga_revision},
                     {"kind", BoardKindName(job.board_kind)}};
  report["host"] = {
      {"byte_swap", job.host.byte_swap},
      {"work_space", job.host.work_space},
      {"module_queries", {{"byte_swap", r.byte_swap_queries}, {"work_space", r.work_space_queries}}}};
  Json image = Json::object();
  if (job.image.given) {
    if (job.image.file.empty()) {
      image["pattern"] = PatternName(job.image.pattern);
      image["seed"] = job.image.seed;
    } else {
      image["file"] = job.image.file;
    }
    image["bytes"] = r.image_bytes;
    // Whole blocks the image reaches into (a partial last block counts), and its pages.
    image["blocks"] = (r.image_bytes + g.BlockBytes() - 1) / g.BlockBytes();
    // Integer division, so a partial last page is not counted, unlike the partial last block
    // above.
    image["pages"] = r.image_bytes / g.PageBytes();
    image["sha256"] = p.image_sha256;
  }
  // These two keys are written even when the job has no image, so the "image" object is never
  // empty.
  image["window_blocks"] = job.window_blocks;
  image["page_mode"] = job.page_mode;
  report["image"] = image;
  Json settings = Json::object();
  for (const auto& [name, v] : job.settings) settings[name] = SettingJson(v);
  report["settings"] = settings;

  Json ops = Json::array();
  for (size_t i = 0; i < r.ops.size(); ++i) {
    const OpOutcome& op = r.ops[i];
    Json e = {{"name", op.name},
              {"answer", op.code},
              {"answer_meaning", OpMeaning(r, i)},
              {"passed", op.passed},
              {"modelled_time_ns", op.time_ns},
              {"calls", op.calls},
              {"host_cpu_s", op.cpu_seconds}};
    Json sk = Json::object();
    for (const SocketOutcome& so : r.sockets) {
      sk[std::to_string(so.socket)] = i < so.op_results.size() ? so.op_results[i] : "-";
    }
    e["sockets"] = sk;
    if (!op.read_sockets.empty()) e["read_sockets"] = op.read_sockets;
    // The "error" key exists only on the operation that the abort ended; the full details follow
    // in the report's own "error" object.
    if (r.abort && i + 1 == r.ops.size()) e["error"] = r.abort->Describe();
    ops.push_back(e);
  }
  report["operations"] = ops;
  if (r.abort) {
    report["error"] = {{"operation", r.abort->operation}, {"source", r.abort->source},
                       {"code", r.abort->code},           {"file", r.abort->file},
                       {"line", r.abort->line},           {"text", r.abort->text},
                       {"message", r.abort->Describe()}};
  }
  report["modelled_time_ns"] = r.total_time_ns;

  Json sockets = Json::array();
  for (const SocketOutcome& so : r.sockets) {
    Json e = {{"socket", so.socket}, {"populated", so.populated}};
    if (so.populated) {
      e["device"] = so.device;
      e["result"] = so.failed || r.abort ? "FAIL" : "PASS";
      e["factory_bad_blocks"] = so.factory_bad;
      e["bad_blocks_at_start"] = so.bad_at_start;
      e["marked_bad_blocks"] = so.marked_bad;
      e["grown_bad_blocks"] = so.GrownBad();
      Json fails = Json::array();
      for (const SocketFailure& fl : so.failures) {
        // Every failure carries the same keys, with null where a value is not known. Block and
        // page are the plain split of the address, also for an ID check or an OTP page, so a
        // reader should look at "reported_op" and "otp" before using them as a device location.
        fails.push_back({{"operation", fl.operation},
                         {"reported_op", fl.dev_op},
                         {"reported_as", DevOpName(fl.dev_op)},
                         {"address", Hex(fl.address, 5)},
                         {"block", fl.address >> 12},
                         {"block_kind", fl.block_kind.empty() ? Json(nullptr) : Json(fl.block_kind)},
                         {"device_block", fl.device_block ? Json(*fl.device_block) : Json(nullptr)},
                         {"device_page", fl.device_page ? Json(*fl.device_page) : Json(nullptr)},
                         {"page", fl.address & 0xFFF},
                         {"otp", fl.otp},
                         {"data", Hex(fl.data, 4)},
                         {"id_read", fl.id_read ? Json(Hex(*fl.id_read, 4)) : Json(nullptr)},
                         {"text", DescribeFailure(so.socket, fl)},
                         {"event_log", fl.log}});
      }
      e["failures"] = fails;
      // Socket numbers run from 1 to 4 while job.sockets is indexed from 0.
      if (!job.sockets[so.socket - 1].load.empty()) e["loaded_from"] = job.sockets[so.socket - 1].load;
      if (job.dumps && r.programmer && r.programmer->Device(so.socket)) {
        e["dump"] = "socket" + std::to_string(so.socket) + ".bin";
      }
      if (so.read_data) e["read"] = "socket" + std::to_string(so.socket) + ".read.bin";
      if (!so.otp.empty()) {
        Json pages = Json::array();
        for (const OtpPageState& pg : so.otp) {
          pages.push_back({{"page", pg.page},
                           {"programs", pg.programs},
                           {"in_image", pg.in_image},
                           {"matches_image", pg.matches_image}});
        }
        Json otp = {{"summary", OtpSummary(so)}, {"locked", so.otp_locked}, {"pages", pages}};
        if (job.dumps) otp["dump"] = "socket" + std::to_string(so.socket) + ".otp.bin";
        e["otp"] = otp;
      }
    }
    sockets.push_back(e);
  }
  report["sockets"] = sockets;
  report["unused_settings"] = r.unused_settings;
  report["event_log_lines"] = r.event_log.size();
  report["teardown_problems"] = r.teardown_problems;

  std::string log;
  for (const std::string& line : r.event_log) {
    log += line;
    // Ends a line with a newline only where it lacks one, so lines that bring their own do not
    // become double spaced. An empty entry becomes a blank line.
    if (line.empty() || line.back() != '\n') log += '\n';
  }

  // What the run writes, in order; the small files and the report come before the dumps, so
  // that a disk that fills up still keeps them.
  using Writer = std::function<void(const std::string&)>;
  // Names and writers are collected before anything is written, because the report must list every
  // file, including the dumps that come after it. The writers refer to locals and to `r`, so they
  // are run before this function returns.
  std::vector<std::pair<std::string, Writer>> files;
  files.emplace_back("eventlog.txt", [&](const std::string& path) { WriteText(path, log); });
  if (o.debug)
    files.emplace_back("debug.txt", [&](const std::string& path) { WriteText(path, r.debug_text); });
  const size_t report_at = files.size();
  // Holds the report's place with an empty writer, which would throw if called. The real one is
  // set below, once all names are known and the text can be built.
  files.emplace_back("report.json", Writer());
  for (const SocketOutcome& so : r.sockets) {
    if (!so.populated) continue;
    const std::string n = std::to_string(so.socket);
    if (job.dumps && r.programmer) {
      if (const sim::SimNand* nand = r.programmer->Device(so.socket)) {
        // The pointer is to a device that r.programmer owns, so the result must keep its
        // programmer until the writers have run. The dump goes straight into the file stream and
        // is not built up in memory here.
        files.emplace_back("socket" + n + ".bin", [nand](const std::string& path) {
          std::ofstream f(path, std::ios::binary | std::ios::trunc);
          nand->WriteDump(f);
          f.close();
          if (!f) throw JobError(path + ": cannot write: " + std::strerror(errno));
        });
      }
      // The device dump holds the main array only; the OTP area has its own file.
      if (!so.otp.empty()) {
        files.emplace_back("socket" + n + ".otp.bin", [&so](const std::string& path) {
          std::vector<uint8_t> otp;
          // Pages are joined in the order of so.otp, main and spare bytes together, with no header
          // or page number between them.
          for (const OtpPageState& pg : so.otp) otp.insert(otp.end(), pg.bytes.begin(), pg.bytes.end());
          WriteBytes(path, otp);
        });
      }
    }
    if (so.read_data) {
      files.emplace_back("socket" + n + ".read.bin",
                         [&so](const std::string& path) { WriteBytes(path, *so.read_data); });
    }
  }
  Json names = Json::array();
  for (const auto& f : files) names.push_back(f.first);
  report["files"] = names;
  // The key is present from the start, so a report without problems shows an empty list.
  report["write_problems"] = Json::array();
  const std::string first_report = report.dump(2) + "\n";
  files[report_at].second = [&first_report](const std::string& path) { WriteText(path, first_report); };

  // A failed file does not stop the loop; the remaining ones are still tried.
  for (const auto& [name, write] : files) out.Write(name, write);
  // The report once some file could not be written or moved into place: the files kept and the
  // problems.
  auto kept_report = [report, &out]() mutable {
    Json kept = Json::array();
    for (const std::string& name : out.Files()) kept.push_back(name);
    report["files"] = kept;
    report["write_problems"] = out.Problems();
    report["exit_code"] = 1;
    return report.dump(2) + "\n";
  };
  // Some file could not be written: the report says which, in place of the one above (which
  // stays should this one fail too).
  if (!out.Problems().empty() && std::count(out.Files().begin(), out.Files().end(), "report.json") != 0) {
    out.Rewrite("report.json", kept_report(), first_report);
  }
  return kept_report;
}

}  // namespace nandprog
