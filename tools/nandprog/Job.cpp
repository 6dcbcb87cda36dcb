/*
 * Turns a TOML job file and the texts of the --set and --socket options into checked job data.
 * LoadJobFile() lets a JobReader walk the tables, and the first wrong key, type or range ends the
 * read with a JobError that names the file and, where known, the position. ApplySocketOption()
 * then changes the same Job in place. ChooseDevice() supplies the device description, and
 * ResolveJob() holds the job's block, page and word numbers against it, which reading alone cannot
 * do. ResolveJob() belongs after the last change to the sockets, since later changes would miss
 * its checks.
 */
#include "tools/nandprog/Job.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "tools/nandprog/DeviceSpecToml.h"
#include "tools/nandprog/Files.h"

namespace nandprog {

namespace {

namespace fs = std::filesystem;

// A job file is a few KiB of TOML; anything near this is not one.
constexpr uint64_t kMaxJobFileBytes = uint64_t{16} << 20;

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 0x7F.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The article is part of the name, so that WrongType() can append it directly: "'name' must be a
// string, not an array".
const char* TypeName(toml::node_type t) {
  switch (t) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a floating-point number";
    case toml::node_type::boolean:
      return "a boolean";
    case toml::node_type::date:
      return "a date";
    case toml::node_type::time:
      return "a time";
    case toml::node_type::date_time:
      return "a date-time";
    default:
      return "nothing";
  }
}

// Reads one job file: every message names the file and the place in it.
class JobReader {
 public:
  explicit JobReader(std::string file) : m_file(std::move(file)) {}

  [[noreturn]] void Fail(const toml::source_region& at, const std::string& what) const {
    std::ostringstream s;
    s << m_file;
    if (at.begin.line != 0) s << ':' << at.begin.line << ':' << at.begin.column;
    s << ": " << what;
    throw JobError(s.str());
  }

  // Refuses keys of `table` that are not in `known`.
  void OnlyKeys(const toml::table& table, const std::string& where,
                std::initializer_list<const char*> known) {
    // Stops at the first unknown key. Without this, a misspelt optional key would go unnoticed and
    // its default would stay in force.
    for (auto&& [key, node] : table) {
      bool ok = false;
      for (const char* k : known) ok = ok || key.str() == k;
      if (!ok) {
        std::string list;
        for (const char* k : known) list += std::string(list.empty() ? "" : ", ") + k;
        Fail(key.source(),
             "unknown key '" + std::string(key.str()) + "' in " + where + " (known: " + list + ")");
      }
    }
  }

  // Gives null for a missing key, which is how the readers below tell an optional key that was
  // left out from one that was given.
  const toml::node* Get(const toml::table& table, const char* key) { return table.get(key); }

  // Does not return, because Fail() throws. The typed readers below rely on that: they dereference
  // the optional from value() straight after the type test.
  void WrongType(const toml::node& node, const std::string& key, const char* want) {
    Fail(node.source(), "'" + key + "' must be " + want + ", not " + TypeName(node.type()));
  }

  std::string String(const toml::node& node, const std::string& key) {
    if (!node.is_string()) WrongType(node, key, "a string");
    return std::string(*node.value<std::string_view>());
  }
  bool Bool(const toml::node& node, const std::string& key) {
    if (!node.is_boolean()) WrongType(node, key, "true or false");
    return *node.value<bool>();
  }
  // TOML integers are signed 64-bit, so a negative value is refused before the cast could turn it
  // into a huge one. With max 0xFFFF, 70000 is reported as out of range (0..65535).
  uint64_t Integer(const toml::node& node, const std::string& key, uint64_t max) {
    if (!node.is_integer()) WrongType(node, key, "an integer");
    const int64_t v = *node.value<int64_t>();
    if (v < 0 || static_cast<uint64_t>(v) > max) {
      Fail(node.source(),
           "'" + key + "' = " + std::to_string(v) + " is out of range (0.." + std::to_string(max) + ")");
    }
    return static_cast<uint64_t>(v);
  }
  uint32_t U32(const toml::node& node, const std::string& key) {
    return static_cast<uint32_t>(Integer(node, key, 0xFFFFFFFFu));
  }
  const toml::table& Table(const toml::node& node, const std::string& key) {
    if (!node.is_table()) WrongType(node, key, "a table");
    return *node.as_table();
  }
  const toml::array& Array(const toml::node& node, const std::string& key) {
    if (!node.is_array()) WrongType(node, key, "an array");
    return *node.as_array();
  }
  // Each entry goes through U32() with its own node, so an error points at the entry and not at
  // the array. An empty array gives an empty list; callers that need an entry test for it.
  std::vector<uint32_t> U32List(const toml::node& node, const std::string& key) {
    std::vector<uint32_t> out;
    for (const toml::node& e : Array(node, key)) out.push_back(U32(e, key + " entry"));
    return out;
  }
  // A relative path counts from the job file's folder, not from the working directory: with base
  // "jobs", "../img/a.bin" becomes "img/a.bin". The ".." is resolved on the text alone, without
  // looking at the disk.
  std::string Path(const toml::node& node, const std::string& key, const std::string& base) {
    const std::string p = String(node, key);
    if (p.empty()) Fail(node.source(), "'" + key + "' is empty");
    return fs::path(p).is_absolute() ? p : (fs::path(base) / p).lexically_normal().string();
  }

