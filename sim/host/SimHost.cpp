/*
 * Answers a flash programming module's calls to its host out of plain memory, keeps a record of
 * them, and passes pin, supply and socket changes on to a board when one is attached. The test
 * side loads the image, settings, sockets and sector tables first, lets the module run against the
 * override methods, then reads the records back. The stream, ImageBufGet and the image windows all
 * read one private mapping. Mistakes in the module's calls are noted through Usage or the buffer
 * error list, while bad test-side arguments throw std::invalid_argument. m_mutex is not recursive,
 * so code that holds it must not call a method that locks it.
 */
#include "sim/host/SimHost.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/bus/Clock.h"

namespace sim {

namespace {

// Freed buffers are kept (and poisoned) up to this total, so that a second free of the same
// pointer is recognised as such rather than hitting a newer buffer at the same address.
constexpr uint64_t kQuarantineBytes = 16u * 1024 * 1024;
// Differs from kFreshFill (0xA5), so a memory dump tells a buffer that was freed from one that was
// handed out but not yet written.
constexpr uint8_t kFreedFill = 0xDD;

std::string PtrText(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

}  // namespace

// The suffix depends on has_text, not on whether text is empty: a raise with the text "" ends in
// ": ", a raise with a null text ends at the line number.
std::string HostError::Describe() const {
  std::string out = "error " + std::to_string(code) + " at " + file + ":" + std::to_string(line);
  if (has_text) out += ": " + text;
  return out;
}

// m_sector_count already holds its default here, but the selection tables are still empty vectors.
// Without SetSectorCount, SectorSelGet(0, 0) would pass the bounds check and index an empty table.
SimHost::SimHost() {
  SetSectorCount(kDefaultSectors);
  SetWorkSpaceSize(kDefaultWorkSpaceBytes);
}

SimHost::~SimHost() {
  ReleaseImage();
}

// Locks m_mutex itself, so callers must have released it. That is why SFValueGet checks its
// arguments before its locked block and SocketFailReport closes its block before testing the mask.
void SimHost::Usage(const std::string& what) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_usage_errors.push_back(what);
}

// ---------------------------------------------------------------- supplies, pins, timing

void SimHost::SupplySet(int supply, uint16_t level, bool last) {
  // Indexes directly by supply number; the three public setters pass 1, 2 and 3, and entry 0 of
  // the four stays unused. SupplyLevel, which takes a number from outside, does the range check.
  m_supply_level[supply] = level;
  m_supply_calls.push_back({supply, level, last});
  if (m_board_p) m_board_p->Supply(supply, level);
}

void SimHost::Supply1Set(uint16_t level, bool last) {
  SupplySet(1, level, last);
}
void SimHost::Supply2Set(uint16_t level, bool last) {
  SupplySet(2, level, last);
}
void SimHost::Supply3Set(uint16_t level, bool last) {
  SupplySet(3, level, last);
}

uint16_t SimHost::SupplyLevel(int supply) const {
  return supply >= 1 && supply <= 3 ? m_supply_level[supply] : 0;
}

void SimHost::PinLevelSet(PIN_NAME_E pin, PIN_LEVEL_E level, int, int) {
  m_pin_levels[pin] = level;
  ++m_pin_level_calls;
  if (m_board_p) m_board_p->PinLevel(pin, level);
}

bool SimHost::PinLevel(PIN_NAME_E pin, PIN_LEVEL_E* level) const {
  auto it = m_pin_levels.find(pin);
  if (it == m_pin_levels.end()) return false;
  if (level) *level = it->second;
  return true;
}

void SimHost::PinModeSet(PIN_NAME_E pin, int mode, int level) {
  m_pin_modes[pin] = {mode, level};
  if (m_board_p) m_board_p->PinMode(pin, mode, level);
}

bool SimHost::PinModeOf(PIN_NAME_E pin, PinMode* mode) const {
  auto it = m_pin_modes.find(pin);
  if (it == m_pin_modes.end()) return false;
  if (mode) *mode = it->second;
  return true;
}

void SimHost::NandPinsSet(int count, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
  m_nand_pins_calls.push_back({count, we, oe, ale, cle});
  if (m_board_p) m_board_p->NandPins(we, oe, ale, cle);
}

// An attached board's answer wins, and what SetPinCheck stored then has no effect. Without a
// board, a pin that was never set counts as good.
bool SimHost::PinCheck(PIN_NAME_E pin) {
  if (m_board_p) return m_board_p->PinCheck(pin);
  auto it = m_pin_check.find(pin);
  return it == m_pin_check.end() ? true : it->second;
}

void SimHost::Delay(uint32_t time) {
  ++m_delay_calls;
  m_delay_total += time;
  m_last_delay = time;
  plat::DelayUs(time);
}

void SimHost::HwParamSet(uint32_t value) {
  m_hw_param = value;
  ++m_hw_param_calls;
  if (m_board_p) m_board_p->HwParam(value);
}

void SimHost::CmdPhaseSet(int phase) {
  // The phase is stored before it is checked, so CmdPhase() also shows an invalid value. Only 1
  // and 2 may index the three-entry counter array; other values add a usage error instead.
  m_cmd_phase = phase;
  if (phase == 1 || phase == 2) {
    ++m_cmd_phase_calls[phase];
  } else {
    Usage("CmdPhaseSet: phase " + std::to_string(phase));
  }
}

uint32_t SimHost::CmdPhaseCalls(int phase) const {
  return phase == 1 || phase == 2 ? m_cmd_phase_calls[phase] : 0;
}

void SimHost::BBScanStateSet(int state) {
  m_bb_scan_states.push_back(state);
}

// The record keeps the raw number while the board sees only on or off: a call with 2 is stored as
// 2 and forwarded as true.
void SimHost::DevicePoweredSet(int powered) {
  m_powered_states.push_back(powered);
  if (m_board_p) m_board_p->DevicePowered(powered != 0);
}

// ---------------------------------------------------------------- addresses

void SimHost::AttachBoard(HostBoardLink* board) {
  // The old board is still called here, so it must exist until another board, or null, has been
  // attached. Attaching the same board again skips this step and just renews its stream source and
  // socket states.
  if (m_board_p && m_board_p != board) m_board_p->StreamSourceSet(nullptr);
  m_board_p = board;
  if (!m_board_p) return;
  m_board_p->StreamSourceSet(this);
  for (int s = 1; s <= kSockets; ++s) m_board_p->SocketEnabled(s, m_state[s] == SKT_STATE_ACTIVE);
}

void SimHost::SetResourceAddr(int index, BusAddr addr) {
  m_resource_addrs[index] = addr;
}

// With a board attached the answer comes from the board alone; the table filled by SetResourceAddr
// is consulted only while none is. The five address getters below choose in the same way.
SimHost::BusAddr SimHost::ResourceAddrGet(int index) {
  if (m_board_p) return m_board_p->ResourceAddr(index);
  auto it = m_resource_addrs.find(index);
  return it == m_resource_addrs.end() ? 0 : it->second;
}

SimHost::BusAddr SimHost::AuxAddrGet() {
  return m_board_p ? m_board_p->AuxAddr() : m_aux_addr;
}
SimHost::BusAddr SimHost::GangPortAddrGet() {
  return m_board_p ? m_board_p->GangPortAddr() : m_gang_port_addr;
}
SimHost::BusAddr SimHost::CompareValueAddrGet() {
  return m_board_p ? m_board_p->CompareValueAddr() : m_compare_value_addr;
}
SimHost::BusAddr SimHost::CompareMaskAddrGet() {
  return m_board_p ? m_board_p->CompareMaskAddr() : m_compare_mask_addr;
}
SimHost::BusAddr SimHost::SinglePortAddrGet() {
  return m_board_p ? m_board_p->SinglePortAddr() : m_single_port_addr;
}

// ---------------------------------------------------------------- settings

void SimHost::SetValue(const std::string& name, uint32_t value) {
  // Erasing the name from the other map keeps it in at most one of the two, so a number set over a
  // text makes SFStringGet answer false from then on.
  m_strings.erase(name);
  m_values[name] = value;
}

void SimHost::SetString(const std::string& name, const std::string& value) {
  m_values.erase(name);
  m_strings[name] = value;
}

void SimHost::Remove(const std::string& name) {
  m_values.erase(name);
  m_strings.erase(name);
}

void SimHost::Clear() {
  m_values.clear();
  m_strings.clear();
}

std::set<std::string> SimHost::QueriedSettings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queried;
}

