/*
 * Turns a job into a run on the simulated programmer and gathers what happened. PrepareJob settles
 * device, operations, bad blocks and image and throws JobError on a problem; RunJob takes that
 * result, builds the programmer, runs Initialize and then the job's operations. Factory marks are
 * laid only after Initialize, because the module's scheme then tells where it looks, and the same
 * places serve to read marks back before and after the job. An error in an operation is kept in
 * the result and ends the loop, but teardown and the final collection still run. Sockets count
 * 1..4 and sit at index socket - 1, while failure reports use DUT bits 0..3 for sockets 4..1.
 */
#include "tools/nandprog/JobRunner.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <set>
#include <stdexcept>
#include <utility>

#include "tools/nandprog/Files.h"

namespace nandprog {

namespace {

constexpr uint32_t kExtraIdAddress = 0xED00;  // ID-check failure address of extra ID word 0

// CPU time of the whole process, all threads included. RunJob takes the difference of two calls,
// so time spent sleeping does not count.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// `digits` is a minimum width filled with zeros, not a limit: 0x1F gives "0x001F" with 4 digits,
// and 0x12345 keeps all five.
std::string Hex(uint32_t v, int digits = 4) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

// Builds a socket's one-line description, for example "small16 x16, loaded, ID 0x0001 0x0002,
// stuck busy". The build's own device shows its number instead of a name.
std::string DeviceText(const PreparedJob& p, const SocketSpec& s) {
  const TestDeviceDescription& d = p.device.desc;
  std::string text = p.device.is_build ? "device " + std::to_string(d.m_Parms.dev_num) : p.device.name;
  text += " x" + std::to_string(d.m_Parms.data_width);
  if (!s.load.empty()) text += ", loaded";
  if (s.absent) text += ", absent";
  if (s.id_words) {
    text += ", ID";
    for (uint16_t w : *s.id_words) text += " " + Hex(w);
  }
  if (s.stuck_busy) text += ", stuck busy";
  return text;
}

// Where each block's mark is read: where the module looks (known once Initialize has built the
// scheme; the place stays for the job), else the device's default mark word on pages 0 and 1
// and the default mark pages.
using MarkPlaces = std::vector<std::optional<sim::SimProgrammer::MarkPlace>>;

// An entry stays empty where the module names no place for the block; ReadPlace and
// LayFactoryMarks then fall back, while ImageMarkProblem skips the block.
MarkPlaces ModulePlaces(sim::SimProgrammer& prog, uint32_t blocks) {
  MarkPlaces places(blocks);
  for (uint32_t b = 0; b < blocks; ++b) places[b] = prog.ModuleMarkPlace(b);
  return places;
}

sim::SimProgrammer::MarkPlace ReadPlace(const MarkPlaces& places, const sim::SimNand& nand, uint32_t block) {
  // The size test also covers a run that stopped before Initialize finished: `places` is then
  // empty and every block takes the default place below.
  if (block < places.size() && places[block]) return *places[block];
  const sim::SimNandConfig& c = nand.Config();
  sim::SimProgrammer::MarkPlace place;
  place.pages = {0, 1};
  // Adds only pages not yet in the list, so default pages {1, 5} give {0, 1, 5} and no page is
  // read twice.
  for (uint32_t p : c.m_DefaultMark.m_Pages) {
    if (std::find(place.pages.begin(), place.pages.end(), p) == place.pages.end()) place.pages.push_back(p);
  }
  place.spare_words = {c.m_DefaultMark.m_SpareWord};
  return place;
}

// Blocks that carry a mark where it is read: a word other than all ones on any mark page.
std::vector<uint32_t> MarkedBlocks(const MarkPlaces& places, const sim::SimNand& nand) {
  const sim::SimNandConfig& c = nand.Config();
  // On an x8 device only the low byte of a word is compared, so 0xFF there is erased whatever the
  // high byte holds.
  const uint16_t ones = c.m_Width == 8 ? 0x00FF : 0xFFFF;
  std::vector<uint32_t> marked;
  for (uint32_t b = 0; b < c.m_Blocks; ++b) {
    const sim::SimProgrammer::MarkPlace place = ReadPlace(places, nand, b);
    bool bad = false;
    for (uint32_t page : place.pages) {
      for (uint32_t w : place.spare_words) {
        // Places that lie outside the device's pages or spare words are passed over instead of
        // read. Spare words follow the main words of a page, hence the offset m_MainWords.
        if (page < c.m_PagesPerBlock && w < c.m_SpareWords &&
            (nand.PageWord(b, page, c.m_MainWords + w) & ones) != ones)
          bad = true;
      }
    }
    if (bad) marked.push_back(b);
  }
  return marked;
}

// The first image page whose spare area carries a mark where the module reads marks (the module
// would refuse the image at Program, after the erase): a text naming it, or empty.
std::string ImageMarkProblem(const PreparedJob& p, const MarkPlaces& places) {
  const PageGeometry& g = p.geometry;
  const bool x8 = p.device.desc.m_Parms.data_width == 8;
  const uint32_t word_bytes = x8 ? 1 : 2;
  const uint64_t pages = p.image.size() / g.PageBytes();
  for (uint64_t n = 0; n < pages; ++n) {
    // The image is a plain run of pages from block 0 on: with 64 pages per block, image page 130
    // is block 2, page 2.
    const uint32_t block = static_cast<uint32_t>(n / g.pages_per_block);
    const uint32_t page = static_cast<uint32_t>(n % g.pages_per_block);
    // There is no default place here, unlike in ReadPlace: the check is about what the module
    // itself would read.
    if (block >= places.size() || !places[block]) continue;
    const sim::SimProgrammer::MarkPlace& place = *places[block];
    if (std::find(place.pages.begin(), place.pages.end(), page) == place.pages.end()) continue;
    const uint8_t* spare = p.image.data() + n * g.PageBytes() + g.main_bytes;
    size_t marked = 0;
    std::string first;
    for (size_t i = 0; i < place.spare_words.size(); ++i) {
      const uint32_t w = place.spare_words[i];
      // The word must end within the spare area: with 64 spare bytes on x16, word 31 ends at byte
      // 64 and is read, word 32 would need 66 and is skipped.
      if (uint64_t{w + 1} * word_bytes > g.spare_bytes) continue;
      // 16-bit image words are stored high byte first: bytes 0x12 0x34 are the word 0x1234.
      const uint16_t v = x8 ? spare[w] : static_cast<uint16_t>(spare[2 * w] << 8 | spare[2 * w + 1]);
      const uint16_t bits = i < place.compared_bits.size() ? place.compared_bits[i] : 0xFFFF;
      // Only the bits the module compares can make a mark: with a mask of 0x00FF, 0x12FF counts as
      // erased and 0xFFFE as marked.
      if ((v & bits) == (0xFFFF & bits)) continue;
      ++marked;
      if (first.empty()) first = "spare word " + std::to_string(w) + " = " + Hex(v, x8 ? 2 : 4);
    }
    // With every_word set a page is bad only if all its mark words are marked; otherwise one
    // marked word is enough.
    const bool bad = place.every_word ? marked == place.spare_words.size() : marked != 0;
    if (!bad) continue;
    const std::string what =
        p.job.image.file.empty() ? p.job.source + ": the synthetic image" : p.job.image.file;
    return what + ": page " + std::to_string(n) + " (block " + std::to_string(block) + ", page " +
           std::to_string(page) + ") carries a bad-block mark in its spare area (" + first +
           "); an image holds for each page its main area (" + std::to_string(g.main_bytes) +
           " bytes), then its spare area (" + std::to_string(g.spare_bytes) +
           " bytes), erased (0xFF) where the device keeps its marks; refused before the first erase";
  }
  return {};
}

// Lays the job's factory bad blocks of every socket: each mark where the module looks for it
// (once Initialize has built the scheme), or the socket's explicit mark.
void LayFactoryMarks(const PreparedJob& p, sim::SimProgrammer& prog, const MarkPlaces& places) {
  for (int s = 1; s <= 4; ++s) {
    sim::SimNand* nand = prog.Device(s);
    if (nand == nullptr) continue;
    const SocketSpec& spec = p.job.sockets[s - 1];
    for (uint32_t b : p.factory_bad[s - 1]) {
      // Starts from the module's place for the block; a mark given in the job replaces it as a
      // whole below.
      std::optional<sim::SimProgrammer::MarkPlace> place = b < places.size() ? places[b] : std::nullopt;
      if (spec.mark) {
        sim::SimProgrammer::MarkPlace explicit_place;
        // Pages come from the job's mark if it lists some, else from the module's place, else page
        // 0. Spare word and value are the job's in each case.
        explicit_place.pages = !spec.mark->pages.empty() ? spec.mark->pages
                               : place                   ? place->pages
                                                         : std::vector<uint32_t>{0};
        explicit_place.spare_words = {spec.mark->spare_word};
        explicit_place.value = spec.mark->value;
        place = explicit_place;
      }
      if (place) {
        prog.LayFactoryMark(s, b, *place);
      } else {
        // Neither the job nor the module names a place, so the block goes to the device itself
        // with no place given.
        nand->AddFactoryBad(sim::SimFactoryBadBlock{b, std::nullopt, true});
      }
    }
  }
}

// The module's operation codes of its failure reports.
constexpr uint32_t kDevOpIdCheck = 0;
constexpr uint32_t kDevOpErase = 2;
constexpr uint32_t kDevOpProgram = 3;
constexpr uint32_t kDevOpRead = 6;
constexpr uint32_t kDevOpScan = 7;

// What a failure's block counts (see SocketFailure::block_kind).
std::string BlockKind(const SocketFailure& f, sim::PROG_OP_E op, bool erases_by_scheme) {
  // OTP pages and ID words belong to no block of the array, so these failures get an empty kind.
  if (f.otp || f.dev_op == kDevOpIdCheck) return "";
  // A scheme fails a socket it cannot serve with a read report at address 0, data 1.
  if (f.dev_op == kDevOpRead && f.address == 0 && f.data == 1 && op != sim::PROG_OP_E::READ) return "";
  if (f.dev_op == kDevOpScan) return "device";
  // An erase report counts device blocks only in the ERASE operation and when the module does not
  // erase by scheme. The same report from another operation, such as PROGRAM, falls through to
  // "image".
  if (f.dev_op == kDevOpErase && op == sim::PROG_OP_E::ERASE && !erases_by_scheme) return "device";
  return "image";
}

// The ID word a socket's device answers where an ID check failed: at address 0 the first word
// (when the first word expected, id1, failed) or the second, extra ID k at 0xED00 + k.
std::optional<uint16_t> IdWordRead(const sim::SimNand* nand, uint32_t address, uint16_t expected,
                                   uint16_t id1) {
  if (nand == nullptr || nand->Config().m_Dies.empty()) return std::nullopt;
  const std::vector<uint16_t>& words = nand->Config().m_Dies[0].m_IdWords;
  size_t index = 0;
  if (address >= kExtraIdAddress && address < kExtraIdAddress + 10) {
    // The first two ID words come before the extra ones, so address 0xED01 is extra word 1 and
    // index 3 in the device's list.
    index = 2 + (address - kExtraIdAddress);
  } else if (expected != id1 || words.empty() || words[0] == id1) {
    // The second word failed if the expected value is not id1, or if the device did answer id1 as
    // its first word. The latter settles the case where both expected words are equal: the first
    // one matched, so it cannot be the one reported.
    index = 1;
  }
  // A device that answers fewer ID words than the check wants has no word to show.
  if (index >= words.size()) return std::nullopt;
  return words[index];
}

// Whether an event-log line names the socket: "Skt2", "SKT2", "skt2", "dut2", each also with one
// space before the number ("on SKT 2"), carry the socket number. "DUT3" carries the DUT number
// (5 - socket) in some schemes' lines and the socket number in others': it names socket 5 - 3
// = 2, and socket 3 as well unless socket 2 failed in the same operation (`failed`, bit s - 1 for
// socket s), where the line cannot tell the two apart.
bool NamesSocket(const std::string& line, int socket, unsigned failed) {
  struct Form {
    std::string word;
    bool space;  // one space may stand between the word and the number
  };
  const Form forms[] = {{"Skt", true}, {"SKT", true}, {"skt", true}, {"dut", true}, {"DUT", false}};
  for (const Form& f : forms) {
    // Goes through every occurrence, since one line may name several sockets and the first match
    // need not be the wanted one.
    for (size_t at = line.find(f.word); at != std::string::npos; at = line.find(f.word, at + 1)) {
      size_t num = at + f.word.size();
      if (f.space && num < line.size() && line[num] == ' ') ++num;
      size_t end = num;
      while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
      // Requires exactly one digit, so "SKT12" does not name socket 1 and a bare "SKT" names none.
      if (end == num || end - num > 1) continue;
      const int n = line[num] - '0';
      if (f.word != "DUT") {
        if (n == socket) return true;
        continue;
      }
      if (n < 1 || n > 4) continue;
      // Reads n as a DUT number first. For the second reading, socket 5 - n has bit 4 - n in
      // `failed`: DUT3 tests bit 1, which is socket 2.
      if (socket == 5 - n) return true;
      if (socket == n && (failed & (1u << (4 - n))) == 0) return true;
    }
  }
  return false;
}

// Whether a reported address is a page of one of the description's OTP areas.
bool IsOtpAddress(const PreparedJob& p, uint32_t address) {
  const TestDeviceDescription& d = p.device.desc;
  if (!d.m_bHasOtp) return false;
  // The count is also held to kMaxAreas, so a larger area_count cannot lead past the end of the
  // area array.
  for (uint32_t i = 0; i < d.m_Otp.area_count && i < NAND_OTP_Info::kMaxAreas; ++i) {
    const NAND_OTP_Area& a = d.m_Otp.area[i];
    // The low 12 bits are the page and the bits above them the sector: 0x10002 is page 2 of sector
    // 16. word[0] is the area's first page and word[1] its page count; testing page >= word[0]
    // first keeps the unsigned subtraction from wrapping.
    const uint32_t page = address & 0xFFF;
    if (address >> 12 == a.sector && page >= a.word[0] && page - a.word[0] < a.word[1]) return true;
  }
  return false;
}

// The OTP area of a socket's device against the image's OTP data.
std::vector<OtpPageState> OtpState(const PreparedJob& p, const sim::SimNand& nand, const uint8_t* image,
                                   uint64_t image_bytes) {
  const TestDeviceDescription& d = p.device.desc;
  std::vector<OtpPageState> pages;
  for (uint32_t page = 0; page < nand.OtpPages(); ++page) {
    OtpPageState st;
    st.page = page;
    st.programs = nand.OtpPageProgramCount(page);
    st.bytes = nand.OtpPageBytes(page);
    // The expectation starts out erased, so a page for which the image has no data must still be
    // all 0xFF to match.
    std::vector<uint8_t> expect(st.bytes.size(), 0xFF);
    for (uint32_t i = 0; d.m_bHasOtp && i < d.m_Otp.area_count && i < NAND_OTP_Info::kMaxAreas; ++i) {
      const NAND_OTP_Area& a = d.m_Otp.area[i];
      if (page < a.word[0] || page - a.word[0] >= a.word[1]) continue;
      // word[2] is the byte offset of the area's data in the image. With 2112-byte pages, the
      // third page of the area starts at word[2] + 4224.
      const uint64_t at = uint64_t{a.word[2]} + uint64_t{page - a.word[0]} * expect.size();
      // A page whose data would run past the image's end keeps the erased expectation, as does
      // every page when there is no image.
      if (image == nullptr || at + expect.size() > image_bytes) continue;
      const uint8_t* from = image + at;
      const bool blank = std::all_of(from, from + static_cast<std::ptrdiff_t>(expect.size()),
                                     [](uint8_t b) { return b == 0xFF; });
      // An all-0xFF image page is not counted as image data; the expectation already has those
      // bytes.
      if (blank) continue;
      st.in_image = true;
      std::copy(from, from + static_cast<std::ptrdiff_t>(expect.size()), expect.begin());
    }
    st.matches_image = st.bytes == expect;
    pages.push_back(std::move(st));
  }
  return pages;
}

// Removes newlines and spaces at the end only; a line made of nothing else becomes empty.
std::string Trimmed(const std::string& line) {
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == ' ')) --end;
  return line.substr(0, end);
}

