// nandprog info: starts the load module on the simulated programmer, performs the handshake,
// shows the algorithm header block and what came of creating the algorithm, then destroys the
// algorithm and ends the module.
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

namespace nandprog {

namespace {

struct InfoOptions {
  uint32_t timeout_ms = sim::SimProgrammer::Options{}.reply_timeout_ms;
  bool echo_debug = false;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void PrintHeaderBlock() {
  const AlgoSignature& sig = algo_signature;
  std::string title(sig.title, strnlen(sig.title, sizeof sig.title));
  std::string text(sig.text, strnlen(sig.text, sizeof sig.text));
  std::printf("Algorithm header block (%zu bytes):\n", sizeof sig);
  std::printf("  %s\n", title.c_str());
  for (const std::string& line : Lines(text)) std::printf("  %s\n", line.c_str());
}

void PrintDebugPrint(const std::string& text) {
  if (text.empty()) return;
  std::printf("Module debug print:\n");
  for (const std::string& line : Lines(text)) std::printf("  %s\n", line.c_str());
}

int RunInfo(const InfoOptions& opt) {
  PrintHeaderBlock();
  std::printf("\n");

  sim::SimProgrammer::Options po;
  po.reply_timeout_ms = opt.timeout_ms;
  po.echo_debug = opt.echo_debug;
  sim::SimProgrammer prog(po);

  std::printf("Starting the load module and sending it the host pointer...\n");
  QVAlgorithm* alg_p = prog.Start();
  std::string debug = prog.DebugText();
  PrintDebugPrint(debug);
  if (alg_p != nullptr) {
    std::printf("Creation: the algorithm was created (algorithm type %u).\n",
                static_cast<unsigned>(alg_p->AlgoTypeGet()));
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
  bool acknowledged = prog.Teardown();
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
  auto opt = std::make_shared<InfoOptions>();
  CLI::App* cmd = app.add_subcommand(
      "info", "Start the load module on the simulated programmer, show its header block and the handshake");
  cmd->add_option("--timeout-ms", opt->timeout_ms, "How long to wait for each answer of the module")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_flag("--echo-debug", opt->echo_debug, "Echo the module's debug print to stderr as it is written");
  cmd->callback([&run, opt] { run = [opt] { return RunInfo(*opt); }; });
}

}  // namespace nandprog