std::set<std::string> SimHost::QueriedValues() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queried_values;
}

std::set<std::string> SimHost::QueriedStrings() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queried_strings;
}

bool SimHost::SFValueGet(const char* name, uint32_t* value) {
  if (!name || !value) {
    Usage("SFValueGet: null argument");
    return false;
  }
  {
    // The name is noted before the lookup, so settings that the module asked for but nobody set
    // show up in the queried sets too.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queried.insert(name);
    m_queried_values.insert(name);
  }
  auto it = m_values.find(name);
  if (it == m_values.end()) return false;
  *value = it->second;
  return true;
}

// The text handed out still belongs to m_strings. The pointer holds only until that setting is
// replaced or removed, or Clear runs.
bool SimHost::SFStringGet(const char* name, const char** value) {
  if (!name || !value) {
    Usage("SFStringGet: null argument");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queried.insert(name);
    m_queried_strings.insert(name);
  }
  auto it = m_strings.find(name);
  if (it == m_strings.end()) return false;
  *value = it->second.c_str();
  return true;
}

// ---------------------------------------------------------------- image

void SimHost::ReleaseImage() {
  if (m_map_p) munmap(m_map_p, m_map_bytes);
  m_map_p = nullptr;
  m_map_bytes = 0;
  m_image_p = nullptr;
  m_image_size = 0;
}

