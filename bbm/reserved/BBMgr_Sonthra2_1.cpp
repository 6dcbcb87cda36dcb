// The layout of "Sonthra2" (0x41). F is the first language region, D - 398 x the language count.
//
//   logical      physical
//   0            the first good block
//   1-64         walk from 1, capped at 64
//   65           the management block: the first good block from 65
//   66-79        seven pairs of consecutive good blocks after it
//   80-83, 84-87 two quads after them (runs stay below 128)
//   88-128       128 (one of them may hold data)
//   129-384      walk from 129, capped at 384
//   385-448      walk from 385, capped at 448
//   449 .. F-1   walk from 449, capped at F - 1
//   F ..         the language regions
//
// Work space (blocks of the image's block size): 80, 81 at 0; 84, 85 at 10; region n's R .. R+3,
// R+68, R+69 at 20 + 30n; each with the DUT copies behind it. Words of 80 point at quad 1 + 2
// (codes in 81), of 84 at quad 2 + 2 (codes in 85), of R, R+1 and R+68 at their own blocks
// (codes two blocks and one block on). The product name is "SONTHRA2  ".
#include "bbm/reserved/BBMgr_Sonthra2_1.h"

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
  l.file = "..\\BBMgr_Sonthra2_1";
  l.dtor_text = "BBMgr_Sonthra2_1: dtor\n";
  l.mgmt_block = true;
  l.runs_from = Abs(0);
  l.language_setting = "Sonthra2 - language cnt";
  l.regions = 0;
  l.first_region = Abs(0);
  l.ranges = {
      {L::RANGE_WALK, Abs(0), Abs(0), Abs(0), kNoCap, 0, "logical 0"},
      {L::RANGE_WALK, Abs(1), Abs(64), Abs(1), Abs(64), 0, "logical 1-64"},
      {L::RANGE_WALK, Abs(65), Abs(65), Abs(65), kNoCap, 0, "the management block"},
      {L::RANGE_RUN, Abs(66), Abs(79), Abs(0), kNoCap, 0, "the pairs"},
      {L::RANGE_RUN, Abs(80), Abs(87), Abs(0), kNoCap, 7, "the quads"},
      {L::RANGE_FOLD, Abs(88), Abs(128), Abs(128), kNoCap, 0, "logical 88-128"},
      {L::RANGE_WALK, Abs(129), Abs(384), Abs(129), Abs(384), 0, "logical 129-384"},
      {L::RANGE_WALK, Abs(385), Abs(448), Abs(385), Abs(448), 0, "logical 385-448"},
      {L::RANGE_WALK, Abs(449), P{P::LANG, -1}, Abs(449), P{P::LANG, -1}, 0, "logical 449 to the regions"},
      {L::RANGE_REGION, P{P::LANG, 0}, P{P::DEV, -1}, Abs(0), kNoCap, 0, "the language regions"},
  };
  l.run_table = {{2}, {2}, {2}, {2}, {2}, {2}, {2}, {4}, {4}};
  l.slots = {{0, L::SLOT_FIRST_GOOD, Abs(1), 0, 0},
             {1, L::SLOT_FIXED, Abs(65), 0, 0},
             {2, L::SLOT_MGMT, Abs(0), 0, 0}};
  for (uint32_t i = 0; i < 7; ++i) {
    l.slots.push_back({3 + 2 * i, L::SLOT_RUN, Abs(0), i, 0});
    l.slots.push_back({4 + 2 * i, L::SLOT_RUN, Abs(0), i, 2});
  }
  l.slots.push_back({17, L::SLOT_RUN, Abs(0), 7, 0});
  l.slots.push_back({18, L::SLOT_RUN, Abs(0), 7, 4});
  l.slots.push_back({19, L::SLOT_RUN, Abs(0), 8, 0});
  l.slots.push_back({20, L::SLOT_RUN, Abs(0), 8, 4});
  l.slots.push_back({21, L::SLOT_RUN, Abs(0), 8, 4});
  l.slots.push_back({22, L::SLOT_FIXED, Abs(129), 0, 0});
  l.slots.push_back({23, L::SLOT_FIRST_GOOD, Abs(129), 0, 0});
  l.slots.push_back({24, L::SLOT_FIXED, Abs(385), 0, 0});
  l.slots.push_back({25, L::SLOT_FIRST_GOOD, Abs(385), 0, 0});
  l.slots.push_back({26, L::SLOT_FIXED, Abs(449), 0, 0});
  l.fixed_slots = {1, 22, 24, 26};
  l.groups = {
      {{80, 81}, 2, false, 0, 0}, {{84, 85}, 2, false, 10, 0}, {{0, 1, 2, 3, 68, 69}, 6, true, 20, 30}};
  l.rewrites = {{2, 0, 2, false, 0, 0},
                {2, 1, 3, false, 0, 0},
                {2, 4, 5, false, 0, 0},
                {0, 0, 1, true, 7, 2},
                {1, 0, 1, true, 8, 2}};
  l.run_window = {66, 127};
  return l;
}

}  // namespace

const Sonthra2Layout& BBMgr_Sonthra2_1::Layout() {
  static const Sonthra2Layout layout = MakeLayout();
  return layout;
}

BBMgr_Sonthra2_1::BBMgr_Sonthra2_1(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Sonthra2Family(Layout(), BB_SCHEME_CTOR_ARGS) {}

BadBlockMgr* BBMgr_Sonthra2_1::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_Sonthra2_1>(p);
}

BB_SCHEME_REGISTER(0x41, "Sonthra2", "..\\BBMgr_Sonthra2_1", &BBMgr_Sonthra2_1::Construct);
