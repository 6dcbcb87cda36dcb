// nandprog run: runs a job (a TOML job file, the command line, or both) on the simulated
// programmer, prints the per-socket summary and writes the report, the event log and the device
// dumps. Exit 0 when every socket passed, 1 when a socket failed, 2 when the job could not run.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/nandprog/Commands.h"
#include "tools/nandprog/Job.h"
#include "tools/nandprog/JobRunner.h"
#include "tools/nandprog/Output.h"

namespace nandprog {

namespace {

namespace fs = std::filesystem;

// Turns the parsed command line into a job, runs it with an optional live progress line and maps
// the outcome to an exit code. The CLI library fills one shared options object; its callback only
// stores a closure, which later builds the job, prepares it, checks the output folder against the
// inputs, runs it and commits the outputs. An empty string, an empty list or a plain zero in the
// options means "not given", so the job file's value stays; the seed, window and page mode are
// optionals, so an explicit 0 still overrides. Bad input is thrown as JobError and caught in one
// place.
struct RunOptions {
  std::string job_file;
  std::vector<std::string> sets;
  std::vector<std::string> sockets;
  std::string out;
  std::string image;
  std::string pattern;
  std::string size;
  uint32_t blocks = 0;
  std::optional<uint32_t> seed;
  std::string ops;
  std::string fpga;
  std::string device;
  std::string byte_swap;
  std::string work_space;
  std::optional<uint32_t> window;
  std::optional<uint32_t> page_mode;
  std::vector<int> read_sockets;
  bool no_dumps = false;
  bool debug = false;
  bool quiet = false;
  uint32_t timeout_ms = 0;
};

// Progress of the running operation on a terminal: the operation and, for the paged ones, about
// how many blocks are done (the module polls the host once per block).
class TerminalProgress final : public RunObserver {
 public:
  // The drawing thread uses this object's members, so it has to be joined before they go;
  // destroying a std::thread that is still joinable would also terminate the process.
  ~TerminalProgress() override { Stop(); }

  void OpStarted(size_t index, size_t count, const std::string& name, uint32_t blocks,
                 const sim::SimHost& host) override {
    // An earlier operation's thread is ended first: it reads the fields set below, and assigning
    // to a joinable std::thread terminates the process. The fields need no lock here because no
    // drawing thread exists until they are all set.
    Stop();
    m_prefix = "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] " + name;
    // Borrowed, not owned: the host has to stay alive until Stop has joined the thread that polls
    // it.
    m_host_p = &host;
    m_blocks = blocks;
    // The poll count is taken as a baseline, so that Draw counts only this operation's polls.
    m_polls0 = host.Polls();
    m_start = std::chrono::steady_clock::now();
    m_run = true;
    Draw();
    m_thread = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_mutex);
      while (m_run) {
        // Redraws about four times a second; the wait gives up the mutex, so Stop can get in and
        // wake it early. A spurious wake-up only draws sooner. The flag is tested again afterwards
        // so that nothing is drawn once Stop has cleared it.
        m_cv.wait_for(lock, std::chrono::milliseconds(250));
        if (m_run) Draw();
      }
    });
  }

  void OpEnded(size_t, const OpOutcome&) override { Stop(); }

 private:
  void Draw() {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::string line = m_prefix;
    if (m_blocks > 0) {
      // With a baseline of 100 polls, 112 now and 64 blocks this shows "block 12/64". Polls beyond
      // the block count are capped, so 170 polls show 64/64 and not 70/64.
      const uint64_t done = std::min<uint64_t>(m_host_p->Polls() - m_polls0, m_blocks);
      line += "  block " + std::to_string(done) + "/" + std::to_string(m_blocks);
    }
    // Carriage return plus the erase-to-end-of-line sequence redraws in place, and a shorter text
    // leaves no tail of the longer one before it.
    std::fprintf(stderr, "\r\033[K%s  %.1f s", line.c_str(), secs);
    std::fflush(stderr);
  }
  void Stop() {
    // Makes repeated calls harmless: OpEnded, the next OpStarted and the destructor may all call
    // this for the same operation.
    if (!m_thread.joinable()) return;
    {
      // The flag changes under the mutex, so the thread cannot test it, miss the notification and
      // then sleep out a full interval. The lock is released before the join, since the thread
      // needs it to leave its wait.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_run = false;
    }
    m_cv.notify_all();
    m_thread.join();
    // Wiped only after the join, when no further draw can bring the line back.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }

  std::string m_prefix;
  const sim::SimHost* m_host_p = nullptr;
  uint32_t m_blocks = 0;
  uint64_t m_polls0 = 0;
  std::chrono::steady_clock::time_point m_start;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_run = false;
  std::thread m_thread;
};