// Has to run after m_image_size gets its new value, because the size text is built from it. The
// text is kept as a member so that InfoStrGet can return a pointer to it; such a pointer may go
// stale at the next image change.
void SimHost::ImageChanged() {
  m_image_size_text = std::to_string(m_image_size);
  m_stream_pos = 0;
}

void SimHost::SetImage(const std::vector<uint8_t>& bytes) {
  SetImage(bytes.data(), bytes.size());
}

void SimHost::SetImage(const uint8_t* data, size_t size) {
  if (!data && size > 0) throw std::invalid_argument("SetImage: null data");
  // The old image is unmapped before the new bytes are copied, so data must not point into the
  // current image.
  ReleaseImage();
  if (size > 0) {
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    std::memcpy(map, data, size);
    // The pages are writable only for the copy. Afterwards a write through a pointer from
    // ImageBufGet or a window faults at the offending instruction.
    mprotect(map, size, PROT_READ);
    m_map_p = map;
    m_map_bytes = size;
    m_image_p = static_cast<const uint8_t*>(map);
    m_image_size = size;
  }
  ImageChanged();
}

bool SimHost::MapImageFile(const std::string& path, std::string* error) {
  // The image is emptied before the file is touched, so each failure return below leaves size 0,
  // the size text "0" and stream position 0.
  ReleaseImage();
  ImageChanged();
  // Builds its message from errno, so it has to run before a close or munmap that might overwrite
  // errno. The failure paths therefore call it first and clean up second, or set errno themselves
  // just before.
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + " " + path + ": " + std::strerror(errno);
    return false;
  };
  // Without blocking: a FIFO is refused below instead of waiting for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail("cannot open");
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    bool r = fail("cannot stat");
    close(fd);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return fail("not a regular file:");
  }
  // The file is read once into private memory: a file that shrinks or is rewritten later cannot
  // reach the image (a mapping of the file would fault or change under the module).
  size_t size = static_cast<size_t>(st.st_size);
  // An empty file succeeds without a mapping, since mmap rejects a length of 0. ImageData() is
  // then null and ImageSize() 0.
  if (size > 0) {
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
      bool r = fail("cannot allocate memory for");
      close(fd);
      return r;
    }
    size_t done = 0;
    // read may return fewer bytes than asked, so the loop goes on at map + done until the size
    // reported by fstat is reached. An interrupted read is simply repeated; bytes appended to the
    // file after the fstat are not taken in.
    while (done < size) {
      const ssize_t n = read(fd, static_cast<uint8_t*>(map) + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // End of file is not an error to read and leaves errno unset, so a value is supplied for
        // the message text.
        if (n == 0) errno = EIO;
        bool r = fail(n == 0 ? "shrank while read:" : "cannot read");
        munmap(map, size);
        close(fd);
        return r;
      }
      done += static_cast<size_t>(n);
    }
    mprotect(map, size, PROT_READ);
    m_map_p = map;
    m_map_bytes = size;
    m_image_p = static_cast<const uint8_t*>(map);
    m_image_size = size;
  }
  close(fd);
  ImageChanged();
  return true;
}

