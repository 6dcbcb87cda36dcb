#include "tools/nandprog/Output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

namespace nandprog {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

std::string Hex(uint32_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

const char* DevOpName(uint32_t op) {
  switch (op) {
    case 0:
      return "ID check";
    case 1:
      return "blank check";
    case 2:
      return "erase";
    case 3:
      return "program";
    case 5:
      return "verify";
    case 6:
      return "read";
    case 7:
      return "bad-block scan";
    default:
      return "operation";
  }
}

std::string BlockList(const std::vector<uint32_t>& blocks, size_t shown) {
  std::string s = std::to_string(blocks.size());
  if (blocks.empty()) return s;
  s += " (";
  for (size_t i = 0; i < blocks.size() && i < shown; ++i) s += (i ? ", " : "") + std::to_string(blocks[i]);
  if (blocks.size() > shown) s += ", ...";
  return s + ")";
}

// "4 of 4 pages programmed, as in the image" for a socket's OTP area.
std::string OtpSummary(const SocketOutcome& so) {
  size_t programmed = 0;
  size_t wanted = 0;
  size_t differ = 0;
  for (const OtpPageState& pg : so.otp) {
    if (pg.programs != 0) ++programmed;
    if (pg.in_image) ++wanted;
    if (!pg.matches_image) ++differ;
  }
  std::string s = std::to_string(programmed) + " of " + std::to_string(so.otp.size()) +
                  " pages programmed (" + std::to_string(wanted) + " in the image), ";
  s += differ == 0 ? "as in the image" : std::to_string(differ) + " differing from the image";
  if (so.otp_locked) s += ", locked";
  return s;
}

std::string Seconds(uint64_t ns) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f s", static_cast<double>(ns) * 1e-9);
  return buf;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();
  if (!f) throw JobError(path + ": cannot write: " + std::strerror(errno));
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) throw JobError(path + ": cannot write: " + std::strerror(errno));
}

// The geometry form of a device, with the keys of the job file.
Json GeometryJson(const DeviceGeometry& g) {
  Json j = {{"blocks", g.blocks},           {"pages", g.pages}, {"main_bytes", g.main_bytes},
            {"spare_bytes", g.spare_bytes}, {"width", g.width}, {"max_bad", g.MaxBad()}};
  if (g.dies != 1) j["dies"] = g.dies;
  if (g.id1) j["id1"] = Hex(*g.id1, 4);
  if (g.id2) j["id2"] = Hex(*g.id2, 4);
  if (g.row_cycles) j["row_cycles"] = *g.row_cycles;
  j["form"] = g.CommandLineForm();
  return j;
}

Json SettingJson(const SettingValue& v) {
  return v.is_text ? Json(v.text) : Json(v.number);
}

}  // namespace

// ---- OutputDir ----

OutputDir::OutputDir(std::string dir) : m_dir(std::move(dir)) {}

OutputDir::~OutputDir() {
  if (m_committed) return;
  std::error_code ec;
  if (!m_stage.empty()) fs::remove_all(m_stage, ec);
  for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) fs::remove(*it, ec);  // only when empty
}

fs::path OutputDir::Final(const std::string& name) const {
  return fs::path(m_dir) / name;
}

void OutputDir::CreateDirs(const fs::path& p) {
  if (p.empty() || fs::exists(p)) return;
  CreateDirs(p.parent_path());
  std::error_code ec;
  if (!fs::create_directory(p, ec) && !fs::is_directory(p)) {
    throw JobError(p.string() + ": cannot create the folder: " + ec.message());
  }
  m_created.push_back(p);
}