  // Allows two forms: a file without any size, or a synthetic image with either a size or a number
  // of blocks. The checks on the combination come last, once all keys have been read.
  void ReadImage(const toml::table& t, Job& job) {
    OnlyKeys(t, "[image]", {"file", "pattern", "size", "blocks", "seed"});
    ImageSpec& img = job.image;
    img.given = true;
    if (auto* n = Get(t, "file")) img.file = Path(*n, "image.file", job.base_dir);
    if (auto* n = Get(t, "pattern")) {
      // Works only because 'file' is read before 'pattern'.
      if (!img.file.empty()) Fail(n->source(), "[image] names both a file and a pattern");
      const std::string p = Lower(String(*n, "image.pattern"));
      if (p == "counter") {
        img.pattern = PATTERN_E::COUNTER;
      } else if (p == "random") {
        img.pattern = PATTERN_E::RANDOM;
      } else if (p == "zeros") {
        img.pattern = PATTERN_E::ZEROS;
      } else if (p == "ones") {
        img.pattern = PATTERN_E::ONES;
      } else {
        Fail(n->source(), "unknown image pattern '" + p + "' (counter, random, zeros, ones)");
      }
    }
    if (auto* n = Get(t, "size")) {
      // A string may carry a unit ("2 MiB"), while a plain integer is a number of bytes. Both are
      // limited to the largest signed 64-bit value.
      if (n->is_string()) {
        auto v = ParseSize(String(*n, "image.size"));
        if (!v) Fail(n->source(), "'image.size' is not a size (bytes, or a number with KiB, MiB or GiB)");
        img.bytes = *v;
      } else {
        img.bytes = Integer(*n, "image.size", UINT64_MAX >> 1);
      }
    }
    if (auto* n = Get(t, "blocks")) img.blocks = U32(*n, "image.blocks");
    if (auto* n = Get(t, "seed")) img.seed = U32(*n, "image.seed");
    // Zero stands for "not given", so a written size = 0 without blocks is refused like a missing
    // size.
    const bool sized = img.bytes != 0 || img.blocks != 0;
    if (img.file.empty() && !sized)
      Fail(t.source(), "[image] needs a file, or a pattern with a size or blocks");
    if (!img.file.empty() && sized) Fail(t.source(), "[image] gives a size for a file image");
    if (img.bytes != 0 && img.blocks != 0) Fail(t.source(), "[image] gives both a size and blocks");
  }

  // A key that is left out keeps the value Job starts with.
  void ReadBoard(const toml::table& t, Job& job) {
    OnlyKeys(t, "[board]", {"fpga", "kind"});
    if (auto* n = Get(t, "fpga")) {
      auto k = ParseFpgaKind(String(*n, "board.fpga"));
      if (!k) Fail(n->source(), "unknown FPGA kind (standard, state_machine, streaming)");
      job.fpga = *k;
    }
    if (auto* n = Get(t, "kind")) {
      const std::string k = Lower(String(*n, "board.kind"));
      if (k == "cs3") {
        job.board_kind = sim::BOARD_KIND_E::FPGA_CS3;
      } else if (k == "cs0") {
        job.board_kind = sim::BOARD_KIND_E::FPGA_CS0;
      } else if (k == "unknown") {
        job.board_kind = sim::BOARD_KIND_E::UNKNOWN;
      } else {
        Fail(n->source(), "unknown board kind (cs3, cs0, unknown)");
      }
    }
  }

  // The setting names are free here, unlike the keys of the other tables, so a misspelt name is
  // not noticed at this point. Only the value's type and range are checked.
  void ReadSettings(const toml::table& t, Job& job) {
    for (auto&& [key, node] : t) {
      const std::string name(key.str());
      SettingValue v;
      if (node.is_string()) {
        v.is_text = true;
        v.text = std::string(*node.value<std::string_view>());
      } else if (node.is_integer()) {
        const int64_t n = *node.value<int64_t>();
        // Checked before the cast, which would otherwise turn 4294967296 into 0.
        if (n < 0 || n > 0xFFFFFFFFll) {
          Fail(node.source(), "setting \"" + name + "\" = " + std::to_string(n) + " does not fit in 32 bits");
        }
        v.number = static_cast<uint32_t>(n);
      } else {
        Fail(node.source(),
             "setting \"" + name + "\" must be an integer or a string, not " + TypeName(node.type()));
      }
      job.settings[name] = v;
    }
  }