void SimHost::ClearImage() {
  ReleaseImage();
  ImageChanged();
}

void SimHost::SetInfoStr(int index, const std::string& text) {
  m_info_strings[index] = text;
}

const char* SimHost::InfoStrGet(int index) {
  if (index == kInfoImageSize) return m_image_size_text.c_str();
  auto it = m_info_strings.find(index);
  return it == m_info_strings.end() ? "" : it->second.c_str();
}

int SimHost::OptionGet(int index) {
  ++m_option_queries[index];
  auto it = m_options.find(index);
  return it == m_options.end() ? 0 : it->second;
}

uint32_t SimHost::ImageBufGet(uint32_t addr, void** buffer, uint32_t length) {
  ++m_image_buf_calls;
  if (!buffer) {
    Usage("ImageBufGet: null buffer pointer");
    return 0;
  }
  // An address at or past the end gives null and 0, which also covers an empty image. Inside the
  // image the length is clipped: with 100 bytes, address 90 and length 20 the answer is 10.
  if (addr >= m_image_size) {
    *buffer = nullptr;
    return 0;
  }
  *buffer = const_cast<uint8_t*>(m_image_p + addr);
  return static_cast<uint32_t>(std::min<uint64_t>(length, m_image_size - addr));
}

// ---------------------------------------------------------------- windows

ImagePageInfo SimHost::BuildWindow(const uint8_t* base, uint64_t size, uint32_t block_bytes,
                                   uint32_t first_block, uint32_t num_blocks) const {
  if (block_bytes == 0) throw std::invalid_argument("window: block size 0");
  if (size == 0 || !base) throw std::invalid_argument("window: no data");
  if (num_blocks == 0) throw std::invalid_argument("window: no blocks");
  // The factors are widened before multiplying, so an offset beyond 4 GiB is kept whole. It is
  // later split into halves: begin 0x100000200 gives img_offset 0x200 and img_offset_hi 1.
  uint64_t begin = uint64_t{first_block} * block_bytes;
  if (begin >= size) throw std::invalid_argument("window: first block beyond the data");
  // Example with size 1000, block_bytes 256, first_block 2 and num_blocks 5: begin is 512, the
  // requested end 1792 is clipped to 1000, end_data_p points at byte 999, and num_sectors is (488
  // + 255) / 256 = 2, the second sector being partial.
  uint64_t end = std::min<uint64_t>(size, begin + uint64_t{num_blocks} * block_bytes);
  ImagePageInfo info;
  info.beg_data_p = base + begin;
  info.end_data_p = base + end - 1;
  info.img_offset = static_cast<uint32_t>(begin);
  info.img_offset_hi = static_cast<uint32_t>(begin >> 32);
  info.img_offset64 = begin;
  info.beg_sector = first_block;
  info.num_sectors = static_cast<uint32_t>((end - begin + block_bytes - 1) / block_bytes);
  info.page_mode = m_window_page_mode;
  return info;
}

std::vector<ImagePageInfo> SimHost::BuildWindows(const uint8_t* base, uint64_t size, uint32_t block_bytes,
                                                 uint32_t blocks_per_window) const {
  if (block_bytes == 0) throw std::invalid_argument("window: block size 0");
  if (blocks_per_window == 0) throw std::invalid_argument("window: no blocks");
  std::vector<ImagePageInfo> out;
  // Rounds up so that a partial last block gets a window: 1000 bytes in blocks of 256 make 4
  // blocks, and with 3 per window the windows start at blocks 0 and 3, the second holding 232
  // bytes. With size 0 the loop does not run and the list is empty, whereas BuildWindow throws.
  uint64_t blocks = (size + block_bytes - 1) / block_bytes;
  for (uint64_t first = 0; first < blocks; first += blocks_per_window) {
    out.push_back(BuildWindow(base, size, block_bytes, static_cast<uint32_t>(first), blocks_per_window));
  }
  return out;
}

ImagePageInfo SimHost::ImageWindow(uint32_t block_bytes) const {
  // The largest block count stands for "to the end"; BuildWindow clips it to the data. Starting
  // from block 0, its product with block_bytes still fits in 64 bits.
  return BuildWindow(m_image_p, m_image_size, block_bytes, 0, std::numeric_limits<uint32_t>::max());
}

