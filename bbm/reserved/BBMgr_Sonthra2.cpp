// The layout of "Sonthra2" (0x33). The language regions start at D - 1524 (three of 398 blocks).
//
//   logical          physical
//   0                the first good block
//   1-64             walk from 1, capped at 64
//   65-78            seven pairs of consecutive good blocks from 65
//   79-81            a triple after them (runs stay below 192)
//   82-192           192 (one of them may hold data)
//   193-448          walk from 193, capped at 448
//   449-512          walk from 449, capped at 512
//   513 .. D-1525    walk from 513, capped at D - 1525
//   D-1524 .. D-331  the three language regions
//   D-330 .. D-1     walk from D - 330, capped at D - 1
//
// Work space: region n's R .. R+3, R+68, R+69 at 30n; 79, 80 at 90; each with the DUT copies
// behind it. Words of 79 point at the triple + 2 (codes in 80), of R, R+1 and R+68 at their own
// blocks. The product name is "SONTHRA2  ".
#include "bbm/reserved/BBMgr_Sonthra2.h"

#include "bbm/BBSchemeRegistry.h"

namespace {

using L = Sonthra2Layout;
using P = Sonthra2Pos;
constexpr P Abs(int32_t v) {
  return P{P::ABS, v};
}
constexpr P kNoCap{P::ABS, -1};

L MakeLayout() {
  L l;
  l.name = "SONTHRA2  ";
  l.file = "..\\BBMgr_Sonthra2";
  l.dtor_text = "BBMgr_Sonthra2: dtor\n";
  l.mgmt_block = false;
  l.runs_from = Abs(65);
  l.language_setting = nullptr;
  l.regions = 3;
  l.first_region = P{P::DEV, -1524};
  l.ranges = {
      {L::RANGE_WALK, Abs(0), Abs(0), Abs(0), kNoCap, 0, "logical 0"},
      {L::RANGE_WALK, Abs(1), Abs(64), Abs(1), Abs(64), 0, "logical 1-64"},
      {L::RANGE_RUN, Abs(65), Abs(78), Abs(0), kNoCap, 0, "the pairs"},
      {L::RANGE_RUN, Abs(79), Abs(81), Abs(0), kNoCap, 7, "the triple"},
      {L::RANGE_FOLD, Abs(82), Abs(192), Abs(192), kNoCap, 0, "logical 82-192"},
      {L::RANGE_WALK, Abs(193), Abs(448), Abs(193), Abs(448), 0, "logical 193-448"},
      {L::RANGE_WALK, Abs(449), Abs(512), Abs(449), Abs(512), 0, "logical 449-512"},
      {L::RANGE_WALK, Abs(513), P{P::DEV, -1525}, Abs(513), P{P::DEV, -1525}, 0,
       "logical 513 to the regions"},
      {L::RANGE_REGION, P{P::DEV, -1524}, P{P::DEV, -331}, Abs(0), kNoCap, 0, "the language regions"},
      {L::RANGE_WALK, P{P::DEV, -330}, P{P::DEV, -1}, P{P::DEV, -330}, P{P::DEV, -1}, 0, "the last region"},
  };
  l.run_table = {{2}, {2}, {2}, {2}, {2}, {2}, {2}, {3}};
  l.slots = {{0, L::SLOT_FIRST_GOOD, Abs(1), 0, 0}, {1, L::SLOT_FIXED, Abs(65), 0, 0}};
  for (uint32_t i = 0; i < 7; ++i) {
    l.slots.push_back({2 + 2 * i, L::SLOT_RUN, Abs(0), i, 0});
    l.slots.push_back({3 + 2 * i, L::SLOT_RUN, Abs(0), i, 2});
  }
  l.slots.push_back({16, L::SLOT_RUN, Abs(0), 7, 0});
  l.slots.push_back({17, L::SLOT_RUN, Abs(0), 7, 3});
  l.slots.push_back({18, L::SLOT_RUN, Abs(0), 7, 3});
  l.slots.push_back({19, L::SLOT_FIXED, Abs(193), 0, 0});
  l.slots.push_back({20, L::SLOT_FIRST_GOOD, Abs(193), 0, 0});
  l.slots.push_back({21, L::SLOT_FIXED, Abs(449), 0, 0});
  l.slots.push_back({22, L::SLOT_FIRST_GOOD, Abs(449), 0, 0});
  l.slots.push_back({23, L::SLOT_FIXED, Abs(513), 0, 0});
  l.slots.push_back({24, L::SLOT_FIXED, P{P::DEV, -330}, 0, 0});
  l.slots.push_back({25, L::SLOT_FIXED, P{P::DEV, 0}, 0, 0});
  l.fixed_slots = {1, 19, 21, 23, 24, 25};
  l.groups = {{{0, 1, 2, 3, 68, 69}, 6, true, 0, 30}, {{79, 80}, 2, false, 90, 0}};
  l.rewrites = {
      {0, 0, 2, false, 0, 0}, {0, 1, 3, false, 0, 0}, {0, 4, 5, false, 0, 0}, {1, 0, 1, true, 7, 2}};
  l.run_window = {65, 191};
  return l;
}

}  // namespace

const Sonthra2Layout& BBMgr_Sonthra2::Layout() {
  static const Sonthra2Layout layout = MakeLayout();
  return layout;
}

BBMgr_Sonthra2::BBMgr_Sonthra2(BB_SCHEME_CTOR_PARAMS) : BBMgr_Sonthra2Family(Layout(), BB_SCHEME_CTOR_ARGS) {}

BadBlockMgr* BBMgr_Sonthra2::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Sonthra2>(p);
}

BB_SCHEME_REGISTER(0x33, "Sonthra2", "..\\BBMgr_Sonthra2", &BBMgr_Sonthra2::Construct);