  // Reads the kind first, because the keys a fault may have depend on it; each branch then refuses
  // the keys of other kinds. Faults that name a block are appended, so a socket can have several
  // of them, while a second wrong_id entry replaces the first.
  void ReadFault(const toml::table& t, SocketSpec& s, const std::string& where) {
    auto* kind_n = Get(t, "kind");
    if (kind_n == nullptr) Fail(t.source(), where + " has no 'kind'");
    const std::string kind = Lower(String(*kind_n, "kind"));
    // Fetches a key this kind cannot do without; the message names both the kind and the key.
    auto need = [&](const char* key) -> const toml::node& {
      auto* n = Get(t, key);
      if (n == nullptr) Fail(t.source(), where + " (" + kind + ") needs '" + key + "'");
      return *n;
    };
    auto opt = [&](const char* key, uint32_t dflt) {
      auto* n = Get(t, key);
      return n ? U32(*n, key) : dflt;
    };
    if (kind == "program_fail") {
      OnlyKeys(t, where, {"kind", "block", "page", "times"});
      // Without 'page' the fault gets kSimAnyPage, a marker and not a page number, which
      // check_page() in ResolveJob() lets through.
      s.program_faults.push_back(
          {U32(need("block"), "block"), opt("page", sim::kSimAnyPage), opt("times", 0)});
    } else if (kind == "erase_fail") {
      OnlyKeys(t, where, {"kind", "block", "times"});
      s.erase_faults.push_back({U32(need("block"), "block"), opt("times", 0)});
    } else if (kind == "grows_bad") {
      OnlyKeys(t, where, {"kind", "block", "after_erases", "after_programs"});
      sim::SimWearOut w;
      w.m_Block = U32(need("block"), "block");
      w.m_AfterErases = opt("after_erases", sim::kSimNever);
      w.m_AfterPrograms = opt("after_programs", sim::kSimNever);
      // With neither limit given, the block would never wear out and the entry would have no
      // effect, so the erase limit is set to 0.
      if (w.m_AfterErases == sim::kSimNever && w.m_AfterPrograms == sim::kSimNever) w.m_AfterErases = 0;
      s.wear_outs.push_back(w);
    } else if (kind == "bit_flip") {
      OnlyKeys(t, where, {"kind", "block", "page", "word", "mask", "persistent"});
      sim::SimBitFlip f;
      f.m_Block = U32(need("block"), "block");
      f.m_Page = opt("page", 0);
      f.m_Word = opt("word", 0);
      const uint32_t mask = opt("mask", 1);
      // A mask of 0 would flip nothing, and a larger one would lose its upper bits in the cast
      // below: 0x10001 would become 1.
      if (mask == 0 || mask > 0xFFFF) Fail(t.source(), where + ": 'mask' must be 1..0xFFFF");
      f.m_Mask = static_cast<uint16_t>(mask);
      if (auto* n = Get(t, "persistent")) f.m_Persistent = Bool(*n, "persistent");
      s.bit_flips.push_back(f);
    } else if (kind == "stuck_busy") {
      OnlyKeys(t, where, {"kind"});
      s.stuck_busy = true;
    } else if (kind == "absent") {
      OnlyKeys(t, where, {"kind"});
      s.absent = true;
    } else if (kind == "otp_locked") {
      OnlyKeys(t, where, {"kind"});
      s.otp_locked = true;
    } else if (kind == "wrong_id") {
      OnlyKeys(t, where, {"kind", "id"});
      std::vector<uint16_t> words;
      for (uint32_t w : U32List(need("id"), "id")) {
        // Entries are read as 32-bit numbers, so 0x12345 has to be refused here or it would be cut
        // to 0x2345.
        if (w > 0xFFFF) Fail(t.source(), where + ": ID words are 16 bits");
        words.push_back(static_cast<uint16_t>(w));
      }
      if (words.empty()) Fail(t.source(), where + ": 'id' is empty");
      s.id_words = words;
    } else {
      Fail(kind_n->source(),
           "unknown fault kind '" + kind +
               "' (program_fail, erase_fail, grows_bad, bit_flip, stuck_busy, absent, wrong_id, otp_locked)");
    }
  }

  void ReadSocket(const toml::table& t, SocketSpec& s, const std::string& where, const std::string& base) {
    OnlyKeys(t, where, {"bad_blocks", "faults", "load", "mark"});
    // The table's presence is enough: an empty [sockets.2] already puts a device into socket 2.
    s.populated = true;
    if (auto* n = Get(t, "mark")) {
      const toml::table& mt = Table(*n, "mark");
      OnlyKeys(mt, where + ".mark", {"word", "value", "pages"});
      MarkSpec m;
      auto* w = Get(mt, "word");
      if (w == nullptr) Fail(mt.source(), where + ".mark needs 'word' (the spare word, x8: byte)");
      m.spare_word = U32(*w, "mark.word");
      if (auto* v = Get(mt, "value")) m.value = static_cast<uint16_t>(Integer(*v, "mark.value", 0xFFFF));
      if (auto* pg = Get(mt, "pages")) m.pages = U32List(*pg, "mark.pages");
      s.mark = m;
    }
    if (auto* n = Get(t, "bad_blocks")) {
      // Either a list of block numbers, or a table whose count and seed make ResolveJob() draw the
      // blocks once the size of the device is known.
      if (n->is_table()) {
        const toml::table& bt = *n->as_table();
        OnlyKeys(bt, where + ".bad_blocks", {"count", "seed"});
        auto* c = Get(bt, "count");
        if (c == nullptr) Fail(bt.source(), where + ".bad_blocks needs 'count'");
        s.bad.count = U32(*c, "count");
        if (auto* sd = Get(bt, "seed")) s.bad.seed = U32(*sd, "seed");
      } else if (n->is_array()) {
        s.bad.list = U32List(*n, "bad_blocks");
      } else {
        WrongType(*n, "bad_blocks", "a list of blocks or a table {count, seed}");
      }
    }
    if (auto* n = Get(t, "faults")) {
      // Numbers the entries from 0 for messages such as "[sockets.1].faults[0]".
      int i = 0;
      for (const toml::node& f : Array(*n, "faults")) {
        ReadFault(Table(f, "faults entry"), s, where + ".faults[" + std::to_string(i++) + "]");
      }
    }
    if (auto* n = Get(t, "load")) s.load = Path(*n, "load", base);
  }