ImagePageInfo SimHost::ImageWindow(uint32_t block_bytes, uint32_t first_block, uint32_t num_blocks) const {
  return BuildWindow(m_image_p, m_image_size, block_bytes, first_block, num_blocks);
}

std::vector<ImagePageInfo> SimHost::ImageWindows(uint32_t block_bytes, uint32_t blocks_per_window) const {
  return BuildWindows(m_image_p, m_image_size, block_bytes, blocks_per_window);
}

// Refilling may move the buffer, so windows from ReadWindow or ReadWindows have to be built after
// this call. With 0 bytes, ReadWindow throws for lack of data.
void SimHost::PrepareReadBack(uint64_t bytes) {
  m_read_back.assign(bytes, 0xFF);
}

ImagePageInfo SimHost::ReadWindow(uint32_t block_bytes) const {
  return BuildWindow(m_read_back.data(), m_read_back.size(), block_bytes, 0,
                     std::numeric_limits<uint32_t>::max());
}

ImagePageInfo SimHost::ReadWindow(uint32_t block_bytes, uint32_t first_block, uint32_t num_blocks) const {
  return BuildWindow(m_read_back.data(), m_read_back.size(), block_bytes, first_block, num_blocks);
}

std::vector<ImagePageInfo> SimHost::ReadWindows(uint32_t block_bytes, uint32_t blocks_per_window) const {
  return BuildWindows(m_read_back.data(), m_read_back.size(), block_bytes, blocks_per_window);
}

// ---------------------------------------------------------------- streaming

void SimHost::StreamAnswer(uint32_t* state, uint64_t* position, uint32_t* extra) const {
  // Cannot wrap below zero: ImageChanged resets the position, and HSStreamCtrl refuses moves
  // beyond the image size. A position equal to the size is valid and answers HS_STATE_END with 0
  // bytes left.
  uint64_t left = m_image_size - m_stream_pos;
  if (state) *state = left > 0 ? HS_STATE_DATA : HS_STATE_END;
  if (position) *position = m_stream_pos;
  if (extra) *extra = static_cast<uint32_t>(std::min<uint64_t>(left, std::numeric_limits<uint32_t>::max()));
}

// Copies from the current position but does not move it; only HSStreamCtrl does. Two reads without
// an advance between them return the same bytes.
uint32_t SimHost::StreamRead(uint8_t* dst, uint32_t n) {
  if (!dst || !m_image_p || m_stream_pos >= m_image_size) return 0;
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, m_image_size - m_stream_pos));
  std::memcpy(dst, m_image_p + m_stream_pos, count);
  return count;
}

bool SimHost::HSStreamCtrl(int cmd, uint32_t* state, uint64_t* position, uint32_t* extra) {
  // The range test protects the counter array, which has entries only up to command 3. Counting
  // comes before the checks below, so refused advances and seeks are counted as well.
  if (cmd >= HS_CMD_QUERY && cmd <= HS_CMD_SEEK) ++m_stream_calls[cmd];
  switch (cmd) {
    case HS_CMD_QUERY:
      break;
    case HS_CMD_ADVANCE:
      if (!extra) {
        Usage("HSStreamCtrl: advance without a byte count");
        return false;
      }
      // Compares with the bytes left rather than adding to the position, so there is no sum that
      // could overflow. With 1000 bytes at position 900, an advance by 100 is accepted and reaches
      // the end; 101 is refused and the position stays at 900.
      if (*extra > m_image_size - m_stream_pos) return false;
      m_stream_pos += *extra;
      break;
    case HS_CMD_SEEK:
      if (!position) {
        Usage("HSStreamCtrl: seek without a position");
        return false;
      }
      if (m_refuse_seeks || *position > m_image_size) return false;
      m_stream_pos = *position;
      break;
    default:
      Usage("HSStreamCtrl: command " + std::to_string(cmd));
      return false;
  }
  StreamAnswer(state, position, extra);
  return true;
}

// ---------------------------------------------------------------- buffers

void SimHost::FailMemBufGetAt(uint32_t n) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fail_mem_buf_at = n;
}

