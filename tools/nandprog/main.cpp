// nandprog: the command-line host. Runs the NAND programming algorithm on the simulated programmer.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "tools/nandprog/Commands.h"
#include "tools/nandprog/Interrupt.h"

int main(int argc, char** argv) {
  // First: every later thread (the module's included) inherits the blocked signals.
  nandprog::StartInterruptThread();
  CLI::App app{"nandprog - runs the NAND programming algorithm on the simulated programmer"};
  app.set_version_flag("--version", std::string("nandprog ") + NANDPROG_VERSION);
  app.require_subcommand(1, 1);

  nandprog::CommandRun run;
  nandprog::AddInfoCommand(app, run);
  nandprog::AddSchemesCommand(app, run);
  nandprog::AddRunCommand(app, run);

  // A command line that cannot be used ends like any job that cannot run: exit code 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "nandprog: %s (see --help)\n", e.what());
    return 2;
  }
  return run ? run() : 2;
}
