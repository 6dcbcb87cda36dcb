#include "sim/SimProgrammer.h"

#include <string>
#include <utility>

#include "frame/lm_alg.h"

namespace sim {

namespace {

// The main process's name in the load module's configuration: the module's identity.
constexpr const char* kModuleProcessName = "7D4C2A95";

}  // namespace

SimProgrammer::SimProgrammer() : SimProgrammer(Options{}) {}

SimProgrammer::SimProgrammer(Options options) : m_options(std::move(options)) {
  m_runtime.EchoDebug(m_options.echo_debug);
}

SimProgrammer::~SimProgrammer() {
  Teardown();
}

ose::SIGNAL* SimProgrammer::AwaitReply(ose::SIGSELECT sig_no) {
  const ose::SIGSELECT sel[] = {1, sig_no};
  return ose::receive_w_tmo(m_options.reply_timeout_ms, sel);
}

QVAlgorithm* SimProgrammer::Start() {
  if (m_started) return m_alg_p;
  m_started = true;

  m_host_pid = m_runtime.Attach("host");
  std::function<void()> entry = m_options.module_entry ? m_options.module_entry : [] { lm_alg_main(); };
  m_module_pid = m_runtime.Start(kModuleProcessName, std::move(entry));

  ose::SIGNAL* sig_p = ose::alloc(sizeof(LmAlgPtrSignal), LM_ALG_SIG_API_PTR);
  reinterpret_cast<LmAlgPtrSignal*>(sig_p)->ptr_p = static_cast<ProgAPI*>(&m_host);
  ose::send(&sig_p, m_module_pid);

  ose::SIGNAL* reply_p = AwaitReply(LM_ALG_SIG_API_PTR);
  if (reply_p == nullptr) {
    m_reason = "the module did not answer the host pointer within " +
               std::to_string(m_options.reply_timeout_ms) + " ms: no algorithm exists";
    return nullptr;
  }
  m_alg_p = static_cast<QVAlgorithm*>(reinterpret_cast<LmAlgPtrSignal*>(reply_p)->ptr_p);
  ose::free_buf(&reply_p);
  if (m_alg_p == nullptr) m_reason = "the module answered the host pointer without an algorithm";
  return m_alg_p;
}

bool SimProgrammer::Teardown() {
  if (!m_started || m_torn_down) return true;
  m_torn_down = true;

  // Sent also when no algorithm was handed out: the module may still hold one, and it answers
  // the request either way.
  ose::SIGNAL* sig_p = ose::alloc(sizeof(LmAlgDestroySignal), LM_ALG_SIG_DESTROY);
  ose::send(&sig_p, m_module_pid);
  ose::SIGNAL* ack_p = AwaitReply(LM_ALG_SIG_DESTROY);
  bool acknowledged = ack_p != nullptr;
  ose::free_buf(&ack_p);
  m_alg_p = nullptr;

  m_runtime.Kill(m_module_pid);
  // Drops whatever the module sent that nobody took (a late answer to the host pointer).
  m_runtime.Detach();

  if (!acknowledged) {
    std::string what = "the module did not acknowledge the destroy request within " +
                       std::to_string(m_options.reply_timeout_ms) + " ms";
    m_reason = m_reason.empty() ? what : m_reason + "; " + what;
  }
  return acknowledged;
}

}  // namespace sim
