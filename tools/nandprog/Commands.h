// The commands of nandprog. Each one adds its sub-command (name, help, options) to the program's
// command line and, when it is the one chosen, sets `run` to what carries it out; `run` answers
// the exit code.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace nandprog {

using CommandRun = std::function<int()>;

// nandprog info: the algorithm header block, the handshake and its outcome, the teardown.
void AddInfoCommand(CLI::App& app, CommandRun& run);

// nandprog schemes: the registered bad-block schemes, their ids and source files.
void AddSchemesCommand(CLI::App& app, CommandRun& run);

// nandprog run: runs a job on the simulated programmer.
void AddRunCommand(CLI::App& app, CommandRun& run);

}  // namespace nandprog
