/*
 * Tests the platform layer: byte-order helpers, registers, runs and polls on the bus, and the ose
 * signal runtime. The attached bus and the virtual clock are shared by the whole process, so a
 * test that attaches a local bus detaches it before the bus goes out of scope, and times are taken
 * as differences or after setting the clock. Runs and polls are checked by doing the same work
 * twice, once as a batch and once access by access, and comparing the logs. The ose tests also
 * count live buffers to show that each signal was freed.
 */
#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

#include "platform/bus/ByteOrder.h"
#include "platform/bus/Clock.h"
#include "platform/bus/Reg.h"
#include "platform/ose/ose.h"

namespace {

// A bus with 64 KiB of big-endian memory, enough to check Reg<T> and the block helpers.
class MemBus : public plat::Bus {
 public:
  // Only the low 16 bits of an address select a byte, so 0x10100 reaches the same place as 0x100.
  uint8_t mem[0x10000] = {};
  uint8_t Read8(plat::BusAddr a) override { return mem[a & 0xFFFF]; }
  uint16_t Read16(plat::BusAddr a) override { return plat::LoadBe16(&mem[a & 0xFFFF]); }
  uint32_t Read32(plat::BusAddr a) override { return plat::LoadBe32(&mem[a & 0xFFFF]); }
  void Write8(plat::BusAddr a, uint8_t v) override { mem[a & 0xFFFF] = v; }
  void Write16(plat::BusAddr a, uint16_t v) override { plat::StoreBe16(&mem[a & 0xFFFF], v); }
  void Write32(plat::BusAddr a, uint32_t v) override { plat::StoreBe32(&mem[a & 0xFFFF], v); }
};

TEST(ByteOrder, LoadsAndStoresInBothOrders) {
  // All eight bytes differ, so a swapped or misplaced byte changes the result.
  const uint8_t b[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  EXPECT_EQ(plat::LoadBe16(b), 0x1234);
  EXPECT_EQ(plat::LoadLe16(b), 0x3412);
  EXPECT_EQ(plat::LoadBe32(b), 0x12345678u);
  EXPECT_EQ(plat::LoadLe32(b), 0x78563412u);
  EXPECT_EQ(plat::LoadBe64(b), 0x123456789ABCDEF0ull);
  EXPECT_EQ(plat::LoadLe64(b), 0xF0DEBC9A78563412ull);
  uint8_t out[8] = {};
  plat::StoreBe32(out, 0xA1B2C3D4u);
  plat::StoreLe32(out + 4, 0xA1B2C3D4u);
  // The first four bytes are the big-endian store, the last four the little-endian store of the
  // same value, which makes the array a mirror image.
  const uint8_t want[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(0, memcmp(out, want, 8));
  EXPECT_EQ(plat::Swap16(0x1234), 0x3412);
  EXPECT_EQ(plat::Swap32(0x12345678u), 0x78563412u);
}

TEST(Reg, ReadModifyWriteKeepsOtherBitsAndAdvancesClock) {
  MemBus bus;
  plat::BusAttach(&bus);
  plat::Reg16 r(0x100);
  r.Write(0x00F0);
  // Set ORs its bits in: 0x00F0 with 0x0101 gives 0x01F1. Clearing 0x00F0 then leaves 0x0101.
  r.Set(0x0101);
  EXPECT_EQ(r.Read(), 0x01F1);
  r.Clear(0x00F0);
  EXPECT_EQ(r.Read(), 0x0101);
  // Assign replaces only the bits under the mask 0xFF00, so the low byte 0x01 survives and the
  // result is 0xAB01.
  r.Assign(0xFF00, 0xAB00);
  EXPECT_EQ(r.Read(), 0xAB01);
  plat::Reg32 w(0x200);
  w.Write(0x11223344u);
  // The upper half is the first two bytes in memory, because the bus is big-endian.
  EXPECT_EQ(plat::UpperHalf(w).Read(), 0x1122);
  EXPECT_EQ(plat::LowerHalf(w).Read(), 0x3344);
  uint64_t t0 = plat::VClock::NowNs();
  r.Read();
  EXPECT_EQ(plat::VClock::NowNs() - t0, plat::kBusCycleNs);
  plat::BusAttach(nullptr);
  // With no bus attached a read does not fail; it answers all ones.
  EXPECT_EQ(r.Read(), 0xFFFF);
}

// Writes every access down with its time; reads answer the next value of a script (then 0).
class LogBus : public plat::Bus {
 public:
  struct Entry {
    char kind;
    plat::BusAddr addr;
    uint32_t value;
    uint64_t ns;
    // Compares the time as well, so two equal logs agree in order, address, value and moment of
    // each access.
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> log;
  std::vector<uint32_t> script;
  size_t next = 0;
  uint8_t Read8(plat::BusAddr a) override { return static_cast<uint8_t>(Answer(a)); }
  uint16_t Read16(plat::BusAddr a) override { return static_cast<uint16_t>(Answer(a)); }
  uint32_t Read32(plat::BusAddr a) override { return Answer(a); }
  void Write8(plat::BusAddr a, uint8_t v) override { Note('w', a, v); }
  void Write16(plat::BusAddr a, uint16_t v) override { Note('w', a, v); }
  void Write32(plat::BusAddr a, uint32_t v) override { Note('w', a, v); }

 private:
  uint32_t Answer(plat::BusAddr a) {
    // Reads past the end of the script answer 0 and are still logged.
    const uint32_t v = next < script.size() ? script[next++] : 0;
    Note('r', a, v);
    return v;
  }
  void Note(char kind, plat::BusAddr a, uint32_t v) {
    log.push_back(Entry{kind, a, v, plat::VClock::NowNs()});
  }
};

// A run is the single accesses in order, each on the clock as the single functions put it.
TEST(BusRuns, AreTheSingleAccessesInOrder) {
  const std::vector<uint16_t> words = {0x1234, 0x00FF, 0xA5A5, 0x0001, 0xFFFF};
  // The values the reads will return. Each contributes different bits, so the OR over all five is
  // 0xB and a missed non-zero read would show.
  const std::vector<uint32_t> masks = {0, 2, 0, 8, 1};
  struct Form {
    std::vector<LogBus::Entry> log;
    uint64_t ns;
    uint16_t any;
  };
  // Each form starts with a new bus, the same script and the clock at 5000, so any difference
  // comes from the way the accesses are made.
  auto run = [&](bool as_run) {
    LogBus bus;
    bus.script = masks;
    plat::BusAttach(&bus);
    plat::VClock::SetNs(5000);
    uint16_t any = 0;
    if (as_run) {
      plat::BusWriteRun16(0x48, words.data(), words.size());
      // Writes each word to 0x50, reads 0x48 after it and returns the OR of all the reads. The
      // plain write run before it takes nothing from the script.
      any = plat::BusWriteReadRun16(0x50, 0x48, words.data(), words.size());
    } else {
      for (uint16_t w : words) plat::BusWrite16(0x48, w);
      for (uint16_t w : words) {
        plat::BusWrite16(0x50, w);
        any = static_cast<uint16_t>(any | plat::BusRead16(0x48));
      }
    }
    plat::BusAttach(nullptr);
    return Form{bus.log, plat::VClock::NowNs(), any};
  };
  const Form single = run(false);
  const Form runs = run(true);
  EXPECT_EQ(runs.log, single.log);
  EXPECT_EQ(runs.ns, single.ns);
  // Checked against a fixed value too, so both forms being wrong in the same way would not pass.
  EXPECT_EQ(runs.any, 0xB);
  EXPECT_EQ(single.any, 0xB);
  // Five writes, then five pairs of a write and a read: 15 bus cycles.
  EXPECT_EQ(runs.ns - 5000, 3 * words.size() * plat::kBusCycleNs);
}

// A poll is the read-and-pause loop: reads until one has no bit of the mask set, at most max,
// with the loop turns between two reads.
TEST(BusRuns, PollIsTheReadAndPauseLoop) {
  struct Case {
    std::vector<uint32_t> script;
    uint32_t max;
  };
  const Case cases[] = {
      {{0x02, 0x02, 0x02, 0x10}, 10},  // done at the fourth read
      {{0x00}, 10},                    // at the first
      {{0x02, 0x02, 0x02, 0x02}, 3},   // not done within max
      {{0x02}, 0},                     // no read at all
      {{0x03, 0x01, 0x00}, 3},         // done at the last read allowed
  };
  constexpr uint32_t kMask = 0x02, kTurns = 7;
  for (const Case& c : cases) {
    for (bool wide : {true, false}) {
      auto run = [&](bool as_run) {
        LogBus bus;
        bus.script = c.script;
        plat::BusAttach(&bus);
        plat::VClock::SetNs(1000);
        uint32_t value = 0, reads = 0;
        if (as_run) {
          value = wide ? plat::BusPollRun32(0x80, kMask, kTurns, c.max, &reads)
                       : plat::BusPollRun16(0x80, kMask, kTurns, c.max, &reads);
        } else {
          // The reference loop. It breaks before the pause on the last read, so n reads have n - 1
          // pauses. In the first case the fourth read, 0x10, has bit 0x02 clear, which ends the
          // loop after 4 reads and 3 pauses. With max 0 nothing is read and the value stays 0.
          for (uint32_t i = 0; i < c.max; ++i) {
            value = wide ? plat::BusRead32(0x80) : plat::BusRead16(0x80);
            ++reads;
            if ((value & kMask) == 0 || i + 1 == c.max) break;
            plat::Pause(kTurns);
          }
        }
        plat::BusAttach(nullptr);
        return std::make_tuple(bus.log, plat::VClock::NowNs(), value, reads);
      };
      EXPECT_EQ(run(true), run(false)) << "max " << c.max << (wide ? ", 32 bits" : ", 16 bits");
    }
  }
  // Without a board a poll reads all ones: it takes every read it may, with the pauses between.
  plat::VClock::SetNs(0);
  uint32_t reads = 0;
  EXPECT_EQ(plat::BusPollRun32(0x80, kMask, kTurns, 4, &reads), 0xFFFFFFFFu);
  EXPECT_EQ(reads, 4u);
  // The read count is overwritten, not added to: it goes from 4 to 2.
  EXPECT_EQ(plat::BusPollRun16(0x80, kMask, kTurns, 2, &reads), 0xFFFF);
  EXPECT_EQ(reads, 2u);
  // The two polls make 4 + 2 reads, with 3 + 1 pauses between them.
  const uint64_t polled = 6 * plat::kBusCycleNs + 4 * kTurns * plat::kLoopTurnNs;
  EXPECT_EQ(plat::VClock::NowNs(), polled);
  // And a run's writes are dropped, its reads answer all ones, with their cycles on the clock.
  const uint16_t w[3] = {1, 2, 3};
  plat::BusWriteRun16(0x48, w, 3);
  EXPECT_EQ(plat::BusWriteReadRun16(0x50, 0x48, w, 3), 0xFFFF);
  // Three cycles for the write run and six for the three write-and-read pairs.
  EXPECT_EQ(plat::VClock::NowNs(), polled + 9 * plat::kBusCycleNs);
}

TEST(Ose, ReceiveHonoursSelectionListsAndKeepsOthersQueuedInOrder) {
  ose::Runtime rt;
  ose::PROCESS me = rt.Attach("test");
  for (ose::SIGSELECT n : {4u, 7u, 3u, 4u}) {
    ose::SIGNAL* s = ose::alloc(sizeof(ose::SIGNAL), n);
    ose::send(&s, me);
    // Sending hands the buffer over and clears the caller's pointer, so it cannot be used or freed
    // again here.
    EXPECT_EQ(s, nullptr);
  }
  EXPECT_EQ(rt.LiveBuffers(), 4u);
  // A selection list starts with the number of entries that follow; a leading 0 accepts any
  // signal.
  static const ose::SIGSELECT only3[] = {1, 3};
  static const ose::SIGSELECT any[] = {0};
  // Takes signal 3 from behind 4 and 7, which must stay queued in their order.
  ose::SIGNAL* s = ose::receive(only3);
  EXPECT_EQ(s->sig_no, 3u);
  EXPECT_EQ(ose::sender(&s), me);
  ose::free_buf(&s);
  std::vector<ose::SIGSELECT> order;
  for (int i = 0; i < 3; ++i) {
    s = ose::receive(any);
    order.push_back(s->sig_no);
    ose::free_buf(&s);
  }
  EXPECT_EQ(order, (std::vector<ose::SIGSELECT>{4, 7, 4}));
  EXPECT_EQ(rt.LiveBuffers(), 0u);
  // The queue is empty now, so the timed receive gives up and returns null.
  EXPECT_EQ(ose::receive_w_tmo(1, any), nullptr);
  rt.Detach();
}

TEST(Ose, SignalsBetweenProcessesAndKillEndsABlockedReceive) {
  ose::Runtime rt;
  ose::PROCESS host = rt.Attach("host");
  ose::PROCESS echo = rt.Start("echo", [] {
    static const ose::SIGSELECT any[] = {0};
    for (;;) {
      ose::SIGNAL* s = ose::receive(any);
      // The sender and the signal number are read before the buffer is freed, since both belong to
      // it.
      ose::PROCESS from = ose::sender(&s);
      ose::SIGNAL* r = ose::alloc(sizeof(ose::SIGNAL), s->sig_no + 100);
      ose::free_buf(&s);
      ose::send(&r, from);
    }
  });
  ose::SIGNAL* s = ose::alloc(sizeof(ose::SIGNAL), 5);
  ose::send(&s, echo);
  // Accepts only 105, the echo's answer to signal 5 (5 + 100).
  static const ose::SIGSELECT want[] = {1, 105};
  ose::SIGNAL* r = ose::receive_w_tmo(5000, want);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ose::sender(&r), echo);
  ose::free_buf(&r);
  rt.Kill(echo);  // joins: the blocked receive has ended
  EXPECT_EQ(rt.LiveBuffers(), 0u);
  (void)host;
  rt.Detach();
}

TEST(Ose, DebugChannelIsCapturedAndDelayRunsOnTheVirtualClock) {
  ose::Runtime rt;
  ose::dbgprintf("value=%d %s\n", 42, "ok");
  EXPECT_EQ(rt.DebugText(), "value=42 ok\n");
  uint64_t t0 = plat::VClock::NowNs();
  // The delay is in milliseconds: 3 must move the virtual clock by 3,000,000 ns.
  ose::delay(3);
  EXPECT_EQ(plat::VClock::NowNs() - t0, 3000000u);
}

}  // namespace
