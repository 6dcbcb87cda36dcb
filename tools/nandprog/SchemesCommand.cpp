// nandprog schemes: the bad-block schemes registered in the module, in registry order, with the
// id that "Bad block handling type" selects each one by.
#include <cstdio>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "tools/nandprog/Commands.h"

namespace nandprog {
namespace {

// The source file name without the registry's "..\" prefix.
std::string FileName(const std::string& file) {
  const std::string prefix = "..\\";
  return file.rfind(prefix, 0) == 0 ? file.substr(prefix.size()) : file;
}

int RunSchemes() {
  const std::vector<BadBlockMgr::BB_SCHEME_INFO> list = BadBlockMgr::ListBBSchemes();
  std::printf("%zu registered bad-block schemes:\n", list.size());
  std::printf("  %-8s %-40s %s\n", "ID", "Name", "File");
  for (const BadBlockMgr::BB_SCHEME_INFO& e : list) {
    if (!e.valid) {
      std::printf("  %-8s %s\n", "?", "(entry does not answer its queries)");
      continue;
    }
    const std::string id = BadBlockMgr::TextFormat("0x%X", e.id);
    std::printf("  %-8s %-40s %s\n", id.c_str(), e.name.c_str(), FileName(e.file).c_str());
  }
  return 0;
}

}  // namespace

void AddSchemesCommand(CLI::App& app, CommandRun& run) {
  CLI::App* cmd =
      app.add_subcommand("schemes", "List the registered bad-block schemes (id, name, source file)");
  cmd->callback([&run] { run = [] { return RunSchemes(); }; });
}

}  // namespace nandprog