// The job: the file's, then the command line over it.
Job BuildJob(const RunOptions& o) {
  // Each option below overwrites its own part of the job, and some steps depend on earlier ones:
  // the image is settled before the seed, for instance.
  Job job;
  if (!o.job_file.empty()) job = LoadJobFile(o.job_file);
  if (IsGeometryOption(o.device)) {
    job.geometry = ParseDeviceOption(o.device);
    job.device = "geometry";
  } else if (!o.device.empty()) {
    // A geometry from the job file is dropped, so it cannot linger beside the device named here.
    job.geometry.reset();
    if (!ChooseDevice(o.device))
      throw JobError("--device '" + o.device +
                     "': unknown device (build, small16, small8, small16_otp, small8_otp)");
    job.device = o.device;
  }
  if (!o.byte_swap.empty()) job.host.byte_swap = ParseByteSwapOption(o.byte_swap);
  if (!o.work_space.empty()) job.host.work_space = ParseWorkSpaceOption(o.work_space);
  if (!o.fpga.empty()) {
    auto k = ParseFpgaKind(o.fpga);
    if (!k) throw JobError("--fpga '" + o.fpga + "': unknown FPGA kind (standard, state_machine, streaming)");
    job.fpga = *k;
  }
  if (!o.image.empty()) {
    // Starts from a fresh spec, so no pattern, size or seed of the job file's image carries over.
    job.image = ImageSpec{};
    job.image.file = o.image;
    job.image.given = true;
  }
  if (!o.pattern.empty() || !o.size.empty() || o.blocks != 0) {
    if (!o.image.empty()) throw JobError("--image cannot be combined with --pattern, --size or --blocks");
    // A synthetic image in the job file is the starting point, so --pattern alone keeps its size
    // and --size alone keeps its pattern. If the job file names an image file, the spec starts
    // from defaults instead.
    ImageSpec img = job.image.file.empty() ? job.image : ImageSpec{};
    img.given = true;
    if (!o.pattern.empty()) {
      bool found = false;
      for (PATTERN_E p : {PATTERN_E::COUNTER, PATTERN_E::RANDOM, PATTERN_E::ZEROS, PATTERN_E::ONES}) {
        if (o.pattern == PatternName(p)) {
          img.pattern = p;
          found = true;
        }
      }
      if (!found)
        throw JobError("--pattern '" + o.pattern + "': unknown pattern (counter, random, zeros, ones)");
    }
    if (!o.size.empty()) {
      auto v = ParseSize(o.size);
      if (!v || *v == 0)
        throw JobError("--size '" + o.size + "': not a size (bytes, or a number with KiB, MiB, GiB)");
      img.bytes = *v;
      // Bytes and blocks are alternatives, so setting one clears the other. When both options are
      // given, --blocks is applied last and wins.
      img.blocks = 0;
    }
    if (o.blocks != 0) {
      img.blocks = o.blocks;
      img.bytes = 0;
    }
    if (img.bytes == 0 && img.blocks == 0) throw JobError("--pattern needs --size or --blocks");
    job.image = img;
  }
  // Comes after the image is replaced above, which would otherwise discard the seed.
  if (o.seed) job.image.seed = *o.seed;
  for (const std::string& s : o.sets) {
    auto [name, v] = ParseSetOption(s);
    // The same name replaces the job file's value, and of two --set options with one name the
    // later wins.
    job.settings[name] = v;
  }
  for (const std::string& s : o.sockets) ApplySocketOption(job, s);
  if (!o.ops.empty()) {
    job.operations.clear();
    std::string cur;
    // Runs one step past the end so that the last item is closed without a trailing comma:
    // "erase,read" yields "erase" at index 5 and "read" at index 10, the length. The end is tested
    // first, so that index is never read as a character. Blanks are not trimmed, and an empty item
    // goes to the parser as it is.
    for (size_t i = 0; i <= o.ops.size(); ++i) {
      if (i == o.ops.size() || o.ops[i] == ',') {
        auto op = ParseOperation(cur);
        // INITIALIZE is refused even when the parser knows it; it cannot be asked for as an
        // operation here.
        if (!op || *op == sim::PROG_OP_E::INITIALIZE) {
          throw JobError("--ops: unknown operation '" + cur +
                         "' (power_up, id_check, erase, blank_check, program, verify, read, power_down)");
        }
        job.operations.push_back(*op);
        cur.clear();
      } else {
        cur += o.ops[i];
      }
    }
  }
  if (o.window) job.window_blocks = *o.window;
  if (o.page_mode) job.page_mode = *o.page_mode;
  if (!o.read_sockets.empty()) job.read_sockets = o.read_sockets;
  // The flag can only switch dumps off; without it the job file's choice stands.
  if (o.no_dumps) job.dumps = false;
  if (!o.out.empty()) job.output = o.out;
  if (job.output.empty()) job.output = "nandprog-out";
  if (o.timeout_ms != 0) job.reply_timeout_ms = o.timeout_ms;
  return job;
}

