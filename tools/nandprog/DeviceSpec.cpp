/*
 * Turns a device geometry and the host settings, given on the command line or in TOML tables, into
 * checked values. ParseDeviceOption and ReadDeviceTable both fill a DeviceGeometry through
 * SetField, make sure the required keys were given, and pass it to CheckGeometry before returning
 * it. A problem carries the job file's key of the field; each reader adds its own context, the
 * option text or the file position, and throws a JobError. CheckPageRam stands apart because it
 * needs the board's FPGA as well as the built description. A geometry filled in any other way must
 * pass CheckGeometry before Description is called.
 */
#include "tools/nandprog/DeviceSpec.h"

#include <climits>
#include <sstream>
#include <vector>

#include "hwapi/NANDAPI.h"
#include "tools/nandprog/DeviceSpecToml.h"
#include "tools/nandprog/Job.h"

namespace nandprog {

namespace {

// What the algorithm's addressing holds: two column cycles, at most three row cycles, failure
// addresses of block << 12 | page in 32 bits, word addresses of the device records in 32 bits.
constexpr uint64_t kMaxPageWords = uint64_t{1} << 16;
// The page takes the low 12 bits of a failure address and leaves 20 for the block, so this limit
// and the next can only change together with that layout.
constexpr uint32_t kMaxPages = 1u << 12;
constexpr uint32_t kMaxBlocks = 1u << 20;
constexpr uint64_t kMaxDeviceWords = uint64_t{1} << 32;
constexpr uint32_t kMaxDies = 16;  // the die-count bits of the device record

// Where the algorithm looks for the factory mark by default: spare byte 5 on x8, spare word 0 on
// x16 (the description's explicit mark position, offset 0, on this build's device).
uint32_t MarkSpareWord(const TestDeviceDescription& d) {
  // Bit 15 flags an explicit position and the low 15 bits hold it: 0x8002 means spare word 2.
  // Without the flag the default for the width applies.
  constexpr uint32_t kExplicit = 0x8000;
  if ((d.m_Parms.mark_pos & kExplicit) != 0) return d.m_Parms.mark_pos & 0x7FFF;
  return d.m_Parms.data_width == 8 ? 5 : 0;
}

std::string Num(uint64_t v) {
  // Thousands separated, as the messages of the job checks write big numbers.
  std::string s = std::to_string(v);
  // Inserting from the right keeps the positions still to come valid: 1234567 becomes 1234,567 and
  // then 1,234,567. The index is signed so that numbers of up to three digits start at zero or
  // below and skip the loop.
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

// The names of a field: the job file's key, and the command line's.
struct FieldName {
  const char* key;
  const char* option;
};
// KnownKeys and OptionName read this table, but SetField compares against its own strings, so a
// new field has to be added in both places. Only the main and spare sizes differ between the two
// names.
constexpr FieldName kFields[] = {
    {"blocks", "blocks"}, {"pages", "pages"},           {"main_bytes", "main"}, {"spare_bytes", "spare"},
    {"width", "width"},   {"max_bad", "max_bad"},       {"dies", "dies"},       {"id1", "id1"},
    {"id2", "id2"},       {"row_cycles", "row_cycles"},
};

std::string OptionName(const std::string& key) {
  for (const FieldName& f : kFields) {
    if (key == f.key) return f.option;
  }
  return key;
}

// Stores a field's value; false for an unknown key.
bool SetField(DeviceGeometry& g, const std::string& key, uint64_t v) {
  // Both readers give 0xFFFFFFFF as the limit when they read the number, so this narrowing drops
  // nothing. Storing into an optional field marks it as set even when the value is 0.
  const auto v32 = static_cast<uint32_t>(v);
  if (key == "blocks") {
    g.blocks = v32;
  } else if (key == "pages") {
    g.pages = v32;
  } else if (key == "main_bytes") {
    g.main_bytes = v32;
  } else if (key == "spare_bytes") {
    g.spare_bytes = v32;
  } else if (key == "width") {
    g.width = v32;
  } else if (key == "max_bad") {
    g.max_bad = v32;
  } else if (key == "dies") {
    g.dies = v32;
  } else if (key == "id1") {
    g.id1 = v32;
  } else if (key == "id2") {
    g.id2 = v32;
  } else if (key == "row_cycles") {
    g.row_cycles = v32;
  } else {
    return false;
  }
  return true;
}

// The fields every geometry names.
constexpr const char* kRequired[] = {"blocks", "pages", "main_bytes", "spare_bytes", "width"};

std::string KnownKeys(bool option) {
  std::string list;
  for (const FieldName& f : kFields)
    list += std::string(list.empty() ? "" : ", ") + (option ? f.option : f.key);
  return list;
}

}  // namespace

// An explicit 0 is kept; only an absent value takes the default. 2,048 blocks give 256, while 5
// blocks divide to 0 and are raised to 1.
uint32_t DeviceGeometry::MaxBad() const {
  return max_bad.value_or(blocks / 8 > 0 ? blocks / 8 : 1);
}

// Writes max_bad even when it was left to the default, so the text states the limit in force. The
// keys match those ParseDeviceOption accepts, with the short names for main and spare.
std::string DeviceGeometry::CommandLineForm() const {
  std::string s = "blocks=" + std::to_string(blocks) + ",pages=" + std::to_string(pages) +
                  ",main=" + std::to_string(main_bytes) + ",spare=" + std::to_string(spare_bytes) +
                  ",width=" + std::to_string(width) + ",max_bad=" + std::to_string(MaxBad());
  if (dies != 1) s += ",dies=" + std::to_string(dies);
  if (id1) s += ",id1=" + Hex(*id1);
  if (id2) s += ",id2=" + Hex(*id2);
  if (row_cycles) s += ",row_cycles=" + std::to_string(*row_cycles);
  return s;
}

TestDeviceDescription DeviceGeometry::Description() const {
  TestDeviceDescription::SmallOptions o;
  // Bytes per bus word, 1 or 2 for a checked width. An unchecked width below 8 would make this 0
  // and the divisions below undefined.
  const uint32_t bpw = width / 8;
  o.blocks = blocks;
  o.pages = pages;
  o.mainWords = main_bytes / bpw;
  o.spareWords = spare_bytes / bpw;
  o.width = static_cast<uint8_t>(width);
  o.maxBad = MaxBad();
  o.dies = dies;
  // Unset IDs and row cycles leave the values SmallOptions starts with. The narrowing to 16 bits
  // relies on the range test in CheckGeometry.
  if (id1) o.id1 = static_cast<uint16_t>(*id1);
  if (id2) o.id2 = static_cast<uint16_t>(*id2);
  if (row_cycles) o.aleStyle = *row_cycles == 2 ? 2 : 3;
  return TestDeviceDescription::Small(o);
}

// Returns the first problem found, and the order matters: the width is settled before anything is
// divided by the bytes per word, the zero sizes and the page and block limits come before the
// products, and the die count comes before the division by it.
std::optional<GeometryProblem> CheckGeometry(const DeviceGeometry& g) {
  auto problem = [](const char* field, std::string text) {
    return std::optional<GeometryProblem>(GeometryProblem{field, std::move(text)});
  };
  if (g.width != 8 && g.width != 16) return problem("width", "the data width is 8 or 16 bits");
  const uint32_t bpw = g.width / 8;
  if (g.blocks == 0) return problem("blocks", "a device has at least one block");
  if (g.pages == 0) return problem("pages", "a block has at least one page");
  if (g.main_bytes == 0) return problem("main_bytes", "a page has a main area");
  if (g.spare_bytes == 0)
    return problem("spare_bytes", "a page has a spare area (it holds the bad-block marks)");
  for (const auto& [field, bytes] :
       {std::pair<const char*, uint32_t>{"main_bytes", g.main_bytes}, {"spare_bytes", g.spare_bytes}}) {
    // Evenness is required on x8 as well, although a word there is a single byte.
    if (bytes % 2 != 0) {
      return problem(field, g.width == 16 ? Num(bytes) + " bytes are not a whole number of 16-bit words"
                                          : Num(bytes) +
                                                " bytes is odd (page areas are a whole number of "
                                                "16-bit bus words)");
    }
  }
  if (g.pages > kMaxPages) {
    return problem("pages",
                   Num(g.pages) + " pages a block: the failure addresses hold at most " + Num(kMaxPages));
  }
  if (g.blocks > kMaxBlocks) {
    return problem("blocks", Num(g.blocks) + " blocks: the failure addresses hold at most " +
                                 Num(kMaxBlocks) + " blocks");
  }
  const uint64_t page_words = (uint64_t{g.main_bytes} + g.spare_bytes) / bpw;
  if (page_words > kMaxPageWords) {
    return problem("main_bytes",
                   "a page of " + Num(page_words) + " words does not fit the two column address cycles");
  }
  // The limits already passed bound this product by 2^16 * 2^12 * 2^20 = 2^48, so it cannot
  // overflow 64 bits. For 2,048 blocks of 64 pages of 2,112 bytes on x8 it is 276,824,064 words.
  const uint64_t device_words = page_words * g.pages * g.blocks;
  if (device_words > kMaxDeviceWords) {
    return problem("blocks", Num(g.blocks) + " blocks of " + Num(uint64_t{g.pages} * page_words) +
                                 " words do not fit the 32-bit word addresses of the device records");
  }
  // At most one die a block keeps blocks / dies at 1 or more, and refusing 0 here protects the
  // division below.
  if (g.dies == 0 || g.dies > kMaxDies || g.dies > g.blocks) {
    return problem("dies", std::to_string(g.dies) + " dies: 1 to " + std::to_string(kMaxDies) +
                               ", and at most one a block");
  }
  if (g.row_cycles && *g.row_cycles != 2 && *g.row_cycles != 3) {
    return problem("row_cycles", "the algorithm sends 2 or 3 row address cycles");
  }
  // The largest die is the last one, which takes the blocks the others leave.
  const uint64_t die_rows = uint64_t{g.blocks - (g.dies - 1) * (g.blocks / g.dies)} * g.pages;
  // With 2,050 blocks on 4 dies, three dies have 512 blocks and the last has 514, so the last one
  // decides. When not given, the cycle count follows from its rows: 1,024 blocks of 64 pages are
  // exactly 65,536 rows and fit 2 cycles, while 2,048 blocks need 3.
  const uint32_t cycles = g.row_cycles.value_or(die_rows > (uint64_t{1} << 16) ? 3 : 2);
  // Each cycle carries 8 address bits, so 2 cycles reach 65,536 pages and 3 reach 16,777,216. This
  // also catches a given row_cycles of 2 that is too small for the die.
  if (die_rows > (uint64_t{1} << (8 * cycles))) {
    return problem("blocks", Num(g.blocks) + " blocks of " + Num(g.pages) + " pages" +
                                 (g.dies > 1 ? " (" + Num(die_rows) + " pages a die)" : std::string()) +
                                 " do not fit " + std::to_string(cycles) + " row address cycles (" +
                                 Num(uint64_t{1} << (8 * cycles)) + " pages)");
  }
  // Only an explicit max_bad can fail here, since the default never exceeds a block count of at
  // least one.
  if (g.MaxBad() > g.blocks) {
    return problem("max_bad",
                   Num(g.MaxBad()) + " bad blocks allowed on a device of " + Num(g.blocks) + " blocks");
  }
  for (const auto& [field, id] :
       {std::pair<const char*, std::optional<uint32_t>>{"id1", g.id1}, {"id2", g.id2}}) {
    if (id && *id > 0xFFFF) return problem(field, "an ID word has 16 bits");
  }
  // Each die answers its own word, so the last one must still fit 16 bits: 0xFFFE works with 2
  // dies but not with 3. An unset id2 is not tested here.
  if (g.id2 && *g.id2 + g.dies - 1 > 0xFFFF)
    return problem("id2", "the dies' ID words (id2 + die) pass 0xFFFF");
  // The factory mark's place must lie in the spare area.
  const TestDeviceDescription d = g.Description();
  // The position comes from the built description, not from the geometry, so both share one unit,
  // the bus word. With the default x8 mark at byte 5, a spare area of 4 bytes is refused and one
  // of 6 is accepted.
  const uint32_t mark = MarkSpareWord(d);
  if (mark >= d.m_Params.spare_words) {
    return problem("spare_bytes", "the spare area has no room for the factory mark (spare " +
                                      std::string(g.width == 8 ? "byte " : "word ") + std::to_string(mark) +
                                      ")");
  }
  return std::nullopt;
}

// The page RAM of an FPGA, as the hardware layer sizes it; 0: the FPGA has none (plain bus
// cycles only).
uint32_t PageRamBytes(sim::FPGA_KIND_E fpga) {
  // The board's configuration supplies the revision that decides the state machine's RAM size:
  // 8,192 bytes above revision 3, otherwise 4,096.
  const sim::SimBoardConfig board = sim::SimProgrammer::BoardConfig(fpga);
  switch (fpga) {
    case sim::FPGA_KIND_E::STANDARD:
      return 0;
    case sim::FPGA_KIND_E::STATE_MACHINE:
      return board.m_FpgaRevision > 3 ? 0x2000u : 0x1000u;
    case sim::FPGA_KIND_E::STREAMING:
      return NANDHardwareAPI::HS_WINDOW_BYTES / 2;
  }
  return 0;
}

std::optional<GeometryProblem> CheckPageRam(const TestDeviceDescription& d, sim::FPGA_KIND_E fpga) {
  const uint32_t ram = PageRamBytes(fpga);
  const uint64_t page =
      (uint64_t{d.m_Params.main_words} + d.m_Params.spare_words) * (d.m_Parms.data_width / 8u);
  // A size of 0 means no page RAM is involved, so it sets no limit here rather than refusing every
  // page.
  if (ram == 0 || page <= ram) return std::nullopt;
  // Collects the FPGA kinds that would carry this page, for the message. The list is never empty,
  // because the standard kind has no page RAM and so qualifies for every page. For example, 4,320
  // bytes do not fit a 4,096-byte RAM.
  std::string fits;
  for (sim::FPGA_KIND_E k :
       {sim::FPGA_KIND_E::STANDARD, sim::FPGA_KIND_E::STATE_MACHINE, sim::FPGA_KIND_E::STREAMING}) {
    const uint32_t r = PageRamBytes(k);
    if (r == 0 || page <= r) fits += std::string(fits.empty() ? "" : " or ") + FpgaKindName(k);
  }
  return GeometryProblem{"main_bytes", "a page of " + Num(page) + " bytes (main + spare) does not fit the " +
                                           Num(ram) + "-byte page RAM of the " + FpgaKindName(fpga) +
                                           " FPGA (board.fpga or --fpga " + fits + " carries it)"};
}

// ---- The command line ----

bool IsGeometryOption(const std::string& arg) {
  // The equals sign alone decides, so a device name containing one would be parsed as a geometry.
  return arg.find('=') != std::string::npos;
}

DeviceGeometry ParseDeviceOption(const std::string& arg) {
  const std::string where = "--device '" + arg + "'";
  DeviceGeometry g;
  std::vector<std::string> seen;
  std::string rest = arg;
  size_t at = 0;
  // Running while at equals the size lets an empty argument or a trailing comma yield one empty
  // part, which is then refused as not key=value. After the last part, at is set past the size to
  // end the loop.
  while (at <= rest.size()) {
    const size_t comma = rest.find(',', at);
    const std::string part = rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    at = comma == std::string::npos ? rest.size() + 1 : comma + 1;
    const size_t eq = part.find('=');
    if (eq == std::string::npos)
      throw JobError(where + ": '" + part + "' is not key=value (keys: " + KnownKeys(true) + ")");
    std::string key = part.substr(0, eq);
    const std::string value = part.substr(eq + 1);
    // The short names are mapped before the duplicate test, so main and main_bytes in one argument
    // count as the same key given twice.
    if (key == "main") key = "main_bytes";
    if (key == "spare") key = "spare_bytes";
    // A scratch geometry tests whether the key is known, so an unknown key is reported before its
    // value is parsed and g is not touched.
    DeviceGeometry probe;
    if (!SetField(probe, key, 0))
      throw JobError(where + ": unknown key '" + part.substr(0, eq) + "' (" + KnownKeys(true) + ")");
    for (const std::string& s : seen) {
      if (s == key) throw JobError(where + ": " + OptionName(key) + " is given twice");
    }
    seen.push_back(key);
    auto v = ParseNumber(value, 0xFFFFFFFFu);
    if (!v) throw JobError(where + ": " + OptionName(key) + "='" + value + "' is not a number");
    SetField(g, key, *v);
  }
  // Tests which keys were given, not their values: blocks=0 passes here and gets its own message
  // from CheckGeometry.
  for (const char* key : kRequired) {
    bool given = false;
    for (const std::string& s : seen) given = given || s == key;
    if (!given) throw JobError(where + ": " + OptionName(key) + " is missing");
  }
  // The problem names the job-file key, so it is turned back into the option's name: main_bytes is
  // reported as main.
  if (auto p = CheckGeometry(g)) throw JobError(where + ": " + OptionName(p->field) + ": " + p->text);
  return g;
}

int32_t ParseByteSwapOption(const std::string& arg) {
  // The upper limit is that of the signed result, so the cast below keeps the value.
  auto v = ParseNumber(arg, INT32_MAX);
  if (!v) throw JobError("--byte-swap '" + arg + "': not a number (0 to " + std::to_string(INT32_MAX) + ")");
  return static_cast<int32_t>(*v);
}

uint32_t ParseWorkSpaceOption(const std::string& arg) {
  auto v = ParseSize(arg);
  if (!v || *v > kMaxWorkSpaceBytes)
    throw JobError("--work-space '" + arg + "': not a size of 0 to 1 GiB (bytes, or with KiB, MiB)");
  return static_cast<uint32_t>(*v);
}

// ---- The job file ----

namespace {

[[noreturn]] void Fail(const std::string& file, const toml::source_region& at, const std::string& what) {
  std::ostringstream s;
  s << file;
  if (at.begin.line != 0) s << ':' << at.begin.line << ':' << at.begin.column;
  s << ": " << what;
  throw JobError(s.str());
}

uint64_t Integer(const std::string& file, const toml::node& node, const std::string& key, uint64_t max) {
  // The type test comes first because the value is dereferenced on the next line. A quoted "2048"
  // is refused, not converted.
  if (!node.is_integer()) Fail(file, node.source(), "'" + key + "' must be an integer");
  const int64_t v = *node.value<int64_t>();
  if (v < 0 || static_cast<uint64_t>(v) > max) {
    Fail(file, node.source(),
         "'" + key + "' = " + std::to_string(v) + " is out of range (0.." + std::to_string(max) + ")");
  }
  return static_cast<uint64_t>(v);
}

}  // namespace

// TOML does not allow a key twice in one table, so there is no duplicate test as in
// ParseDeviceOption. Integer runs before SetField sees the key, so the type and range of a value
// are judged first.
DeviceGeometry ReadDeviceTable(const toml::table& t, const std::string& file) {
  DeviceGeometry g;
  for (auto&& [key, node] : t) {
    const std::string k(key.str());
    if (!SetField(g, k, Integer(file, node, "device." + k, 0xFFFFFFFFu))) {
      Fail(file, key.source(), "unknown key '" + k + "' in the device (known: " + KnownKeys(false) + ")");
    }
  }
  for (const char* key : kRequired) {
    if (!t.contains(key)) Fail(file, t.source(), "the device has no '" + std::string(key) + "'");
  }
  if (auto p = CheckGeometry(g)) {
    // Points the message at the offending value and quotes it; if the table does not hold that
    // key, the position of the table is used.
    const toml::node* n = t.get(p->field);
    const toml::source_region at = n != nullptr ? n->source() : t.source();
    std::string value;
    if (n != nullptr && n->is_integer()) value = " = " + std::to_string(*n->value<int64_t>());
    Fail(file, at, "device." + p->field + value + ": " + p->text);
  }
  return g;
}

// Keys that are absent keep the defaults of HostSpec, and an empty table is accepted.
HostSpec ReadHostTable(const toml::table& t, const std::string& file) {
  HostSpec h;
  for (auto&& [key, node] : t) {
    const std::string k(key.str());
    if (k == "byte_swap") {
      h.byte_swap = static_cast<int32_t>(Integer(file, node, "host.byte_swap", INT32_MAX));
    } else if (k == "work_space") {
      // A string may carry a unit, so "128 KiB" gives 131,072; a plain integer is a count of
      // bytes. Both forms have the same inclusive limit of 1 GiB.
      if (node.is_string()) {
        auto v = ParseSize(std::string(*node.value<std::string_view>()));
        if (!v || *v > kMaxWorkSpaceBytes)
          Fail(file, node.source(),
               "'host.work_space' is not a size of 0 to 1 GiB (bytes, or with KiB, MiB)");
        h.work_space = static_cast<uint32_t>(*v);
      } else {
        h.work_space = static_cast<uint32_t>(Integer(file, node, "host.work_space", kMaxWorkSpaceBytes));
      }
    } else {
      Fail(file, key.source(), "unknown key '" + k + "' in [host] (known: byte_swap, work_space)");
    }
  }
  return h;
}

}  // namespace nandprog
