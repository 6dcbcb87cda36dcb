// What `nandprog run` leaves behind: the summary on stdout, and in the output folder
// report.json, eventlog.txt, debug.txt (with --debug), socketN.bin, socketN.read.bin and, for a
// device with an OTP area, socketN.otp.bin.
//
// A run takes a lock on the output folder first (a lock file beside it, holding the run's process
// id), so a second run into the same folder at once is refused. It then checks that the folder
// can be created and written, and writes every file under a staging folder beside the output
// folder (named by the run's process id, so a later run can tell a dead run's from a live one's
// and removes the dead ones'), or inside it when the output folder is a mount point, out of the
// renames' reach from beside it; at the end it moves them into the output folder, replacing only
// the files of the same names. A job that ends with an error or a signal leaves nothing behind.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/nandprog/JobRunner.h"

namespace nandprog {

class OutputDir {
 public:
  explicit OutputDir(std::string dir);
  // Without a Commit: removes the staging folder and every folder it created; releases the lock.
  ~OutputDir();
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;

  const std::string& Dir() const { return m_dir; }
  // The output file `name` would have (for checks against the inputs).
  std::filesystem::path Final(const std::string& name) const;
  // Takes the lock (JobError naming the folder and the other run when it is held), removes the
  // staging folders of dead runs, creates the output folder and the staging folder and checks
  // that a file can be written there.
  void Begin();
  // Writes `name` into the staging folder with `write(path)` (which throws JobError on a
  // failure). A failure is kept in Problems() and the file left out; answers whether it worked.
  bool Write(const std::string& name, const std::function<void(const std::string&)>& write);
  // Writes a staged text file again with `text`; should that not fit, it gets `fallback`
  // (what it held) back. Answers whether `text` was written.
  bool Rewrite(const std::string& name, const std::string& text, const std::string& fallback);
  // The files written so far, in order.
  const std::vector<std::string>& Files() const { return m_files; }
  // What could not be written or moved into place.
  const std::vector<std::string>& Problems() const { return m_problems; }
  // Moves every staged file into the output folder, replacing files of the same names; other
  // files there are left as they are. A file that cannot be moved is named in Problems() and
  // leaves Files(). `last` is moved after the others; should one of them have failed, it is
  // first written again with `amend()` (the report, saying what was kept).
  void Commit(const std::string& last = "", const std::function<std::string()>& amend = {});
  // What a signal does: removes the staging folder, the folders this run created (when
  // empty) and the lock file.
  void Abandon();

 private:
  void CreateDirs(const std::filesystem::path& p);
  void Unlock();
  bool RewriteStaged(const std::string& name, const std::string& text, const std::string& fallback);

  std::string m_dir;
  std::filesystem::path m_parent;  // where the staging folder and the lock file sit
  std::string m_leaf;
  std::filesystem::path m_stage;
  std::filesystem::path m_lock_path;
  int m_lock_fd = -1;
  std::vector<std::string> m_files;
  std::vector<std::string> m_problems;
  std::vector<std::filesystem::path> m_created;  // folders made by this run, outermost first
  bool m_committed = false;
};

// The names of the files a run may write.
std::vector<std::string> OutputNames();

struct OutputOptions {
  bool debug = false;  // write debug.txt
  std::string version;
};

// Writes every output file of the run into the staging folder: the event log, debug print and
// report.json (which lists the files of the run) before the dumps. A file that cannot be written
// is left out and named in out.Problems(), and the report then says what was kept. Answers the
// text of report.json for what out.Files() and out.Problems() hold by then (for Commit).
std::function<std::string()> WriteOutputs(const PreparedJob& p, const JobResult& r, const OutputOptions& o,
                                          OutputDir& out);

// The summary of the run, as printed on stdout.
void PrintSummary(std::FILE* f, const PreparedJob& p, const JobResult& r, const std::string& out_dir);

// "socket 2: Program: program failure at block 40, page 3 (address 0x28003)"
std::string DescribeFailure(int socket, const SocketFailure& f);

}  // namespace nandprog