std::string OutputDir::Stage(const std::string& name) {
  if (m_stage.empty()) {
    const fs::path dir = fs::path(m_dir).lexically_normal();
    fs::path parent = dir.parent_path();
    std::string leaf = dir.filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..") {
      const fs::path abs = fs::absolute(dir).lexically_normal();
      parent = abs.parent_path();
      leaf = abs.filename().string();
    }
    CreateDirs(parent);
    m_stage = (parent.empty() ? fs::path(".") : parent) /
              ("." + leaf + ".nandprog-tmp-" + std::to_string(static_cast<long>(::getpid())));
    std::error_code ec;
    fs::remove_all(m_stage, ec);
    if (!fs::create_directory(m_stage, ec)) {
      throw JobError(m_stage.string() + ": cannot create the staging folder: " + ec.message());
    }
  }
  m_files.push_back(name);
  return (m_stage / name).string();
}

void OutputDir::Commit() {
  CreateDirs(fs::path(m_dir));
  std::error_code ec;
  for (const std::string& name : m_files) {
    fs::rename(m_stage / name, Final(name), ec);
    if (ec) throw JobError(Final(name).string() + ": cannot move the output into place: " + ec.message());
  }
  const std::set<std::string> written(m_files.begin(), m_files.end());
  for (const std::string& name : OutputNames()) {
    if (!written.count(name)) fs::remove(Final(name), ec);
  }
  if (!m_stage.empty()) fs::remove_all(m_stage, ec);
  m_committed = true;
}

std::vector<std::string> OutputNames() {
  std::vector<std::string> names{"report.json", "eventlog.txt", "debug.txt"};
  for (int s = 1; s <= 4; ++s) {
    names.push_back("socket" + std::to_string(s) + ".bin");
    names.push_back("socket" + std::to_string(s) + ".read.bin");
    names.push_back("socket" + std::to_string(s) + ".otp.bin");
  }
  return names;
}

// ---- Texts ----

std::string DescribeFailure(int socket, const SocketFailure& f) {
  std::string s =
      "socket " + std::to_string(socket) + ": " + f.operation + ": " + DevOpName(f.dev_op) + " failure";
  if (f.dev_op == 0) {
    s += " (expected ID word " + Hex(f.data, 4) + ")";
    if (f.address >= 0xED00 && f.address < 0xED0A)
      s += " at extra ID " + std::to_string(f.address - 0xED00 + 1);
    return s;
  }
  // Schemes fail a socket they cannot serve with a read report at address 0 and data 1.
  if (f.dev_op == 6 && f.address == 0 && f.data == 1 && f.operation != "Read") {
    return "socket " + std::to_string(socket) + ": " + f.operation +
           ": the bad-block scheme failed the socket";
  }
  if (f.otp) {
    return s + " at OTP page " + std::to_string(f.address & 0xFFF) + " (OTP area sector " +
           std::to_string(f.address >> 12) + ", address " + Hex(f.address, 5) + ")";
  }
  s += " at block " + std::to_string(f.address >> 12) + ", page " + std::to_string(f.address & 0xFFF) +
       " (address " + Hex(f.address, 5) + ")";
  return s;
}