void* SimHost::MemBufGet(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_mem_buf_get_calls;
  // Counts down once per call and fails the call that reaches 0, after which the counter is 0 and
  // the feature is off. FailMemBufGetAt(3) lets two calls past this test and fails the third.
  if (m_fail_mem_buf_at != 0 && --m_fail_mem_buf_at == 0) return nullptr;
  // The sum is 64 bits wide, and reaching the limit exactly is allowed: with a limit of 1000 and
  // 900 bytes live, a request for 100 passes and one for 101 answers null.
  if (m_mem_limit != 0 && m_live_bytes + bytes > m_mem_limit) return nullptr;
  // A zero-byte request still gets a distinct buffer, so that it can be freed like any other.
  std::unique_ptr<uint8_t[]> mem(new (std::nothrow) uint8_t[std::max<uint32_t>(bytes, 1)]);
  if (!mem) return nullptr;
  std::memset(mem.get(), kFreshFill, std::max<uint32_t>(bytes, 1));
  void* p = mem.get();
  m_buffers[p] = Buffer{std::move(mem), bytes, ++m_buffer_serial};
  m_live_bytes += bytes;
  return p;
}

void SimHost::MemBufFree(void* buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_buffers.find(buffer);
  // A pointer that is not live is either still in quarantine, and so a double free, or unknown.
  // Both are only recorded; the memory and the byte counts stay as they are.
  if (it == m_buffers.end()) {
    auto freed = m_freed.find(buffer);
    if (freed != m_freed.end()) {
      m_buffer_errors.push_back("MemBufFree: double free of buffer #" + std::to_string(freed->second.serial) +
                                " (" + std::to_string(freed->second.size) + " bytes) at " + PtrText(buffer));
    } else {
      m_buffer_errors.push_back("MemBufFree: foreign pointer " + PtrText(buffer));
    }
    return;
  }
  Buffer buf = std::move(it->second);
  m_buffers.erase(it);
  m_live_bytes -= buf.size;
  std::memset(buf.bytes.get(), kFreedFill, std::max<uint32_t>(buf.size, 1));
  m_freed_bytes += buf.size;
  // The quarantine takes over ownership, so the allocator cannot hand out this address again while
  // the entry exists. An address is therefore never in m_buffers and m_freed at the same time.
  m_freed[buffer] = Freed{std::move(buf.bytes), buf.size, buf.serial};
  m_freed_order.push_back(buffer);
  // Releases the oldest entries first until the total fits. A single buffer of 20 MiB exceeds the
  // 16 MiB by itself, so it pushes out everything before it and then itself; freeing it again is
  // reported as a foreign pointer.
  while (m_freed_bytes > kQuarantineBytes && !m_freed_order.empty()) {
    auto old = m_freed.find(m_freed_order.front());
    m_freed_order.pop_front();
    m_freed_bytes -= old->second.size;
    m_freed.erase(old);
  }
}

size_t SimHost::LiveBuffers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_buffers.size();
}

uint64_t SimHost::LiveBufferBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_live_bytes;
}

uint32_t SimHost::MemBufGetCalls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_mem_buf_get_calls;
}

std::vector<std::string> SimHost::BufferErrors() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_buffer_errors;
}

// The leaked buffers stay live and can still be freed afterwards. A second call adds an entry
// again for each one that remains.
std::vector<std::string> SimHost::CheckLeaks() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& [p, buf] : m_buffers) {
    m_buffer_errors.push_back("leak: buffer #" + std::to_string(buf.serial) + " (" +
                              std::to_string(buf.size) + " bytes) at " + PtrText(p) + " was never freed");
  }
  return m_buffer_errors;
}

void SimHost::SetWorkSpaceSize(uint32_t bytes) {
  // May reallocate, so a pointer taken earlier from WorkSpaceGet or WorkSpace() must not be used
  // after a resize.
  m_work_space.assign(bytes, kFreshFill);
}

uint32_t SimHost::OptionQueries(int index) const {
  auto it = m_option_queries.find(index);
  return it == m_option_queries.end() ? 0 : it->second;
}

uint32_t SimHost::WorkSpaceGet(void** out) {
  ++m_work_space_queries;
  if (!out) {
    Usage("WorkSpaceGet: null out pointer");
    return WorkSpaceSize();
  }
  *out = m_work_space.empty() ? nullptr : m_work_space.data();
  return WorkSpaceSize();
}

// ---------------------------------------------------------------- event log, errors