  // Reads the keys in a fixed order, whatever their order in the file. base_dir has to be set
  // before the first Path() call, since relative paths are joined to it.
  Job Read() {
    toml::table root;
    try {
      // Checked and read before parsing: a FIFO or device given as the job file is refused
      // instead of read without end, and so is a file far larger than any job before it is read.
      const uint64_t size = RegularFileSize(m_file, "the job file");
      if (size > kMaxJobFileBytes) {
        throw JobError(m_file + ": the job file is " + std::to_string(size) + " bytes, more than " +
                       std::to_string(kMaxJobFileBytes >> 20) + " MiB");
      }
      const std::vector<uint8_t> bytes =
          ReadRegularFile(m_file, "the job file", size, "the size it had when checked");
      root = toml::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), m_file);
    } catch (const toml::parse_error& e) {
      std::string what(e.description());
      if (e.source().begin.line == 0 && !fs::exists(m_file)) what = "cannot read the job file: no such file";
      Fail(e.source(), what);
    }
    Job job;
    job.source = m_file;
    job.base_dir = fs::path(m_file).parent_path().string();
    // A bare "job.toml" has no parent path, so the current folder stands in for it.
    if (job.base_dir.empty()) job.base_dir = ".";
    // The file name without its extension is the default, replaced below if the job gives a name.
    job.name = fs::path(m_file).stem().string();

    OnlyKeys(root, "the job",
             {"name", "device", "output", "operations", "window_blocks", "page_mode", "read_sockets", "dumps",
              "image", "board", "settings", "sockets", "host"});
    if (auto* n = Get(root, "name")) job.name = String(*n, "name");
    // 'device' is either a table with a geometry or the name of a built-in device. A geometry gets
    // the fixed name "geometry", which is not accepted as a device string.
    if (auto* n = Get(root, "device"); n != nullptr && n->is_table()) {
      job.geometry = ReadDeviceTable(*n->as_table(), m_file);
      job.device = "geometry";
    } else if (n != nullptr) {
      job.device = String(*n, "device");
      // The choice is made only to test the name while its position in the file is at hand; the
      // result is dropped and ChooseDevice(job) builds it again.
      if (!ChooseDevice(job.device))
        Fail(n->source(),
             "unknown device '" + job.device + "' (build, small16, small8, small16_otp, small8_otp)");
    }
    if (auto* n = Get(root, "output")) job.output = Path(*n, "output", job.base_dir);
    if (auto* n = Get(root, "operations")) {
      for (const toml::node& e : Array(*n, "operations")) {
        auto op = ParseOperation(String(e, "operations entry"));
        // ParseOperation() knows "initialize", but a job may not list it, so it is reported like
        // an unknown name.
        if (!op || *op == sim::PROG_OP_E::INITIALIZE) {
          Fail(e.source(),
               "unknown operation '" + String(e, "operations entry") +
                   "' (power_up, id_check, erase, blank_check, program, verify, read, power_down)");
        }
        job.operations.push_back(*op);
      }
      // Refuses only an array that is present and empty; a missing key is no error.
      if (job.operations.empty()) Fail(n->source(), "'operations' is empty");
    }
    if (auto* n = Get(root, "window_blocks")) job.window_blocks = U32(*n, "window_blocks");
    if (auto* n = Get(root, "page_mode")) job.page_mode = U32(*n, "page_mode");
    if (auto* n = Get(root, "read_sockets")) {
      for (uint32_t s : U32List(*n, "read_sockets")) {
        if (s < 1 || s > 4)
          Fail(n->source(), "'read_sockets' holds socket " + std::to_string(s) + " (sockets are 1..4)");
        job.read_sockets.push_back(static_cast<int>(s));
      }
    }
    if (auto* n = Get(root, "dumps")) job.dumps = Bool(*n, "dumps");
    if (auto* n = Get(root, "image")) ReadImage(Table(*n, "image"), job);
    if (auto* n = Get(root, "board")) ReadBoard(Table(*n, "board"), job);
    if (auto* n = Get(root, "host")) job.host = ReadHostTable(Table(*n, "host"), m_file);
    if (auto* n = Get(root, "settings")) ReadSettings(Table(*n, "settings"), job);
    if (auto* n = Get(root, "sockets")) {
      for (auto&& [key, node] : Table(*n, "sockets")) {
        const std::string k(key.str());
        // Compares the whole key, so "01" or "12" is refused and the single digit taken below is
        // the complete number.
        if (k != "1" && k != "2" && k != "3" && k != "4") {
          Fail(key.source(), "unknown socket '" + k + "' (sockets are [sockets.1] to [sockets.4])");
        }
        const int s = k[0] - '0';
        ReadSocket(Table(node, "sockets." + k), job.sockets[s - 1], "[sockets." + k + "]", job.base_dir);
      }
    }
    return job;
  }

 private:
  std::string m_file;
};