void PrintSummary(std::FILE* f, const PreparedJob& p, const JobResult& r, const std::string& out_dir) {
  const Job& job = p.job;
  const TestDeviceDescription& d = p.device.desc;
  const PageGeometry& g = p.geometry;
  std::fprintf(f, "Job:      %s (%s)\n", job.name.c_str(), job.source.c_str());
  std::fprintf(
      f, "Device:   %s: %u blocks of %u pages of %u + %u bytes, x%u, at most %u bad blocks\n",
      p.device.is_build ? ("device " + std::to_string(d.m_Parms.dev_num)).c_str() : p.device.name.c_str(),
      d.m_Params.dev_blocks, d.m_Params.pages_per_blk, g.main_bytes, g.spare_bytes,
      static_cast<unsigned>(d.m_Parms.data_width), d.m_Params.blk_bad_max);
  std::fprintf(f, "Board:    %s FPGA (version 0x%04X, revision %u), board kind %s\n", FpgaKindName(job.fpga),
               r.fpga_version, static_cast<unsigned>(r.fpga_revision), BoardKindName(job.board_kind));
  if (job.host.byte_swap != HostSpec{}.byte_swap || job.host.work_space != HostSpec{}.work_space) {
    std::fprintf(f, "Host:     byte swap %d, work space %u bytes\n", static_cast<int>(job.host.byte_swap),
                 job.host.work_space);
  }
  if (job.image.given) {
    const std::string what = job.image.file.empty() ? std::string("pattern ") + PatternName(job.image.pattern)
                                                    : "file " + job.image.file;
    const double blocks = static_cast<double>(r.image_bytes) / static_cast<double>(g.BlockBytes());
    std::string windows =
        job.window_blocks == 0 ? "one window" : "windows of " + std::to_string(job.window_blocks) + " blocks";
    std::fprintf(f, "Image:    %s, %llu bytes (%.4g blocks), %s\n", what.c_str(),
                 static_cast<unsigned long long>(r.image_bytes), blocks, windows.c_str());
  }
  if (!job.settings.empty()) {
    std::fprintf(f, "Settings:");
    for (const auto& [name, v] : job.settings) {
      if (v.is_text) {
        std::fprintf(f, " \"%s\"=\"%s\"", name.c_str(), v.text.c_str());
      } else {
        std::fprintf(f, " \"%s\"=%u", name.c_str(), v.number);
      }
    }
    std::fprintf(f, "\n");
  }

  std::fprintf(f, "\n%-12s %8s %15s", "Operation", "Answer", "Modelled time");
  for (int s = 1; s <= 4; ++s) std::fprintf(f, "  Skt%d ", s);
  std::fprintf(f, "\n");
  for (size_t i = 0; i < r.ops.size(); ++i) {
    const OpOutcome& o = r.ops[i];
    std::fprintf(f, "%-12s %8u %15s", o.name.c_str(), o.code, Seconds(o.time_ns).c_str());
    for (const SocketOutcome& so : r.sockets) {
      std::fprintf(f, "  %-5s", i < so.op_results.size() ? so.op_results[i].c_str() : "-");
    }
    std::fprintf(f, "\n");
  }
  std::fprintf(f, "%-12s %8s %15s\n", "Total", "", Seconds(r.total_time_ns).c_str());

  int dev_w = 16;
  for (const SocketOutcome& so : r.sockets) dev_w = std::max(dev_w, static_cast<int>(so.device.size()));
  std::fprintf(f, "\n%-7s %-*s  %-32s %s\n", "Socket", dev_w, "Device", "Bad blocks", "Result");
  int passed = 0;
  int populated = 0;
  for (const SocketOutcome& so : r.sockets) {
    if (!so.populated) {
      std::fprintf(f, "%-7d %-*s  %-32s %s\n", so.socket, dev_w, "(empty)", "-", "-");
      continue;
    }
    ++populated;
    const bool ok = !so.failed && !r.abort;
    if (ok) ++passed;
    std::fprintf(f, "%-7d %-*s  %-32s %s\n", so.socket, dev_w, so.device.c_str(),
                 BlockList(so.bad_at_start, 6).c_str(), ok ? "PASS" : "FAIL");
  }
  for (const SocketOutcome& so : r.sockets) {
    if (so.populated && !so.otp.empty()) {
      std::fprintf(f, "  socket %d: OTP area: %s\n", so.socket, OtpSummary(so).c_str());
    }
  }
  for (const SocketOutcome& so : r.sockets) {
    for (const SocketFailure& fl : so.failures) {
      std::fprintf(f, "  %s\n", DescribeFailure(so.socket, fl).c_str());
      for (const std::string& line : fl.log) std::fprintf(f, "    event log: %s\n", line.c_str());
    }
  }
  for (const OpOutcome& o : r.ops) {
    if (!o.passed) std::fprintf(f, "  %s answered %u (not a pass)\n", o.name.c_str(), o.code);
  }
  std::fprintf(f, "\n%s: %d of %d sockets passed; output in %s\n", r.AllPassed() ? "PASS" : "FAIL", passed,
               populated, out_dir.c_str());
}