// JobAbort::Describe compares against the texts "simulation" and "module", so they must be changed
// in both places together.
const char* SourceName(sim::ERROR_SOURCE_E s) {
  switch (s) {
    case sim::ERROR_SOURCE_E::HOST:
      return "host";
    case sim::ERROR_SOURCE_E::MODULE:
      return "module";
    default:
      return "simulation";
  }
}

}  // namespace

// A simulation error has only its text; the others give code, place and text, as in "<operation>:
// error 12 at a.cpp:34: <text>", leaving out an empty file or text.
std::string JobAbort::Describe() const {
  std::string s = operation + ": ";
  if (source == "simulation") return s + text;
  s += "error " + std::to_string(code);
  if (!file.empty()) s += " at " + file + ":" + std::to_string(line);
  if (!text.empty()) s += ": " + text;
  if (source == "module") s += " (raised by the module without a host)";
  return s;
}

// std::set_difference needs both lists in ascending order, which MarkedBlocks provides by scanning
// blocks upwards. Marks {3, 7, 9} at the end and {3, 9} at the start give {7}.
std::vector<uint32_t> SocketOutcome::GrownBad() const {
  std::vector<uint32_t> grown;
  std::set_difference(marked_bad.begin(), marked_bad.end(), bad_at_start.begin(), bad_at_start.end(),
                      std::back_inserter(grown));
  return grown;
}

