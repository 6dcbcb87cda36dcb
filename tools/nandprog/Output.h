// What `nandprog run` leaves behind: the summary on stdout, and in the output folder
// report.json, eventlog.txt, debug.txt (with --debug), socketN.bin, socketN.read.bin and, for a
// device with an OTP area, socketN.otp.bin.
//
// Every file is first written under a staging folder beside the output folder and moved into it
// only when all of them are complete, so a job that ends with an error leaves nothing behind.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/nandprog/JobRunner.h"

namespace nandprog {

class OutputDir {
 public:
  explicit OutputDir(std::string dir);
  // Without a Commit: removes the staging folder and every folder it created.
  ~OutputDir();
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;

  const std::string& Dir() const { return m_dir; }
  // The output file `name` would have (for checks against the inputs).
  std::filesystem::path Final(const std::string& name) const;
  // Where to write `name` now; the staging folder is created at the first call.
  std::string Stage(const std::string& name);
  // Moves every staged file into the output folder (created when missing), replacing earlier
  // ones, and removes the outputs an earlier run left that this one did not write.
  void Commit();

 private:
  void CreateDirs(const std::filesystem::path& p);

  std::string m_dir;
  std::filesystem::path m_stage;
  std::vector<std::string> m_files;
  std::vector<std::filesystem::path> m_created;  // folders made by this run, outermost first
  bool m_committed = false;
};

// The names of the files a run may write.
std::vector<std::string> OutputNames();

struct OutputOptions {
  bool debug = false;  // write debug.txt
  std::string version;
};

// Writes every output file of the run into the staging folder. Throws JobError when a file
// cannot be written.
void WriteOutputs(const PreparedJob& p, const JobResult& r, const OutputOptions& o, OutputDir& out);

// The summary of the run, as printed on stdout.
void PrintSummary(std::FILE* f, const PreparedJob& p, const JobResult& r, const std::string& out_dir);

// "socket 2: Program: program failure at block 40, page 3 (address 0x28003)"
std::string DescribeFailure(int socket, const SocketFailure& f);

}  // namespace nandprog