// Accepts neither signs, blanks nor an empty text, and expects any "0x" to have been removed.
bool IsDigits(const std::string& s, bool hex) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
      return false;
  }
  return true;
}

// Keeps empty parts and always returns at least one: "1::x" gives "1", "" and "x", and an empty
// text gives one empty part. ApplySocketOption() counts on this when it reads parts[0].
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

// Draws `count` distinct blocks from 1..blocks-1 with a Mersenne twister seeded by `seed`; the
// generator's outputs are fixed by its definition, so a seed gives the same blocks everywhere.
std::vector<uint32_t> DrawBadBlocks(uint32_t count, uint32_t seed, uint32_t blocks) {
  std::mt19937 gen(seed);
  std::set<uint32_t> chosen;
  // Block 0 is never drawn. The caller has to ensure 0 < count < blocks: then range is at least 1,
  // so the division below is defined, and there are enough blocks for the loop to end.
  const uint32_t range = blocks - 1;
  // The last output that may be used. Cutting the 2^32 outputs to a whole multiple of range makes
  // every remainder equally likely. With 16 blocks, range is 15 and limit 4294967294, so only the
  // output 4294967295 is thrown away.
  const uint32_t limit = static_cast<uint32_t>((uint64_t{1} << 32) / range * range - 1);
  while (chosen.size() < count) {
    const uint32_t r = static_cast<uint32_t>(gen());
    if (r > limit) continue;
    // The set ignores a block drawn twice, and the loop goes on until enough different ones are
    // found.
    chosen.insert(1 + r % range);
  }
  return {chosen.begin(), chosen.end()};
}

}  // namespace

// Ordered as the steps depend on each other: power comes first, the erase and its blank check
// precede programming, and the verify follows it. READ is not included.
std::vector<sim::PROG_OP_E> DefaultOperations() {
  using sim::PROG_OP_E;
  return {PROG_OP_E::POWER_UP, PROG_OP_E::ID_CHECK, PROG_OP_E::ERASE,     PROG_OP_E::BLANK_CHECK,
          PROG_OP_E::PROGRAM,  PROG_OP_E::VERIFY,   PROG_OP_E::POWER_DOWN};
}