// The sockets are looked at as well as the operations, because RunJob can mark a socket failed
// from the host's final state after the last operation.
bool JobResult::AllPassed() const {
  if (abort) return false;
  for (const OpOutcome& o : ops) {
    if (!o.passed) return false;
  }
  for (const SocketOutcome& s : sockets) {
    if (s.populated && s.failed) return false;
  }
  return true;
}

// Takes the job by value and completes it before storing it in the result. All problems found here
// are thrown before a programmer exists.
PreparedJob PrepareJob(Job job) {
  PreparedJob p;
  auto device = ChooseDevice(job);
  if (!device) throw JobError(job.source + ": unknown device '" + job.device + "'");
  p.device = *device;
  if (auto why = CheckPageRam(p.device.desc, job.fpga))
    throw JobError(job.source + ": device." + why->field + ": " + why->text);
  p.geometry = GeometryOf(p.device.desc);
  // Filled in before ResolveJob and the image checks, so that they judge the operations that will
  // really run.
  if (job.operations.empty()) job.operations = DefaultOperations();
  p.factory_bad = ResolveJob(job, p.device);
  bool needs_image = false;
  bool reads = false;
  for (sim::PROG_OP_E op : job.operations) {
    needs_image = needs_image || op == sim::PROG_OP_E::PROGRAM || op == sim::PROG_OP_E::VERIFY;
    reads = reads || op == sim::PROG_OP_E::READ;
  }
  // A named image is loaded and hashed even if no operation needs it. Without one, programming,
  // verifying and reading are refused below, while a job that only erases, for example, goes on.
  if (job.image.given) {
    p.image = LoadImage(job, p.geometry, p.device.desc.m_Params.dev_blocks);
    p.image_bytes = p.image.size();
    p.image_sha256 = Sha256Hex(p.image.data(), p.image.size());
  } else if (needs_image) {
    throw JobError(job.source +
                   ": the job programs or verifies but names no image ([image] or --image/--pattern)");
  } else if (reads) {
    // The read window is the image's size: without one the read would read nothing.
    throw JobError(job.source +
                   ": the job reads but names no image, which gives the read its size ([image] or "
                   "--image, or --pattern ones with --size or --blocks)");
  }
  // Must come before the loop below: SocketDevice reads the sockets from p.job. From here on `job`
  // is moved from and must not be used.
  p.job = std::move(job);
  for (int s = 1; s <= 4; ++s) {
    const SocketSpec& spec = p.job.sockets[s - 1];
    if (!spec.populated || spec.load.empty()) continue;
    // Compares sizes only; RunJob reads the contents later. A dump of the wrong size is thus
    // reported before anything runs.
    const uint64_t dump_bytes = SocketDevice(p, s).DeviceBytes();
    const uint64_t size = RegularFileSize(spec.load, "the saved device");
    if (size != dump_bytes) {
      throw JobError(spec.load + ": the saved device of socket " + std::to_string(s) + " is " +
                     std::to_string(size) + " bytes, the device's dump is " + std::to_string(dump_bytes) +
                     " bytes");
    }
  }
  return p;
}