// An output that would replace one of the job's inputs is refused: inputs are never changed.
void CheckInputsKept(const PreparedJob& p, const OutputDir& out) {
  std::vector<std::string> inputs;
  if (!p.job.image.file.empty()) inputs.push_back(p.job.image.file);
  for (const SocketSpec& s : p.job.sockets) {
    if (!s.load.empty()) inputs.push_back(s.load);
  }
  // A job given without a file carries this marker as its source, which is not a path to protect.
  if (!p.job.source.empty() && p.job.source != "<command line>") inputs.push_back(p.job.source);
  for (const std::string& in : inputs) {
    std::error_code ec;
    // Both sides are resolved to canonical form, so "./out/../out/report.json" and
    // "out/report.json" compare equal, as do paths through links. The weak form also accepts
    // outputs that do not exist yet. The name list does not depend on the options, so an input is
    // protected even from a file this run would not write.
    const fs::path a = fs::weakly_canonical(in, ec);
    for (const std::string& name : OutputNames()) {
      const fs::path b = fs::weakly_canonical(out.Final(name), ec);
      if (a == b) {
        throw JobError(in + ": the output folder " + out.Dir() +
                       " would replace this input; choose another --out");
      }
    }
  }
}

// The warnings about settings: those the module never asked for, and those given as the other
// kind than the module asked for (a text where it asked for a number).
void WarnSettings(const JobResult& r) {
  for (const std::string& name : r.unused_settings) {
    std::fprintf(stderr,
                 "nandprog: warning: the module never asked for the setting \"%s\" (check its name)\n",
                 name.c_str());
  }
  for (const std::string& w : r.setting_warnings) std::fprintf(stderr, "nandprog: warning: %s\n", w.c_str());
}

int RunRun(const RunOptions& o) {
  try {
    // Preparation and the checks below come before Begin, so a job rejected by them has not yet
    // touched the output folder.
    const PreparedJob p = PrepareJob(BuildJob(o));
    OutputDir out(p.job.output);
    CheckInputsKept(p, out);
    if (fs::exists(p.job.output) && !fs::is_directory(p.job.output)) {
      throw JobError(p.job.output + ": the output folder is a file");
    }
    out.Begin();

    std::unique_ptr<TerminalProgress> progress;
    // Tests stderr, where the progress is drawn, so redirecting stdout does not turn it off.
    // Otherwise the pointer stays null and the job runs without an observer.
    if (::isatty(STDERR_FILENO) == 1 && !o.quiet) progress = std::make_unique<TerminalProgress>();
    JobResult r = RunJob(p, progress.get());
    // Joins the drawing thread and clears its line before any message goes to the same terminal.
    progress.reset();

    // A job the module would not start (no algorithm, settings refused at Initialize) could not
    // run: nothing is written. An error in a later operation ends a job that ran: everything is
    // kept, the error included.
    if (!r.refused.empty()) {
      std::fprintf(stderr, "nandprog: %s\n", r.refused.c_str());
      WarnSettings(r);
      return 2;
    }
    // An abort with no operation recorded, or with INITIALIZE as the last one, means the job never
    // got going. An abort during erase, say, has erase last and falls through to the outputs. Both
    // early returns skip Commit, so the destructor of `out` removes the staging folder.
    if (r.abort && (r.ops.empty() || r.ops.back().op == sim::PROG_OP_E::INITIALIZE)) {
      std::fprintf(stderr, "nandprog: %s: %s\n", p.job.source.c_str(), r.abort->Describe().c_str());
      WarnSettings(r);
      return 2;
    }
    OutputOptions oo;
    oo.debug = o.debug;
    oo.version = NANDPROG_VERSION;
    const std::function<std::string()> report = WriteOutputs(p, r, oo, out);
    // The report closure may be called inside Commit, while the job, the result and `out` are all
    // still alive.
    out.Commit("report.json", report);
    if (!o.quiet) PrintSummary(stdout, p, r, p.job.output);
    // Pushes the summary out before the stderr messages, so the order holds when both streams go
    // to one place.
    std::fflush(stdout);
    if (r.abort)
      std::fprintf(stderr, "nandprog: %s: %s\n", p.job.source.c_str(), r.abort->Describe().c_str());
    for (const std::string& problem : out.Problems()) {
      std::fprintf(stderr, "nandprog: %s (%s)\n", problem.c_str(),
                   out.Files().empty() ? "no output was kept" : "the other outputs were kept");
    }
    WarnSettings(r);
    // An output problem gives 1 even if every socket passed, so a script cannot take an incomplete
    // set of files for success.
    return r.AllPassed() && out.Problems().empty() ? 0 : 1;
  } catch (const JobError& e) {
    std::fprintf(stderr, "nandprog: %s\n", e.what());
    return 2;
  }
}

}  // namespace

