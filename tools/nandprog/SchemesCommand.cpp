// nandprog schemes: the bad-block schemes registered in the module, in registry order, with the
// id that "Bad block handling type" selects each one by.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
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

int RunSchemes(bool json) {
  const std::vector<BadBlockMgr::BB_SCHEME_INFO> list = BadBlockMgr::ListBBSchemes();
  if (json) {
    // One object per registry entry; an entry that does not answer its queries has "valid": false.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const BadBlockMgr::BB_SCHEME_INFO& e : list) {
      if (!e.valid) {
        out.push_back({{"valid", false}});
        continue;
      }
      out.push_back({{"id", e.id},
                     {"id_hex", BadBlockMgr::TextFormat("0x%X", e.id)},
                     {"name", e.name},
                     {"file", FileName(e.file)},
                     {"valid", true}});
    }
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
  }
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
  auto json = std::make_shared<bool>(false);
  CLI::App* cmd =
      app.add_subcommand("schemes", "List the registered bad-block schemes (id, name, source file)");
  cmd->add_flag("--json", *json, "Print the list as JSON: [{id, id_hex, name, file, valid}]");
  cmd->callback([&run, json] { run = [json] { return RunSchemes(*json); }; });
}

}  // namespace nandprog
