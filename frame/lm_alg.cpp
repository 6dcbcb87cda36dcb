#include "frame/lm_alg.h"

#include <atomic>
#include <exception>

#include "frame/AlgoCreate.h"
#include "hwapi/ModuleError.h"
#include "include/FlashAlg.h"

namespace {

std::atomic<LmAlgCreateFn> g_create_hook{nullptr};

// Selection lists: count, then signal numbers; {0} selects any signal.
constexpr ose::SIGSELECT kApiPtrSel[] = {1, LM_ALG_SIG_API_PTR};
constexpr ose::SIGSELECT kAnySel[] = {0};

// A received signal, freed when its owner is done with it, also when the process is ended meanwhile.
class ReceivedSignal {
 public:
  explicit ReceivedSignal(ose::SIGNAL* sig_p) : m_sig_p(sig_p) {}
  ~ReceivedSignal() { ose::free_buf(&m_sig_p); }
  ReceivedSignal(const ReceivedSignal&) = delete;
  ReceivedSignal& operator=(const ReceivedSignal&) = delete;
  ose::SIGNAL* get() const { return m_sig_p; }

 private:
  ose::SIGNAL* m_sig_p;
};

// Runs `call` on the module's own thread, where nothing may escape: an error raised inside (by the
// host or the module) is written to the debug print and the caller carries on. Ending the process
// is not an error and goes through.
template <typename Call>
void Guarded(const char* what, Call&& call) {
  try {
    call();
  } catch (const ose::ProcessKilled&) {
    throw;
  } catch (const ModuleError& e) {
    ose::dbgprintf("LmAlgInit():  %s failed: error %u, %s line %u: %s\n", what, static_cast<unsigned>(e.code),
                   e.file.c_str(), static_cast<unsigned>(e.line), e.text.c_str());
  } catch (const std::exception& e) {
    ose::dbgprintf("LmAlgInit():  %s failed: %s\n", what, e.what());
  } catch (...) {
    ose::dbgprintf("LmAlgInit():  %s failed.\n", what);
  }
}

QVAlgorithm* Create() {
  QVAlgorithm* alg_p = nullptr;
  LmAlgCreateFn hook = g_create_hook.load();
  Guarded("AlgoCreate", [&] { alg_p = hook ? hook() : AlgoCreate(); });
  return alg_p;
}

// One signal of the teardown loop: a destroy request destroys what is left and is acknowledged;
// anything else is logged and dropped. Answers the algorithm still held.
QVAlgorithm* LoopServe(QVAlgorithm* alg_p, ose::SIGNAL* sig_p) {
  if (sig_p->sig_no != LM_ALG_SIG_DESTROY) {
    ose::dbgprintf("LmAlgInit(): Received unknown signal\n");
    return alg_p;
  }
  if (alg_p != nullptr) {
    // Forgotten also when its destruction fails: a half-destroyed object is never touched again.
    QVAlgorithm* doomed_p = alg_p;
    alg_p = nullptr;
    Guarded("AlgorithmDestruct", [&] { QVAlgorithm::AlgorithmDestruct(doomed_p); });
  }
  ose::SIGNAL* ack_p = ose::alloc(sizeof(LmAlgDestroySignal), LM_ALG_SIG_DESTROY);
  ose::send(&ack_p, ose::sender(&sig_p));
  return alg_p;
}

}  // namespace

void LmAlgCreateHookSet(LmAlgCreateFn fn) {
  g_create_hook.store(fn);
}

void LmAlgApiPtrServe(QVAlgorithm* alg_p, ose::SIGNAL* sig_p) {
  if (sig_p->sig_no != LM_ALG_SIG_API_PTR) {
    ose::dbgprintf("LmAlgInit():  Received unknown signal.\n");
    return;
  }
  ose::dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
  auto* in_p = reinterpret_cast<LmAlgPtrSignal*>(sig_p);
  auto* host_p = static_cast<ProgAPI*>(in_p->ptr_p);
  // The host waits for the answer, so it is sent even when the object refused the pointer.
  Guarded("ProgApiPtrSet", [&] { alg_p->ProgApiPtrSet(host_p); });

  ose::SIGNAL* reply_p = ose::alloc(sizeof(LmAlgPtrSignal), LM_ALG_SIG_API_PTR);
  reinterpret_cast<LmAlgPtrSignal*>(reply_p)->ptr_p = alg_p;
  ose::send(&reply_p, ose::sender(&sig_p));
  ose::dbgprintf("LmAlgInit():  Sent ptr to QVAlgorithm.\n");
}

void LmAlgInit() {
  QVAlgorithm* alg_p = Create();
  if (alg_p == nullptr) {
    ose::dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
  } else {
    ReceivedSignal sig(ose::receive(kApiPtrSel));
    LmAlgApiPtrServe(alg_p, sig.get());
  }
  for (;;) {
    ReceivedSignal sig(ose::receive(kAnySel));
    alg_p = LoopServe(alg_p, sig.get());
  }
}