void AddRunCommand(CLI::App& app, CommandRun& run) {
  // The library keeps references to these fields and writes them during parsing, after this
  // function has returned. The callback's copy of the shared pointer keeps them alive, and the
  // stored closure holds another for the run itself.
  auto o = std::make_shared<RunOptions>();
  CLI::App* cmd = app.add_subcommand("run", "Run a job: program, verify, read the devices of the sockets");
  cmd->footer(
      "A job file names the image, the settings, the sockets and the operations; every option\n"
      "overrides it, and a job can be given on the command line alone. Exit code: 0 every socket\n"
      "passed, 1 a socket failed, 2 the job could not run (the message says why; nothing is written).");
  cmd->add_option("job", o->job_file, "The job file (TOML)")->check(CLI::ExistingFile);
  // One value per occurrence, repeated for more: "--socket 2 job.toml" leaves the job file alone.
  cmd->add_option("--set", o->sets, "A setting by its exact name: \"Name=Value\" (number, 0x hex, or text)")
      ->allow_extra_args(false);
  cmd->add_option(
         "--socket", o->sockets,
         "A populated socket: N[:bad=B,B,...][:bad-count=C][:seed=S][:mark=WORD,VALUE][:load=DUMP][:empty]")
      ->allow_extra_args(false);
  cmd->add_option("--out", o->out, "The output folder");
  cmd->add_option("--image", o->image, "The image: a raw file (each page: main area, then spare area)");
  cmd->add_option("--pattern", o->pattern, "A synthetic image: counter, random, zeros or ones");
  cmd->add_option("--size", o->size, "Size of the synthetic image (bytes, KiB, MiB)");
  cmd->add_option("--blocks", o->blocks, "Size of the synthetic image in blocks");
  cmd->add_option("--seed", o->seed, "Seed of the random pattern");
  cmd->add_option(
      "--ops", o->ops,
      "Operations, comma separated: power_up,id_check,erase,blank_check,program,verify,read,power_down");
  cmd->add_option("--fpga", o->fpga, "The board's FPGA: standard, state_machine or streaming");
  cmd->add_option(
      "--device", o->device,
      "The device: build (this build's), small16, small8, small16_otp or small8_otp (test devices), or a "
      "geometry: blocks=B,pages=P,main=BYTES,spare=BYTES,width=8|16[,max_bad=N][,dies=D][,id1=W][,id2=W]"
      "[,row_cycles=2|3]");
  cmd->add_option("--byte-swap", o->byte_swap,
                  "What the host answers the module for the byte order (option 8; default 0)");
  cmd->add_option("--work-space", o->work_space, "Bytes of the host's work space (default 64 KiB)");
  cmd->add_option("--window", o->window,
                  "Hand the image over in windows of this many blocks (0: all at once)");
  cmd->add_option("--page-mode", o->page_mode, "page_mode of the image windows (4: the streaming path)");
  cmd->add_option("--read-socket", o->read_sockets,
                  "Sockets a read operation reads (default: every populated one)")
      ->check(CLI::Range(1, 4))
      ->allow_extra_args(false);
  cmd->add_flag("--no-dumps", o->no_dumps, "Do not write the socketN.bin device dumps");
  cmd->add_flag("--debug", o->debug, "Also write the module's debug print to debug.txt");
  cmd->add_flag("-q,--quiet", o->quiet, "No summary and no progress");
  cmd->add_option("--timeout-ms", o->timeout_ms, "How long the host waits for the module's answers")
      ->check(CLI::PositiveNumber);
  // `run` is held by reference and must outlive the parsing. The callback only selects the
  // command; whoever owns `run` calls it and gets the exit code.
  cmd->callback([&run, o] { run = [o] { return RunRun(*o); }; });
}

}  // namespace nandprog
