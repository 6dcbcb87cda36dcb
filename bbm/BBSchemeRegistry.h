// What a scheme file needs to take part in the registry: the answer of its QueryBBScheme, the
// pool construction of its class, and the registry table itself.
//
// A scheme file ends with its construction and its registration, in this form:
//
//   BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* p) { return BBSchemeNew<BBMgr_Skip>(p); }
//
//   BB_SCHEME_REGISTER(0x1, "Skip Bad Blocks", "..\\BBMgr_Skip", &BBMgr_Skip::Construct);
//
// The macro defines the file's QueryBBScheme (its answers: display name, id, source file name,
// constructor) and the static object whose initialiser adds it to the registry. A second display
// name for another file's class is a file of its own that registers that class's Construct.
//
// The answers are literals, so a query answers correctly whenever it is asked, and the table below is
// constant-initialised too: the order in which the files' static initialisers run does not matter.
//
// A composite scheme builds its inner schemes by id, in its Initialize (its constructor only stores
// its arguments) and only when they are not built yet: GetBBSchemeCallBack (id), BBSchemeGetName for
// its log line, a BB_SCHEME_PARAMS copied from its own members with the device and image blocks of
// the inner scheme's part, then BBSchemeContruct; then the inner scheme's Initialize and
// NewImageDataNotify. The inner objects go into the LM_Phapi pool after the composite's own block
// (the pool holds 14 blocks: the algorithm, its bus layer, a composite and its inner schemes fit
// with room to spare). The pool frees newest first, so the composite's destructor calls DeleteObj
// on its inner schemes in the reverse order of their construction; DeleteObj on the composite then
// runs that destructor before it gives the composite's own block back.
#pragma once

#include <cstdint>

#include "bbm/BadBlockMgr.h"

// The registry table and the number of its filled entries.
extern BadBlockMgr::BBQueryFn BBQ_Ptrs[BadBlockMgr::kMaxBBSchemes];
extern int iNumBBQEntries;

// The answer of a scheme file's QueryBBScheme: the name, the id (the number itself), the file
// name or the constructor, and true; any other query leaves *out unchanged and answers false.
inline bool BBSchemeAnswer(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out, const char* name,
                           const char* file, uint32_t id, BadBlockMgr::BBSchemeCtor ctor) {
  switch (query) {
    case BadBlockMgr::BB_QUERY_NAME:
      *out = const_cast<char*>(name);
      return true;
    case BadBlockMgr::BB_QUERY_ID:
      *out = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
      return true;
    case BadBlockMgr::BB_QUERY_FILE:
      *out = const_cast<char*>(file);
      return true;
    case BadBlockMgr::BB_QUERY_CTOR:
      *out = reinterpret_cast<void*>(ctor);
      return true;
  }
  return false;
}

// Builds a scheme of class Scheme in the pool from the construction record: its 13 fields in
// order, then mark offset 0.
template <class Scheme>
BadBlockMgr* BBSchemeNew(BadBlockMgr::BB_SCHEME_PARAMS* p) {
  return new (BadBlockMgr::ALIGNED_BUF_POOL)
      Scheme(p->dev_blocks, p->img_blocks, p->pages_per_blk, p->blk_bad_max, p->main_words, p->spare_words,
             p->flashapi_p, p->data_width, p->extra1, p->extra2, p->extra3, p->extra4, p->extra5, 0);
}

// The registration of one scheme file (see the top of this file). Used once per file, at namespace
// scope, followed by a semicolon.
#define BB_SCHEME_REGISTER(id, name, file, ctor)                                    \
  namespace {                                                                       \
  bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {           \
    return BBSchemeAnswer(query, out, name, file, static_cast<uint32_t>(id), ctor); \
  }                                                                                 \
  [[maybe_unused]] const int _BBDummy = BadBlockMgr::AddBBScheme(QueryBBScheme);    \
  }                                                                                 \
  static_assert(true)