// Ignores case, underscores, hyphens and blanks, so "power_up", "Power-Up" and "powerup" are the
// same. The keys in the table must therefore be lower case without separators, or they could never
// match.
std::optional<sim::PROG_OP_E> ParseOperation(const std::string& name) {
  std::string n;
  for (char c : name) {
    if (c != '_' && c != '-' && c != ' ') n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  using sim::PROG_OP_E;
  static const std::pair<const char*, PROG_OP_E> kOps[] = {
      {"initialize", PROG_OP_E::INITIALIZE},  {"powerup", PROG_OP_E::POWER_UP},
      {"idcheck", PROG_OP_E::ID_CHECK},       {"erase", PROG_OP_E::ERASE},
      {"blankcheck", PROG_OP_E::BLANK_CHECK}, {"program", PROG_OP_E::PROGRAM},
      {"verify", PROG_OP_E::VERIFY},          {"read", PROG_OP_E::READ},
      {"powerdown", PROG_OP_E::POWER_DOWN},
  };
  for (const auto& [k, op] : kOps) {
    if (n == k) return op;
  }
  return std::nullopt;
}

// Gives the spelling used in job files, which ParseOperation() reads back to the same value. The
// switch has no default, so compilers can warn about a new operation that is not handled; "?" is
// left for values outside the enumeration.
const char* OperationKey(sim::PROG_OP_E op) {
  switch (op) {
    case sim::PROG_OP_E::INITIALIZE:
      return "initialize";
    case sim::PROG_OP_E::POWER_UP:
      return "power_up";
    case sim::PROG_OP_E::ID_CHECK:
      return "id_check";
    case sim::PROG_OP_E::ERASE:
      return "erase";
    case sim::PROG_OP_E::BLANK_CHECK:
      return "blank_check";
    case sim::PROG_OP_E::PROGRAM:
      return "program";
    case sim::PROG_OP_E::VERIFY:
      return "verify";
    case sim::PROG_OP_E::READ:
      return "read";
    case sim::PROG_OP_E::POWER_DOWN:
      return "power_down";
  }
  return "?";
}

// The names returned here are ones ParseFpgaKind() accepts.
const char* FpgaKindName(sim::FPGA_KIND_E kind) {
  switch (kind) {
    case sim::FPGA_KIND_E::STANDARD:
      return "standard";
    case sim::FPGA_KIND_E::STATE_MACHINE:
      return "state_machine";
    case sim::FPGA_KIND_E::STREAMING:
      return "streaming";
  }
  return "?";
}

// Drops separators and case as ParseOperation() does, so "State Machine" is understood. Serves
// both the job file and the --fpga option, which turn an empty result into their own messages.
std::optional<sim::FPGA_KIND_E> ParseFpgaKind(const std::string& name) {
  std::string n;
  for (char c : name) {
    if (c != '_' && c != '-' && c != ' ') n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (n == "standard") return sim::FPGA_KIND_E::STANDARD;
  if (n == "statemachine") return sim::FPGA_KIND_E::STATE_MACHINE;
  if (n == "streaming") return sim::FPGA_KIND_E::STREAMING;
  return std::nullopt;
}

// Has to agree with the words ReadBoard() accepts, which are listed separately there.
const char* BoardKindName(sim::BOARD_KIND_E kind) {
  switch (kind) {
    case sim::BOARD_KIND_E::FPGA_CS3:
      return "cs3";
    case sim::BOARD_KIND_E::FPGA_CS0:
      return "cs0";
    case sim::BOARD_KIND_E::UNKNOWN:
      return "unknown";
  }
  return "?";
}

// Uses the same words as ReadImage(); a new pattern needs an entry in both places.
const char* PatternName(PATTERN_E p) {
  switch (p) {
    case PATTERN_E::COUNTER:
      return "counter";
    case PATTERN_E::RANDOM:
      return "random";
    case PATTERN_E::ZEROS:
      return "zeros";
    case PATTERN_E::ONES:
      return "ones";
  }
  return "?";
}

// Checks only what the file can show by itself. Whether its blocks and pages exist on the device
// is left to ResolveJob().
Job LoadJobFile(const std::string& path) {
  JobReader reader(path);
  return reader.Read();
}

// Reads decimal or "0x" hexadecimal digits up to and including max, and returns nothing for any
// other text, such as an empty one, a sign or a blank. A leading zero does not mean octal: "010"
// is 10.
std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t max) {
  std::string t = text;
  bool hex = false;
  // More than two characters are required, so a bare "0x" keeps its prefix and fails the digit
  // test.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    t = t.substr(2);
    hex = true;
  }
  if (!IsDigits(t, hex) || t.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    const uint64_t d = std::isdigit(static_cast<unsigned char>(c))
                           ? static_cast<uint64_t>(c - '0')
                           : static_cast<uint64_t>(std::tolower(c) - 'a' + 10);
    const uint64_t base = hex ? 16 : 10;
    // Tests before multiplying, so v cannot overflow. With max 4294967295 and the text
    // "4294967296", v is 429496729 at the last digit 6, but (max - 6) / 10 is 429496728, so the
    // number is refused.
    if (d > max || v > (max - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

// Blanks and underscores are dropped first, so "64 KiB" and "1_000" are accepted. KB, MB and GB
// count in powers of 1024, just like KiB, MiB and GiB.
std::optional<uint64_t> ParseSize(const std::string& text) {
  std::string t;
  for (char c : text) {
    if (c != ' ' && c != '_') t += c;
  }
  // A hexadecimal size takes no unit (its digits and the units share letters).
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return ParseNumber(t, UINT64_MAX >> 1);
  size_t i = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  // Without a leading digit this is an empty text, which ParseNumber() refuses, so a unit alone is
  // not a size. In "1.5MiB" the number is 1, and the rest, ".5mib", is then no known unit.
  auto n = ParseNumber(t.substr(0, i), UINT64_MAX >> 1);
  if (!n) return std::nullopt;
  const std::string unit = Lower(t.substr(i));
  uint64_t mul = 1;
  if (unit.empty() || unit == "b") {
    mul = 1;
  } else if (unit == "k" || unit == "kib" || unit == "kb") {
    mul = uint64_t{1} << 10;
  } else if (unit == "m" || unit == "mib" || unit == "mb") {
    mul = uint64_t{1} << 20;
  } else if (unit == "g" || unit == "gib" || unit == "gb") {
    mul = uint64_t{1} << 30;
  } else {
    return std::nullopt;
  }
  // Divides so that the product cannot overflow: 8589934591 GiB still fits, while 8589934592 GiB
  // would be 2^63 bytes and is refused.
  if (*n > (UINT64_MAX >> 1) / mul) return std::nullopt;
  return *n * mul;
}

// Decides between number and text by the look of the value. Quotes force text, so Name="12" sets
// the text 12 and Name=12 the number, while a value that is no number, such as 12ab, becomes text
// without quotes.
std::pair<std::string, SettingValue> ParseSetOption(const std::string& arg) {
  // Only the first '=' separates, so the value may contain more of them.
  const size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw JobError("--set '" + arg + "': expected \"Name=Value\"");
  }
  const std::string name = arg.substr(0, eq);
  std::string value = arg.substr(eq + 1);
  SettingValue v;
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    v.is_text = true;
    v.text = value.substr(1, value.size() - 2);
  } else if (auto n = ParseNumber(value, 0xFFFFFFFFu)) {
    v.number = static_cast<uint32_t>(*n);
  } else {
    // These tests single out values that are written as numbers but do not fit. Without them, -5
    // or 5000000000 would silently become a text setting.
    const bool numeric_looking =
        !value.empty() && (std::isdigit(static_cast<unsigned char>(value[0])) || value[0] == '-');
    const bool hex_looking = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X') &&
                             IsDigits(value.substr(2), true);
    if (hex_looking || (numeric_looking && IsDigits(value[0] == '-' ? value.substr(1) : value, false))) {
      throw JobError("--set '" + arg + "': the value does not fit in 32 bits (0..0xFFFFFFFF)");
    }
    v.is_text = true;
    v.text = value;
  }
  return {name, v};
}

// Works on top of what the job file gave the socket. The parts are applied from left to right, so
// a later one can replace an earlier one, and fields that are not mentioned stay as they were. On
// an error, the parts before it have already been applied.
void ApplySocketOption(Job& job, const std::string& arg) {
  const std::vector<std::string> parts = Split(arg, ':');
  const std::string where = "--socket '" + arg + "'";
  // The limit of 4 also keeps the array index below in range.
  auto n = ParseNumber(parts[0], 4);
  if (!n || *n < 1) throw JobError(where + ": the socket must be 1..4");
  SocketSpec& s = job.sockets[*n - 1];
  s.populated = true;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    const size_t eq = p.find('=');
    const std::string key = p.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : p.substr(eq + 1);
    auto number = [&](const std::string& text) {
      auto v = ParseNumber(text, 0xFFFFFFFFu);
      if (!v) throw JobError(where + ": '" + text + "' is not a number");
      return static_cast<uint32_t>(*v);
    };
    if (key == "empty" && eq == std::string::npos) {
      // Drops everything set for this socket so far, including what came from the job file.
      s = SocketSpec{};
    } else if (key == "bad") {
      // Resets count and seed as well, because ResolveJob() would otherwise prefer a count from
      // the job file to this list. With no value, the socket ends up without bad blocks.
      s.bad = BadBlockSpec{};
      if (!value.empty()) {
        for (const std::string& b : Split(value, ',')) s.bad.list.push_back(number(b));
      }
    } else if (key == "bad-count") {
      // The list has to go too: with bad-count=0, ResolveJob() would fall back to it. The seed is
      // kept, so a count alone draws with the seed already set.
      s.bad.list.clear();
      s.bad.count = number(value);
    } else if (key == "seed") {
      s.bad.seed = number(value);
    } else if (key == "mark") {
      const std::vector<std::string> mv = Split(value, ',');
      if (mv.size() != 2) throw JobError(where + ": 'mark' needs WORD,VALUE");
      // Starts from a fresh mark, so pages listed in the job file do not carry over.
      MarkSpec m;
      m.spare_word = number(mv[0]);
      const uint32_t v = number(mv[1]);
      if (v > 0xFFFF) throw JobError(where + ": the mark value " + mv[1] + " does not fit in 16 bits");
      m.value = static_cast<uint16_t>(v);
      s.mark = m;
    } else if (key == "load") {
      if (value.empty()) throw JobError(where + ": 'load' needs a file");
      // Stored as typed, without joining it to the job file's folder as ReadSocket() does.
      s.load = value;
    } else {
      throw JobError(where + ": unknown part '" + p +
                     "' (bad=B,B,..., bad-count=C, seed=S, mark=WORD,VALUE, load=FILE, empty)");
    }
  }
}

// Returns nothing for an unknown name, and the caller words the error. "geometry" is unknown here
// as well, since it needs the job's table; the overload for a Job deals with it.
std::optional<DeviceChoice> ChooseDevice(const std::string& name) {
  DeviceChoice d;
  d.name = Lower(name);
  if (d.name == "build") {
    d.desc = TestDeviceDescription::Build();
    d.is_build = true;
  } else if (d.name == "small16" || d.name == "small8" || d.name == "small16_otp" || d.name == "small8_otp") {
    // 16 blocks of 4 pages of 64 + 8 words: a few milliseconds per job.
    const uint8_t width = d.name.starts_with("small16") ? 16 : 8;
    // For an x8 device a word is one byte, so the same word counts give half the bytes of the x16
    // device.
    d.desc = TestDeviceDescription::Small(16, 4, 64, 8, width);
    d.is_build = false;
    if (d.name.ends_with("_otp")) {
      // The OTP area is a sector of its own after the blocks' sectors, so that its failure
      // addresses (sector << 12 | OTP page) never read as a block's page.
      const uint32_t block_bytes = 4 * (64 + 8) * (width / 8u);
      d.desc.m_Params.img_blocks = kOtpImageBlocks;
      // One more than the OTP sector's number, so that this sector lies within the count.
      d.desc.m_Parms.sector_cnt = kOtpSector + 1;
      NAND_OTP_Info otp = {};
      otp.area_count = 1;
      otp.area[0] = NAND_OTP_Area{kOtpSector, {0, kOtpAreaPages, kOtpImageBlocks * block_bytes}};
      d.desc.SetOtp(otp);
      // ResolveJob() takes a non-zero page count as the sign that the device has an OTP area.
      d.otp_pages = kOtpAreaPages;
    }
  } else {
    return std::nullopt;
  }
  return d;
}

std::optional<DeviceChoice> ChooseDevice(const Job& job) {
  // The geometry decides, not the name, because "geometry" in job.device could not be looked up.
  if (!job.geometry) return ChooseDevice(job.device);
  DeviceChoice d;
  d.name = "geometry";
  d.geometry = job.geometry;
  d.desc = job.geometry->Description();
  d.is_build = false;
  return d;
}

// Throws at the first value that does not fit the device and leaves the job itself unchanged. The
// result is indexed from 0, so socket 1 is entry 0; each list is sorted and free of duplicates,
// and an empty socket has an empty one.
std::array<std::vector<uint32_t>, 4> ResolveJob(const Job& job, const DeviceChoice& device) {
  const StdNandParamsPins& g = device.desc.m_Params;
  const uint32_t blocks = g.dev_blocks;
  const uint32_t pages = g.pages_per_blk;
  const uint32_t words = g.main_words + g.spare_words;
  std::array<std::vector<uint32_t>, 4> bad;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const SocketSpec& s = job.sockets[i];
    if (!s.populated) continue;
    any = true;
    const std::string where = job.source + ": socket " + std::to_string(i + 1);
    auto check_block = [&](uint32_t b, const char* what) {
      if (b >= blocks) {
        throw JobError(where + ": " + what + " block " + std::to_string(b) + " is beyond the device (" +
                       std::to_string(blocks) + " blocks)");
      }
    };
    auto check_page = [&](uint32_t p, const char* what) {
      // kSimAnyPage is exempt because it is a marker and would otherwise fail as a page beyond the
      // block.
      if (p != sim::kSimAnyPage && p >= pages) {
        throw JobError(where + ": " + what + " page " + std::to_string(p) + " is beyond the block (" +
                       std::to_string(pages) + " pages)");
      }
    };
    std::vector<uint32_t> list = s.bad.list;
    // A count above zero wins over the list. Since block 0 is never drawn, a device of 16 blocks
    // can give at most 15, and a count of 16 has to be refused or DrawBadBlocks() would never
    // finish.
    if (s.bad.count > 0) {
      if (s.bad.count >= blocks) {
        throw JobError(where + ": " + std::to_string(s.bad.count) + " bad blocks drawn from a device of " +
                       std::to_string(blocks) + " blocks");
      }
      list = DrawBadBlocks(s.bad.count, s.bad.seed, blocks);
    }
    for (uint32_t b : list) check_block(b, "bad");
    // std::unique removes only neighbours that are equal, so the list must be sorted first: 7, 3,
    // 7 becomes 3, 7.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    bad[i] = list;
    if (s.mark) {
      // Counted within the spare area and not within the page: with 8 spare words, 0 to 7 are
      // valid. The word of a bit_flip below counts over main and spare together.
      if (s.mark->spare_word >= g.spare_words) {
        throw JobError(where + ": mark word " + std::to_string(s.mark->spare_word) +
                       " is beyond the spare area (" + std::to_string(g.spare_words) + " words)");
      }
      for (uint32_t p : s.mark->pages) check_page(p, "mark");
    }
    for (const auto& f : s.program_faults) {
      check_block(f.m_Block, "program_fail");
      check_page(f.m_Page, "program_fail");
    }
    for (const auto& f : s.erase_faults) check_block(f.m_Block, "erase_fail");
    if (s.otp_locked && device.otp_pages == 0) {
      throw JobError(where + ": otp_locked needs a device with an OTP area (small16_otp, small8_otp)");
    }
    for (const auto& f : s.wear_outs) check_block(f.m_Block, "grows_bad");
    for (const auto& f : s.bit_flips) {
      check_block(f.m_Block, "bit_flip");
      check_page(f.m_Page, "bit_flip");
      if (f.m_Word >= words) {
        throw JobError(where + ": bit_flip word " + std::to_string(f.m_Word) + " is beyond the page (" +
                       std::to_string(words) + " words)");
      }
    }
  }
  // Reported after the loop, as only then is it known that all four sockets are empty.
  if (!any) throw JobError(job.source + ": no socket holds a device (add [sockets.N] tables or --socket N)");
  for (int s : job.read_sockets) {
    // Indexes without a range check, so the numbers must be 1..4, which Read() ensures for those
    // from a job file. Checked this late because a --socket option can still fill or empty a
    // socket.
    if (!job.sockets[s - 1].populated) {
      throw JobError(job.source + ": read_sockets names socket " + std::to_string(s) +
                     ", which holds no device");
    }
  }
  return bad;
}

}  // namespace nandprog
