// The scheme registry: registration from the scheme files' static initialisers, the debug
// listing, selection by the setting that names a scheme id, and lookup for composite schemes.
#include "bbm/BBSchemeRegistry.h"

#include <cstdint>
#include <string>

#include "platform/ose/ose.h"

// Constant-initialised: filled by the static initialisers of the scheme files in whatever order
// they run, and read-only afterwards.
constinit BadBlockMgr::BBQueryFn BBQ_Ptrs[BadBlockMgr::kMaxBBSchemes] = {};
constinit int iNumBBQEntries = 0;

namespace {

constexpr const char* kFile = "..\\BadBlockMgr";
constexpr size_t kListingFlush = 1024;

[[noreturn]] void RegistryRaise(FlashProgAPI* host, uint32_t code, uint16_t line, const std::string& text) {
  if (host != nullptr) host->ExceptionRaise(code, line, kFile, text.c_str());
  LM_Phapi::ExceptionThrow(code, line, kFile, text.c_str());
}

bool QueryId(BadBlockMgr::BBQueryFn query, uint32_t* id) {
  void* v = nullptr;
  if (query == nullptr || !query(BadBlockMgr::BB_QUERY_ID, &v)) return false;
  *id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v));
  return true;
}

// The first entry whose id query answers `id`; null when none does.
BadBlockMgr::BBQueryFn FindById(uint32_t id) {
  for (int i = 0; i < iNumBBQEntries; ++i) {
    uint32_t v = 0;
    if (QueryId(BBQ_Ptrs[i], &v) && v == id) return BBQ_Ptrs[i];
  }
  return nullptr;
}

}  // namespace

int BadBlockMgr::AddBBScheme(BBQueryFn query) {
  if (iNumBBQEntries >= kMaxBBSchemes) {
    ose::dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
    return -1;
  }
  BBQ_Ptrs[iNumBBQEntries] = query;
  return ++iNumBBQEntries;
}

int BadBlockMgr::GetAllBBSchemes() {
  std::string text = "Registered Bad Blocking schemes are:\n";
  for (int i = 0; i < iNumBBQEntries; ++i) {
    BBQueryFn query = BBQ_Ptrs[i];
    if (query == nullptr) ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "assert failed: fpQuery!=NULL");
    void* name = nullptr;
    void* id = nullptr;
    void* file = nullptr;
    void* ctor = nullptr;
    if (query(BB_QUERY_NAME, &name) && query(BB_QUERY_ID, &id) && query(BB_QUERY_FILE, &file) &&
        query(BB_QUERY_CTOR, &ctor)) {
      text += TextFormat("    %-30s\tID=0x%2X  FileName=%-20s\n",
                         name != nullptr ? static_cast<const char*>(name) : "",
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id)),
                         file != nullptr ? static_cast<const char*>(file) : "");
    } else {
      text += "Error querying BadBlocking Scheme\n";
    }
    if (text.size() >= kListingFlush) {
      ose::dbgwrite(text.data(), text.size());
      text.clear();
    }
  }
  if (!text.empty()) ose::dbgwrite(text.data(), text.size());
  return iNumBBQEntries;
}

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* p, const char* sf_name) {
  if (p == nullptr) ExcErrorMsg(EXC_ASSERT, __LINE__, kFile, "assert failed: p != NULL");
  FlashProgAPI* host = p->flashapi_p;
  const std::string selector = sf_name != nullptr ? sf_name : m_spec_func_BB_type;

  uint32_t value = 0;
  if (host == nullptr || !host->SFValueGet(selector.c_str(), &value))
    RegistryRaise(host, EXC_PARAMETER, __LINE__, "Missing parameter: " + selector);

  BBQueryFn query = FindById(value);
  if (query == nullptr)
    RegistryRaise(host, EXC_PARAMETER, __LINE__, "Unsupported " + selector + TextFormat(" ID=0x%2X", value));

  void* name = nullptr;
  if (!query(BB_QUERY_NAME, &name) || name == nullptr)
    RegistryRaise(host, EXC_PARAMETER, __LINE__, "Error querying BadBlocking Scheme");
  host->EvtLogPost((std::string("Bad blocking scheme = ") + static_cast<const char*>(name)).c_str());

  void* ctor = nullptr;
  if (!query(BB_QUERY_CTOR, &ctor) || ctor == nullptr)
    RegistryRaise(host, EXC_PARAMETER, __LINE__, "Error constructing BadBlocking Scheme");
  return reinterpret_cast<BBSchemeCtor>(ctor)(p);
}

bool BadBlockMgr::GetBBSchemeCallBack(int id, BBQueryFn* out) {
  if (out == nullptr) return false;
  *out = FindById(static_cast<uint32_t>(id));
  return *out != nullptr;
}

bool BadBlockMgr::BBSchemeGetName(BBQueryFn query, const char** name) {
  if (name == nullptr) return false;
  *name = nullptr;
  void* v = nullptr;
  if (query == nullptr || !query(BB_QUERY_NAME, &v)) return false;
  *name = static_cast<const char*>(v);
  return *name != nullptr;
}

bool BadBlockMgr::BBSchemeContruct(BBQueryFn query, BB_SCHEME_PARAMS* p, BadBlockMgr** out) {
  void* ctor = nullptr;
  if (query == nullptr || out == nullptr || !query(BB_QUERY_CTOR, &ctor) || ctor == nullptr) return false;
  *out = reinterpret_cast<BBSchemeCtor>(ctor)(p);
  return true;
}

std::vector<BadBlockMgr::BB_SCHEME_INFO> BadBlockMgr::ListBBSchemes() {
  std::vector<BB_SCHEME_INFO> list;
  list.reserve(static_cast<size_t>(iNumBBQEntries));
  for (int i = 0; i < iNumBBQEntries; ++i) {
    BBQueryFn query = BBQ_Ptrs[i];
    void* name = nullptr;
    void* id = nullptr;
    void* file = nullptr;
    BB_SCHEME_INFO info{0, {}, {}, false};
    if (query != nullptr && query(BB_QUERY_NAME, &name) && query(BB_QUERY_ID, &id) &&
        query(BB_QUERY_FILE, &file)) {
      info.id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id));
      info.name = name != nullptr ? static_cast<const char*>(name) : "";
      info.file = file != nullptr ? static_cast<const char*>(file) : "";
      info.valid = true;
    }
    list.push_back(std::move(info));
  }
  return list;
}

void BadBlockMgr::RegistryResetForTests(int keep) {
  if (keep < 0) keep = 0;
  if (keep > iNumBBQEntries) keep = iNumBBQEntries;
  for (int i = keep; i < iNumBBQEntries; ++i) BBQ_Ptrs[i] = nullptr;
  iNumBBQEntries = keep;
}