// `socket` is 1..4, and p.job and p.device must be set already. ID words and saved contents are
// not part of this configuration: RunJob passes them beside it in the socket options, and locks
// the OTP area on the finished device.
sim::SimNandConfig SocketDevice(const PreparedJob& p, int socket) {
  const SocketSpec& s = p.job.sockets[socket - 1];
  // The factory bad blocks are laid once the module has said where it reads their marks.
  sim::SimNandConfig c = sim::SimProgrammer::DeviceConfigFor(p.device.desc);
  c.m_ProgramFaults = s.program_faults;
  c.m_EraseFaults = s.erase_faults;
  c.m_WearOuts = s.wear_outs;
  c.m_BitFlips = s.bit_flips;
  c.m_StuckBusy = s.stuck_busy;
  c.m_Present = !s.absent;
  c.m_OtpPages = p.device.otp_pages;
  return c;
}

// Expects a PreparedJob from PrepareJob. Errors while setting up are thrown; those met once the
// programmer exists are recorded in the result's `abort`.
JobResult RunJob(const PreparedJob& p, RunObserver* observer) {
  const Job& job = p.job;
  JobResult result;
  result.image_bytes = p.image_bytes;

  sim::SimProgrammer::Options o;
  o.reply_timeout_ms = job.reply_timeout_ms;
  if (!p.device.is_build) o.test_device = p.device.desc;
  o.board = sim::SimProgrammer::BoardConfig(job.fpga, job.board_kind);
  result.fpga_version = o.board.m_FpgaVersion;
  result.fpga_revision = o.board.m_FpgaRevision;
  bool programs = false;
  // `programs` sets the job type here and later decides whether the image is checked for bad-block
  // marks.
  for (sim::PROG_OP_E op : job.operations) programs = programs || op == sim::PROG_OP_E::PROGRAM;
  o.job_type = programs ? 1 : 0;
  for (int s = 1; s <= 4; ++s) {
    const SocketSpec& spec = job.sockets[s - 1];
    sim::SimProgrammer::SocketOptions& so = o.sockets[s - 1];
    so.populated = spec.populated;
    if (!spec.populated) continue;
    so.device = SocketDevice(p, s);
    so.id_words = spec.id_words;
    if (!spec.load.empty()) {
      so.dump = ReadRegularFile(spec.load, "the saved device of socket " + std::to_string(s),
                                so.device->DeviceBytes(), "the device's dump");
    }
  }
  // Texts and numbers go into separate maps, so a setting exists only under the type the job gave
  // it. The comparison with the host's queries at the end reports a module that asked for the
  // other type.
  for (const auto& [name, v] : job.settings) {
    if (v.is_text) {
      o.strings[name] = v.text;
    } else {
      o.values[name] = v.number;
    }
  }
  if (!p.image.empty()) {
    // A bare pointer into p.image: the PreparedJob must stay alive and unchanged for as long as
    // the programmer uses these bytes.
    o.image_data = p.image.data();
    o.image_size = p.image.size();
  }
  o.window_blocks = job.window_blocks;
  o.window_page_mode = job.page_mode;
  o.host_options[sim::SimHost::kOptionByteSwap] = job.host.byte_swap;
  o.work_space_bytes = job.host.work_space;

  try {
    // Owned by the result, so the programmer and its devices are still there for the caller after
    // the run. `o` is moved from here on.
    result.programmer = std::make_unique<sim::SimProgrammer>(std::move(o));
  } catch (const std::exception& e) {
    throw JobError(job.source + ": " + e.what());
  }
  sim::SimProgrammer& prog = *result.programmer;

  for (int s = 1; s <= 4; ++s) {
    SocketOutcome& so = result.sockets[s - 1];
    so.socket = s;
    so.populated = job.sockets[s - 1].populated;
    if (so.populated) {
      so.device = DeviceText(p, job.sockets[s - 1]);
      so.factory_bad = p.factory_bad[s - 1];
      if (sim::SimNand* nand = prog.Device(s)) {
        if (job.sockets[s - 1].otp_locked) nand->LockOtp();
      }
    }
  }

  // With `abort` set the loop below runs no operation, yet teardown and the final collection go
  // ahead.
  if (prog.Start() == nullptr) {
    result.abort = JobAbort{
        "Start", "simulation", 0, 0, "", "the module handed out no algorithm: " + prog.FailureReason()};
  }

  // Initialize first, then the job's operations.
  std::vector<sim::PROG_OP_E> ops{sim::PROG_OP_E::INITIALIZE};
  ops.insert(ops.end(), job.operations.begin(), job.operations.end());
  // Rounds up, so a partly filled last block counts: with 1000-byte blocks, 2500 bytes give 3499 /
  // 1000 = 3.
  const uint32_t image_blocks =
      static_cast<uint32_t>((p.image_bytes + p.geometry.BlockBytes() - 1) / p.geometry.BlockBytes());
  bool powered = false;
  MarkPlaces places;

  for (size_t i = 0; i < ops.size() && !result.abort; ++i) {
    const sim::PROG_OP_E op = ops[i];
    OpOutcome out;
    out.op = op;
    out.name = sim::ProgOpName(op);
    const bool paged =
        op == sim::PROG_OP_E::PROGRAM || op == sim::PROG_OP_E::VERIFY || op == sim::PROG_OP_E::READ;
    if (observer) observer->OpStarted(i, ops.size(), out.name, paged ? image_blocks : 0, prog.Host());
    const double cpu0 = CpuSeconds();

    // Where each socket's device failures of this operation start, for programs and erases.
    std::array<std::array<size_t, 2>, 4> matched{};
    // Both cursors of a socket (0: programs, 1: erases) start at the present end of the device's
    // list, so failures of earlier operations are not matched again.
    for (int s = 1; s <= 4; ++s) {
      if (const sim::SimNand* nand = prog.Device(s)) matched[s - 1].fill(nand->FailedCommands().size());
    }
    const bool erases_by_scheme = op == sim::PROG_OP_E::ERASE && prog.ModuleErasesByScheme();
    // A read adds one entry per socket, each other operation a single entry for all sockets.
    std::vector<std::pair<int, sim::OpResult>> runs;  // socket read (0: all sockets), result
    if (op == sim::PROG_OP_E::READ) {
      std::vector<int> targets = job.read_sockets;
      if (targets.empty()) {
        for (int s = 1; s <= 4; ++s) {
          if (job.sockets[s - 1].populated) targets.push_back(s);
        }
      }
      for (int s : targets) {
        // A socket already out of the job has nothing to read.
        if (prog.Host().SocketState(s) != sim::SimHost::SKT_STATE_ACTIVE) continue;
        sim::OpOptions oo;
        oo.read_socket = s;
        oo.read_bytes = p.image_bytes;
        runs.emplace_back(s, prog.RunOp(op, oo));
        // An error stops the remaining reads; the sockets read so far keep their entries.
        if (runs.back().second.error_source != sim::ERROR_SOURCE_E::NONE) break;
      }
    } else {
      runs.emplace_back(0, prog.RunOp(op));
    }

    // Stays true unless a run clears it, so a read whose sockets have all dropped out counts as
    // passed.
    out.passed = true;
    bool answered = false;
    for (auto& [read_socket, r] : runs) {
      out.time_ns += r.time_ns;
      out.calls += r.calls;
      // The answer of the first call, or of the first one that did not pass.
      if (r.returned && (!answered || (!r.Passed() && out.passed))) out.code = r.code;
      answered = answered || r.returned;
      if (read_socket != 0) out.read_sockets.push_back(read_socket);
      if (r.error_source != sim::ERROR_SOURCE_E::NONE) {
        result.abort = JobAbort{
            out.name, SourceName(r.error_source), r.error.code, r.error.line, r.error.file, r.error.text};
      }
      // Must follow the choice of out.code above, which uses the old value to spot the first run
      // that did not pass: codes 0 (passed), 5 and 7 (both not) leave 5.
      if (!r.Passed()) out.passed = false;
      unsigned failed_sockets = 0;  // bit s - 1: socket s failed in this operation
      for (const sim::SimHost::FailReport& fr : r.reports) {
        for (int dut = 0; dut < 4; ++dut) {
          // DUT bit 0 is socket 4, which is bit 3 here. The set is completed in a pass of its own,
          // because NamesSocket needs all failed sockets before the first log line is assigned.
          if ((fr.dut_mask & (1u << dut)) != 0) failed_sockets |= 1u << (3 - dut);
        }
      }
      for (const sim::SimHost::FailReport& fr : r.reports) {
        for (int dut = 0; dut < 4; ++dut) {
          // One report may name several DUTs and becomes a separate failure for each of their
          // sockets.
          if ((fr.dut_mask & (1u << dut)) == 0) continue;
          const int socket = 4 - dut;
          SocketFailure f;
          f.operation = out.name;
          f.dev_op = static_cast<uint32_t>(fr.op);
          f.address = fr.address;
          f.data = fr.data;
          f.otp = IsOtpAddress(p, fr.address);
          if (fr.op == 0)
            f.id_read = IdWordRead(prog.Device(socket), fr.address, fr.data, p.device.desc.m_Parms.id1);
          // Needs f.otp, f.dev_op, f.address and f.data, so it comes after they are filled in.
          f.block_kind = BlockKind(f, op, erases_by_scheme);
          if (sim::SimNand* nand = prog.Device(socket); nand != nullptr && !f.otp) {
            // The k-th failed program (erase) the module reported in this operation is the
            // k-th the device saw.
            const bool erase = f.dev_op == kDevOpErase;
            if (erase || f.dev_op == kDevOpProgram) {
              // Programs and erases advance separately through the same list. If the device saw
              // program block 3, erase block 7, program block 5, the first program report gets
              // block 3 and the second skips the erase and gets block 5.
              size_t& next = matched[socket - 1][erase ? 1 : 0];
              const std::vector<sim::SimFailedCommand>& seen = nand->FailedCommands();
              while (next < seen.size() && seen[next].m_Erase != erase) ++next;
              // When the device has no failure left to match, device block and page stay unset.
              if (next < seen.size()) {
                f.device_block = seen[next].m_Block;
                if (!erase) f.device_page = seen[next].m_Page;
                ++next;
              }
            }
          }
          for (const std::string& line : r.event_log) {
            // The log lines cover the whole run, so a line repeats for each failure of the same
            // socket, and one naming two sockets goes to both.
            if (NamesSocket(line, socket, failed_sockets)) f.log.push_back(Trimmed(line));
          }
          result.sockets[socket - 1].failures.push_back(std::move(f));
        }
      }
    }
    if (op == sim::PROG_OP_E::READ && runs.empty()) out.passed = true;
    out.cpu_seconds = CpuSeconds() - cpu0;

    for (int s = 1; s <= 4; ++s) {
      SocketOutcome& so = result.sockets[s - 1];
      // Each socket gets one entry per operation, so op_results lines up with result.ops. "-"
      // remains for a socket that was not read.
      std::string r = "-";
      for (auto& [read_socket, res] : runs) {
        if (read_socket != 0 && read_socket != s) continue;
        r = sim::SktResultName(res.Socket(s));
        // Moved, not copied, since the data can be a whole image; a later read of the same socket
        // replaces it.
        if (read_socket == s && res.returned) so.read_data = std::move(res.read_data);
      }
      if (!so.populated) r = "empty";
      // Depends on the exact text that SktResultName gives for a failed socket.
      if (r == "fail") so.failed = true;
      so.op_results.push_back(r);
    }
    if (op == sim::PROG_OP_E::INITIALIZE && !result.abort) {
      places = ModulePlaces(prog, p.device.desc.m_Params.dev_blocks);
      auto check = job.settings.find("Check BB Marker In DataFile");
      // The check is on by default: only a numeric setting of 0 turns it off, and a missing or
      // text setting leaves it on.
      const bool checks = check == job.settings.end() || check->second.is_text || check->second.number != 0;
      if (programs && checks) result.refused = ImageMarkProblem(p, places);
      // Stops before any mark is laid or any of the job's own operations runs. Initialize is still
      // listed, and teardown follows as usual.
      if (!result.refused.empty()) {
        if (observer) observer->OpEnded(i, out);
        result.ops.push_back(std::move(out));
        break;
      }
      LayFactoryMarks(p, prog, places);
      for (int s = 1; s <= 4; ++s) {
        if (const sim::SimNand* nand = prog.Device(s))
          result.sockets[s - 1].bad_at_start = MarkedBlocks(places, *nand);
      }
    }
    // Set even if power-up itself ended in an error, so the power-down after the loop covers that
    // case as well.
    if (op == sim::PROG_OP_E::POWER_UP) powered = true;
    if (op == sim::PROG_OP_E::POWER_DOWN) powered = false;
    result.total_time_ns += out.time_ns;
    if (observer) observer->OpEnded(i, out);
    result.ops.push_back(std::move(out));
  }

  // After an error the devices are still powered down, as the host program would.
  if (result.abort && powered) prog.RunOp(sim::PROG_OP_E::POWER_DOWN);

  prog.Teardown();
  // Asked for only after Teardown, whose findings these are.
  result.teardown_problems = prog.TeardownProblems();
  result.event_log = prog.Host().EventLog();
  result.debug_text = prog.DebugText();
  result.byte_swap_queries = prog.Host().OptionQueries(sim::SimHost::kOptionByteSwap);
  result.work_space_queries = prog.Host().WorkSpaceQueries();
  const std::set<std::string> asked = prog.Host().QueriedSettings();
  const std::set<std::string> as_number = prog.Host().QueriedValues();
  const std::set<std::string> as_text = prog.Host().QueriedStrings();
  for (const auto& [name, v] : job.settings) {
    // A setting the module never asked for is only listed. A warning needs queries of the wrong
    // type alone: if the module asked for the name both ways, one of them fitted.
    if (!asked.count(name)) {
      result.unused_settings.push_back(name);
    } else if (v.is_text && as_number.count(name) && !as_text.count(name)) {
      result.setting_warnings.push_back("the setting \"" + name + "\" is the text \"" + v.text +
                                        "\", but the module asked for it as a number");
    } else if (!v.is_text && as_text.count(name) && !as_number.count(name)) {
      result.setting_warnings.push_back("the setting \"" + name + "\" is the number " +
                                        std::to_string(v.number) + ", but the module asked for it as a text");
    }
  }
  for (int s = 1; s <= 4; ++s) {
    SocketOutcome& so = result.sockets[s - 1];
    if (!so.populated) continue;
    // A socket the host holds as failed at the end failed, whatever the operations showed.
    if (prog.Host().SocketFailed(s)) so.failed = true;
    if (const sim::SimNand* nand = prog.Device(s)) {
      // Uses the same places as bad_at_start, so the difference in GrownBad comes from marks and
      // not from looking elsewhere.
      so.marked_bad = MarkedBlocks(places, *nand);
      if (nand->OtpPages() != 0) {
        // Compares with the image as the host holds it after the run, not with p.image directly.
        so.otp = OtpState(p, *nand, prog.Host().ImageData(), prog.Host().ImageSize());
        so.otp_locked = nand->OtpLocked();
      }
    }
  }
  return result;
}

}  // namespace nandprog
