// The boot structure that the image carries in block (device blocks - 4): eight (or four) pages
// the target's boot loader reads to find its code. Block numbers in it are logical in the image;
// per socket the boot-structure schemes write the socket's physical blocks and its bad-block
// count into a copy of it and recompute the copy's spare codes.
//
// Pages lie in the controller's interleaved form: units of `unit_bytes` (512 data bytes, then the
// unit's spare bytes). A structure offset L lies at page offset L when L <= 512, else at
// L + (unit_bytes - 512): every field lies in the first two units. Little-endian 32-bit words:
//   0               signature 0x400DB1B1 (B1 B1 0D 40)
//   52              per socket: the physical block of the first logical block after the
//                   skip-placed area (device blocks - maximum bad blocks - 4)
//   68              per socket: the socket's bad-block count
//   96 + 48 i       entry i (i = 0..15): +4 kind (0xFF = not in use), +8 block (logical)
//
// Use (a scheme holding four per-socket maps of its device's blocks):
//   Initialize:          JrwBootInfo info(kMx31Layout, kFile);
//                        info.Load(*host, image_addr, dev_blocks);   // 545, 552, 40
//   NewDevicesNotify:    info.ResetCopies();
//   BadBlocksReadNotify: per socket k: info.Patch(k, map[k], first_after_skip, bad_count,
//                        extra_fields, code);  code(page_area_p) recomputes the spare codes
//   PageDataGet:         info.CopyPage(k, page) for the per-socket pages.
// The i.MX51 layout (kMx51Layout: 538-byte units, 4 pages of 4,320 bytes) passes its extra
// fields (offset 40 = 02 00 00 CB, 56 = 1, 60 = 1) and its BCH over units 0 and 1 as the code.
//
// Work space: the master copy at 0, socket k's copy at area x (k + 1): five areas (84,480 bytes
// for 8 pages of 2,112). A smaller work space raises 545 "Work Space not large enough, check
// Database !!!" (the copies would be written past it). Load also refuses: fewer image bytes than
// the area (or an address past the host's 32-bit image addresses), 552 "ImageBufGet failed"; a wrong
// signature byte, 40 without text; an entry in use whose block word is at or past the device end, 552 (it
// indexes the socket maps).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

class FlashProgAPI;

struct JrwLayout {
  uint32_t unit_bytes;  // 512 data bytes + the unit's spare bytes
  uint32_t page_bytes;  // main + spare bytes of one page
  uint32_t pages;       // pages of the structure
  uint32_t AreaBytes() const { return page_bytes * pages; }
};
inline constexpr JrwLayout kMx31Layout{528, 2112, 8};
inline constexpr JrwLayout kMx51Layout{538, 4320, 4};

class JrwBootInfo {
 public:
  static constexpr uint32_t kSignature = 0x400DB1B1u;
  static constexpr uint32_t kEntries = 16;
  static constexpr uint32_t kUnused = 0xFF;
  static constexpr uint32_t kFirstBlockAt = 52;
  static constexpr uint32_t kBadCountAt = 68;
  static constexpr uint32_t kFirstEntryAt = 96;
  static constexpr uint32_t kEntryBytes = 48;
  static constexpr uint32_t kWorkAreas = 5;

  struct Entry {
    uint32_t kind;
    uint32_t block;
  };
  struct Field {
    uint32_t offset;  // structure offset
    uint32_t value;   // little-endian word
  };
  using Code = std::function<void(uint8_t* area_p)>;

  JrwBootInfo(const JrwLayout& layout, const char* file) : m_layout(layout), m_file(file) {}

  // Page offset of structure offset L.
  uint32_t At(uint32_t offset) const;
  uint32_t Get32(const uint8_t* area_p, uint32_t offset) const;
  void Put32(uint8_t* area_p, uint32_t offset, uint32_t value) const;

  // Takes the work space, reads the master copy from image address `image_addr`, checks the
  // signature and reads the entries (see the header comment for the refusals). A wrong signature
  // calls `wrong_signature` (when given) before it raises.
  void Load(FlashProgAPI& host, uint64_t image_addr, uint32_t dev_blocks,
            const std::function<void()>& wrong_signature = {});
  // Every socket copy = the master copy.
  void ResetCopies();
  // Socket k's copy from the master, patched with the socket's blocks, its count, the extra
  // fields, then `code` over the copy's area.
  void Patch(uint32_t k, const uint32_t* map_p, uint32_t first_after_skip, uint32_t bad_count,
             std::initializer_list<Field> extra, const Code& code);

  uint8_t* Master() const { return m_work_p; }
  uint8_t* Copy(uint32_t k) const { return m_work_p + m_layout.AreaBytes() * (k + 1); }
  uint8_t* CopyPage(uint32_t k, uint32_t page) const { return Copy(k) + m_layout.page_bytes * page; }
  const Entry& EntryAt(uint32_t i) const { return m_entries[i]; }
  const JrwLayout& Layout() const { return m_layout; }
  bool Loaded() const { return m_work_p != nullptr; }

 private:
  [[noreturn]] void Fail(FlashProgAPI& host, uint32_t code, uint16_t line, const char* text) const;

  JrwLayout m_layout;
  const char* m_file;
  uint8_t* m_work_p = nullptr;
  Entry m_entries[kEntries] = {};
};
