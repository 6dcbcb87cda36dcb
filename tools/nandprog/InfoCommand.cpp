// nandprog info: starts the load module on the simulated programmer, performs the handshake,
// shows the algorithm header block and what came of creating the algorithm (with the device
// description it was created from, the board and its FPGA), then destroys the algorithm and ends
// the module.
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/ModuleBlocks.h"
#include "include/FlashAlg.h"
#include "sim/SimProgrammer.h"
#include "tools/nandprog/Commands.h"
#include "tools/nandprog/Job.h"

namespace nandprog {

namespace {

struct InfoOptions {
  // Taken from the simulator's own defaults, so the help text shows the value SimProgrammer would
  // use by itself.
  uint32_t timeout_ms = sim::SimProgrammer::Options{}.reply_timeout_ms;
  bool echo_debug = false;
  // Has to be a name ParseFpgaKind() knows: the option's check looks at what the user types, not
  // at this default, and RunInfo() dereferences the result.
  std::string fpga = "state_machine";
};

// A newline at the end adds no empty line, but blank lines inside the text are kept: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void PrintHeaderBlock() {
  const AlgoSignature& sig = algo_signature;
  // strnlen stops at the array's end, so a title or text that fills its whole array without a
  // terminating zero is still read within bounds.
  std::string title(sig.title, strnlen(sig.title, sizeof sig.title));
  std::string text(sig.text, strnlen(sig.text, sizeof sig.text));
  std::printf("Algorithm header block (%zu bytes):\n", sizeof sig);
  std::printf("  %s\n", title.c_str());
  for (const std::string& line : Lines(text)) std::printf("  %s\n", line.c_str());
}

// The device description the algorithm was created from, and the board it runs on.
void PrintDescription(sim::SimProgrammer& prog, sim::FPGA_KIND_E fpga) {
  const TestDeviceDescription& d = prog.Description();
  const DEVPARMS& parms = d.m_Parms;
  const StdNandParamsPins& g = d.m_Params;
  std::printf("Device description:\n");
  std::printf("  device number %u, ID 0x%04X 0x%04X, x%u\n", parms.dev_num, parms.id1, parms.id2,
              static_cast<unsigned>(parms.data_width));
  std::printf("  %u blocks (image up to %u) of %u pages of %u + %u words, at most %u bad blocks\n",
              g.dev_blocks, g.img_blocks, g.pages_per_blk, g.main_words, g.spare_words, g.blk_bad_max);
  std::printf("  address style %u, read time-out %u, reset time-out %u, bad-block mark position 0x%04X\n",
              g.ale_style, g.read_timeout, g.reset_timeout, parms.mark_pos);
  std::printf("  supplies %u, %u, %u; erase time-out %u, program time-out %u\n", parms.supply1, parms.supply2,
              parms.supply3, parms.erase_timeout, parms.prog_timeout);
  const sim::SimBoardConfig& b = prog.Board().Config();
  std::printf("Board: kind %s, FPGA %s (version 0x%04X, revision %u)\n", BoardKindName(b.m_Kind),
              FpgaKindName(fpga), b.m_FpgaVersion, static_cast<unsigned>(b.m_FpgaRevision));
}

void PrintDebugPrint(const std::string& text) {
  if (text.empty()) return;
  std::printf("Module debug print:\n");
  for (const std::string& line : Lines(text)) std::printf("  %s\n", line.c_str());
}

// The exit code follows the teardown alone: 1 when the destroy request is not acknowledged,
// otherwise 0, even if no algorithm was created.
int RunInfo(const InfoOptions& opt) {
  PrintHeaderBlock();
  std::printf("\n");

  sim::SimProgrammer::Options po;
  po.reply_timeout_ms = opt.timeout_ms;
  po.echo_debug = opt.echo_debug;
  // The optional holds a value here because the --fpga check ran the same parser on the text.
  const sim::FPGA_KIND_E fpga = *ParseFpgaKind(opt.fpga);
  po.board = sim::SimProgrammer::BoardConfig(fpga);
  sim::SimProgrammer prog(po);

  std::printf("Starting the load module and sending it the host pointer...\n");
  QVAlgorithm* alg_p = prog.Start();
  // Kept for the rest of the run: it is searched for the module's reason below, and its length
  // marks where the teardown's output begins.
  std::string debug = prog.DebugText();
  PrintDebugPrint(debug);
  if (alg_p != nullptr) {
    std::printf("Creation: the algorithm was created (algorithm type %u).\n",
                static_cast<unsigned>(alg_p->AlgoTypeGet()));
    PrintDescription(prog, fpga);
  } else {
    // The module says why in its debug print; the host only sees that no answer came.
    for (const std::string& line : Lines(debug)) {
      if (line.find("Unable to create algorithm") != std::string::npos) {
        std::printf("Creation failed: the module reports \"%s\"\n", line.c_str());
      }
    }
    std::printf("Handshake: %s.\n", prog.FailureReason().c_str());
  }

  std::printf("\nDestroying the algorithm (destroy request)...\n");
  // Runs on both paths, also when Start() returned no algorithm.
  bool acknowledged = prog.Teardown();
  // DebugText() still holds the text from the start, so the part already printed is cut off: with
  // 300 characters before and 340 now, the last 40 are shown. This relies on the text only
  // growing, as substr throws when the offset lies past the end.
  PrintDebugPrint(prog.DebugText().substr(debug.size()));
  if (!acknowledged) {
    std::printf("Teardown failed: %s.\n", prog.FailureReason().c_str());
    return 1;
  }
  std::printf("Teardown: the module acknowledged the destroy request.\n");
  return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& app, CommandRun& run) {
  // Shared because CLI11 writes through references to these fields while parsing, after this
  // function has returned, and the stored command reads them later still.
  auto opt = std::make_shared<InfoOptions>();
  CLI::App* cmd = app.add_subcommand(
      "info", "Start the load module on the simulated programmer, show its header block and the handshake");
  cmd->add_option("--timeout-ms", opt->timeout_ms, "How long to wait for each answer of the module")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_flag("--echo-debug", opt->echo_debug, "Echo the module's debug print to stderr as it is written");
  cmd->add_option("--fpga", opt->fpga, "The board's FPGA: standard, state_machine or streaming")
      ->capture_default_str()
      ->check([](const std::string& v) {
        // CLI11 takes an empty string as "accepted" and any other text as the error message.
        return ParseFpgaKind(v) ? std::string()
                                : std::string("unknown FPGA kind (standard, state_machine, streaming)");
      });
  // Parsing only stores the command in `run`; nothing is started here. `run` is captured by
  // reference, so it has to live until parsing is over.
  cmd->callback([&run, opt] { run = [opt] { return RunInfo(*opt); }; });
}

}  // namespace nandprog