void SimHost::EvtLogPost(const char* line) {
  if (!line) {
    Usage("EvtLogPost: null line");
    return;
  }
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_event_log.emplace_back(line);
    // The sink is copied under the lock and called after it is released, so a sink may itself call
    // EventLog() or post a line without deadlocking. A sink replaced at that moment can still
    // receive this one line.
    sink = m_event_sink;
  }
  if (sink) sink(line);
}

std::vector<std::string> SimHost::EventLog() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_event_log;
}

void SimHost::ClearEventLog() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_event_log.clear();
}

void SimHost::SetEventLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_event_sink = std::move(sink);
}

void SimHost::ExceptionRaise(uint32_t code, uint16_t line, const char* file, const char* text) {
  HostError error;
  error.code = code;
  error.line = line;
  error.file = file ? file : "";
  error.has_text = text != nullptr;
  error.text = text ? text : "";
  {
    // Recorded before the throw, so Errors() holds the error even when the module catches the
    // exception itself.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(error);
  }
  throw error;
}

std::vector<HostError> SimHost::Errors() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_errors;
}

HostError SimHost::LastError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_errors.empty() ? HostError{} : m_errors.back();
}

void SimHost::ClearErrors() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_errors.clear();
}

std::vector<std::string> SimHost::UsageErrors() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_usage_errors;
}

// ---------------------------------------------------------------- sockets

void SimHost::SetSocketStateInternal(int socket, int state) {
  // The board hears only about crossings of the active boundary: ACTIVE to FAILED is forwarded as
  // false, FAILED to EMPTY is not forwarded at all.
  bool was_active = m_state[socket] == SKT_STATE_ACTIVE;
  m_state[socket] = state;
  bool active = state == SKT_STATE_ACTIVE;
  if (m_board_p && was_active != active) m_board_p->SocketEnabled(socket, active);
}

bool SimHost::AnySocketActive() const {
  for (int s = 1; s <= kSockets; ++s) {
    if (m_state[s] == SKT_STATE_ACTIVE) return true;
  }
  return false;
}

void SimHost::SocketStateSet(int state, uint16_t socket) {
  if (!ValidSocket(socket)) {
    Usage("SocketStateSet: socket " + std::to_string(socket));
    return;
  }
  if (state != SKT_STATE_ACTIVE && state != SKT_STATE_DISABLED) {
    Usage("SocketStateSet: state " + std::to_string(state));
    return;
  }
  // A failed or empty socket is out of the job; the module cannot bring it back.
  if (m_state[socket] == SKT_STATE_FAILED || m_state[socket] == SKT_STATE_EMPTY) return;
  SetSocketStateInternal(socket, state);
}

int SimHost::SocketStateGet(uint16_t socket) {
  if (!ValidSocket(socket)) {
    Usage("SocketStateGet: socket " + std::to_string(socket));
    return 0;
  }
  return m_state[socket];
}

uint8_t SimHost::SocketFailReport(DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t data) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fail_reports.push_back({op, dutMask, address, data});
  }
  if (dutMask & 0xF0) Usage("SocketFailReport: mask bits beyond the four DUTs");
  // Mask 0x05 has bits 0 and 2 set and so fails sockets 4 and 2. Bits above the fourth are kept in
  // the report but fail nothing. A DISABLED socket named in the mask becomes FAILED, while an
  // EMPTY one stays EMPTY.
  for (int bit = 0; bit < kSockets; ++bit) {
    if (!(dutMask & (1u << bit))) continue;
    int socket = kSockets - bit;  // DUT bit + 1 sits in socket 5 - (bit + 1)
    if (m_state[socket] != SKT_STATE_EMPTY) SetSocketStateInternal(socket, SKT_STATE_FAILED);
  }
  return AnySocketActive() ? 1 : 0;
}

void SimHost::SetPopulated(int socket, bool populated) {
  if (!ValidSocket(socket)) throw std::invalid_argument("SetPopulated: socket out of range");
  m_populated[socket] = populated;
  SetSocketStateInternal(socket, populated ? SKT_STATE_ACTIVE : SKT_STATE_EMPTY);
}

bool SimHost::Populated(int socket) const {
  return ValidSocket(socket) && m_populated[socket];
}

void SimHost::ResetSockets() {
  for (int s = 1; s <= kSockets; ++s)
    SetSocketStateInternal(s, m_populated[s] ? SKT_STATE_ACTIVE : SKT_STATE_EMPTY);
}

int SimHost::SocketState(int socket) const {
  return ValidSocket(socket) ? m_state[socket] : 0;
}

