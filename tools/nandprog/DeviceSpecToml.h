// The job file's device table and [host] table (see DeviceSpec.h); `file` names the job file in
// the messages, which give the line and column of the key at fault.
#pragma once

#include <toml++/toml.h>

#include <string>

#include "tools/nandprog/DeviceSpec.h"

namespace nandprog {

DeviceGeometry ReadDeviceTable(const toml::table& t, const std::string& file);
HostSpec ReadHostTable(const toml::table& t, const std::string& file);

}  // namespace nandprog