// ---- Files ----

void WriteOutputs(const PreparedJob& p, const JobResult& r, const OutputOptions& o, OutputDir& out) {
  const Job& job = p.job;
  const TestDeviceDescription& d = p.device.desc;
  const PageGeometry& g = p.geometry;

  Json report;
  report["tool"] = "nandprog " + o.version;
  report["job"] = {{"name", job.name}, {"file", job.source}, {"output", out.Dir()}};
  report["result"] = r.AllPassed() ? "PASS" : "FAIL";
  report["exit_code"] = r.AllPassed() ? 0 : 1;
  report["device"] = {{"name", p.device.name},
                      {"device_number", d.m_Parms.dev_num},
                      {"id", {Hex(d.m_Parms.id1, 4), Hex(d.m_Parms.id2, 4)}},
                      {"width", d.m_Parms.data_width},
                      {"blocks", d.m_Params.dev_blocks},
                      {"pages_per_block", d.m_Params.pages_per_blk},
                      {"main_bytes", g.main_bytes},
                      {"spare_bytes", g.spare_bytes},
                      {"max_bad_blocks", d.m_Params.blk_bad_max}};
  Json areas = Json::array();
  for (uint32_t i = 0; d.m_bHasOtp && i < d.m_Otp.area_count && i < NAND_OTP_Info::kMaxAreas; ++i) {
    const NAND_OTP_Area& a = d.m_Otp.area[i];
    areas.push_back(
        {{"sector", a.sector}, {"first_page", a.word[0]}, {"pages", a.word[1]}, {"image_offset", a.word[2]}});
  }
  if (p.device.geometry) report["device"]["geometry"] = GeometryJson(*p.device.geometry);
  const sim::SimNandConfig cycles = sim::SimProgrammer::DeviceConfigFor(d);
  report["device"]["address_cycles"] = {{"column", cycles.m_ColumnCycles}, {"row", cycles.m_RowCycles}};
  report["device"]["image_blocks"] = d.m_Params.img_blocks;
  report["device"]["otp_areas"] = areas;
  report["board"] = {{"fpga", FpgaKindName(job.fpga)},
                     {"fpga_version", Hex(r.fpga_version, 4)},
                     {"fpga_revision", r.fpga_revision},
                     {"kind", BoardKindName(job.board_kind)}};
  report["host"] = {
      {"byte_swap", job.host.byte_swap},
      {"work_space", job.host.work_space},
      {"module_queries", {{"byte_swap", r.byte_swap_queries}, {"work_space", r.work_space_queries}}}};
  Json image = Json::object();
  if (job.image.given) {
    if (job.image.file.empty()) {
      image["pattern"] = PatternName(job.image.pattern);
      image["seed"] = job.image.seed;
    } else {
      image["file"] = job.image.file;
    }
    image["bytes"] = r.image_bytes;
    image["blocks"] = static_cast<double>(r.image_bytes) / static_cast<double>(g.BlockBytes());
  }
  image["window_blocks"] = job.window_blocks;
  image["page_mode"] = job.page_mode;
  report["image"] = image;
  Json settings = Json::object();
  for (const auto& [name, v] : job.settings) settings[name] = SettingJson(v);
  report["settings"] = settings;

  Json ops = Json::array();
  for (size_t i = 0; i < r.ops.size(); ++i) {
    const OpOutcome& op = r.ops[i];
    Json e = {{"name", op.name},     {"answer", op.code},
              {"passed", op.passed}, {"modelled_time_ns", op.time_ns},
              {"calls", op.calls},   {"host_cpu_s", op.cpu_seconds}};
    Json sk = Json::object();
    for (const SocketOutcome& so : r.sockets) {
      sk[std::to_string(so.socket)] = i < so.op_results.size() ? so.op_results[i] : "-";
    }
    e["sockets"] = sk;
    if (!op.read_sockets.empty()) e["read_sockets"] = op.read_sockets;
    ops.push_back(e);
  }
  report["operations"] = ops;
  report["modelled_time_ns"] = r.total_time_ns;

  Json sockets = Json::array();
  for (const SocketOutcome& so : r.sockets) {
    Json e = {{"socket", so.socket}, {"populated", so.populated}};
    if (so.populated) {
      e["device"] = so.device;
      e["result"] = so.failed || r.abort ? "FAIL" : "PASS";
      e["factory_bad_blocks"] = so.factory_bad;
      e["bad_blocks_at_start"] = so.bad_at_start;
      e["marked_bad_blocks"] = so.marked_bad;
      Json fails = Json::array();
      for (const SocketFailure& fl : so.failures) {
        fails.push_back({{"operation", fl.operation},
                         {"reported_op", fl.dev_op},
                         {"reported_as", DevOpName(fl.dev_op)},
                         {"address", Hex(fl.address, 5)},
                         {"block", fl.address >> 12},
                         {"page", fl.address & 0xFFF},
                         {"otp", fl.otp},
                         {"data", Hex(fl.data, 4)},
                         {"text", DescribeFailure(so.socket, fl)},
                         {"event_log", fl.log}});
      }
      e["failures"] = fails;
      if (!job.sockets[so.socket - 1].load.empty()) e["loaded_from"] = job.sockets[so.socket - 1].load;
      if (job.dumps && r.programmer && r.programmer->Device(so.socket)) {
        e["dump"] = "socket" + std::to_string(so.socket) + ".bin";
      }
      if (so.read_data) e["read"] = "socket" + std::to_string(so.socket) + ".read.bin";
      if (!so.otp.empty()) {
        Json pages = Json::array();
        for (const OtpPageState& pg : so.otp) {
          pages.push_back({{"page", pg.page},
                           {"programs", pg.programs},
                           {"in_image", pg.in_image},
                           {"matches_image", pg.matches_image}});
        }
        Json otp = {{"summary", OtpSummary(so)}, {"locked", so.otp_locked}, {"pages", pages}};
        if (job.dumps) otp["dump"] = "socket" + std::to_string(so.socket) + ".otp.bin";
        e["otp"] = otp;
      }
    }
    sockets.push_back(e);
  }
  report["sockets"] = sockets;
  report["unused_settings"] = r.unused_settings;
  report["event_log_lines"] = r.event_log.size();
  report["teardown_problems"] = r.teardown_problems;

  WriteText(out.Stage("report.json"), report.dump(2) + "\n");

  std::string log;
  for (const std::string& line : r.event_log) {
    log += line;
    if (line.empty() || line.back() != '\n') log += '\n';
  }
  WriteText(out.Stage("eventlog.txt"), log);
  if (o.debug) WriteText(out.Stage("debug.txt"), r.debug_text);

  for (const SocketOutcome& so : r.sockets) {
    if (!so.populated) continue;
    const std::string n = std::to_string(so.socket);
    if (job.dumps && r.programmer) {
      if (const sim::SimNand* nand = r.programmer->Device(so.socket)) {
        const std::string path = out.Stage("socket" + n + ".bin");
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        nand->WriteDump(f);
        f.close();
        if (!f) throw JobError(path + ": cannot write: " + std::strerror(errno));
      }
      // The device dump holds the main array only; the OTP area has its own file.
      if (!so.otp.empty()) {
        std::vector<uint8_t> otp;
        for (const OtpPageState& pg : so.otp) otp.insert(otp.end(), pg.bytes.begin(), pg.bytes.end());
        WriteBytes(out.Stage("socket" + n + ".otp.bin"), otp);
      }
    }
    if (so.read_data) WriteBytes(out.Stage("socket" + n + ".read.bin"), *so.read_data);
  }
}

}  // namespace nandprog