bool SimHost::SocketFailed(int socket) const {
  return ValidSocket(socket) && m_state[socket] == SKT_STATE_FAILED;
}

std::vector<SimHost::FailReport> SimHost::FailReports() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_fail_reports;
}

std::vector<SimHost::FailReport> SimHost::FailReportsOf(int socket) const {
  std::vector<FailReport> out;
  if (!ValidSocket(socket)) return out;
  // The inverse of the mapping in SocketFailReport: socket 4 gives 0x01 and socket 1 gives 0x08.
  // The range check above also keeps the shift count from going negative.
  uint8_t bit = static_cast<uint8_t>(1u << (kSockets - socket));
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& r : m_fail_reports) {
    if (r.dut_mask & bit) out.push_back(r);
  }
  return out;
}

void SimHost::ClearFailReports() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fail_reports.clear();
}

// ---------------------------------------------------------------- sector selection

void SimHost::SetSectorCount(uint32_t count) {
  m_sector_count = count;
  for (int k = 0; k < 2; ++k) {
    m_sel_applied[k].assign(count, 1);
    m_sel_pending[k].assign(count, 1);
  }
}

bool SimHost::SectorSelGet(int kind, uint32_t sector) {
  if (!ValidKind(kind)) {
    Usage("SectorSelGet: kind " + std::to_string(kind));
    return false;
  }
  // The bounds test must come first, as it guards the table access. A sector outside the table is
  // an ordinary "not selected" and leaves no usage error, unlike a bad kind.
  return sector < m_sector_count && m_sel_applied[kind][sector] != 0;
}

void SimHost::SectorSelSet(int kind, uint32_t sector, bool selected) {
  if (!ValidKind(kind)) {
    Usage("SectorSelSet: kind " + std::to_string(kind));
    return;
  }
  if (sector < m_sector_count) m_sel_pending[kind][sector] = selected ? 1 : 0;
}

void SimHost::SectorSelApply() {
  ++m_apply_calls;
  // Copies instead of swapping, so the pending table keeps the full selection and later changes
  // build on it: deselecting sector 5, applying, then deselecting 6 and applying leaves both off.
  for (int k = 0; k < 2; ++k) m_sel_applied[k] = m_sel_pending[k];
}

void SimHost::PresetSectorSel(int kind, uint32_t sector, bool selected) {
  if (!ValidKind(kind) || sector >= m_sector_count)
    throw std::invalid_argument("PresetSectorSel: out of range");
  // Both tables are written, because a preset made only in the applied one would be undone by the
  // module's next SectorSelApply.
  m_sel_applied[kind][sector] = m_sel_pending[kind][sector] = selected ? 1 : 0;
}

void SimHost::PresetAllSectors(int kind, bool selected) {
  if (!ValidKind(kind)) throw std::invalid_argument("PresetAllSectors: kind out of range");
  m_sel_applied[kind].assign(m_sector_count, selected ? 1 : 0);
  m_sel_pending[kind] = m_sel_applied[kind];
}

bool SimHost::PendingSectorSel(int kind, uint32_t sector) const {
  return ValidKind(kind) && sector < m_sector_count && m_sel_pending[kind][sector] != 0;
}

// ---------------------------------------------------------------- polling, operation

void SimHost::StopAfterPolls(uint32_t n) {
  // Relative to the polls made so far. After 5 polls, StopAfterPolls(2) stores 7: polls 6 and 7
  // answer 0, and poll 8 is the first to answer 1.
  m_stop_at.store(m_polls.load() + n);
}

void SimHost::ClearStop() {
  m_stop_at.store(UINT64_MAX);
}

int SimHost::SysEvtPoll() {
  // fetch_add returns the count before this poll, so 1 is added to number the poll itself. With
  // m_stop_at at UINT64_MAX the comparison can never be true, which is how ClearStop switches
  // stopping off.
  uint64_t count = m_polls.fetch_add(1) + 1;
  return count > m_stop_at.load() ? 1 : 0;
}

// Gives out the address of the member itself, so what the module writes through it is what
// CurrentOp() reports. The pointer is valid as long as the host exists.
uint32_t* SimHost::CurrentOpGet() {
  return &m_current_op;
}

int SimHost::JobTypeGet() {
  return m_job_type;
}

}  // namespace sim
