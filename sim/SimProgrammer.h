// The simulated programmer: the OS runtime, the host, and the load module running on its own
// process. It starts the module's main process, performs the handshake from the calling thread
// (which becomes the host's process), hands the algorithm's interface to its caller, and at the
// end destroys the algorithm with the destroy signal and ends the module's process.
//
// The calling thread that runs Start must also run Teardown (or the destructor): the host's
// signals are received on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ose/ose.h"
#include "sim/host/SimHost.h"

class QVAlgorithm;

namespace sim {

class SimProgrammer {
 public:
  struct Options {
    // How long the host waits for the module's answer to the host pointer and for the
    // acknowledgement of the destroy request, in real milliseconds.
    uint32_t reply_timeout_ms = 2000;
    // The module's main process; empty: the load module's own entry, lm_alg_main.
    std::function<void()> module_entry;
    // Echo the module's debug print to stderr as it is written (it is captured either way).
    bool echo_debug = false;
  };

  SimProgrammer();
  explicit SimProgrammer(Options options);
  ~SimProgrammer();
  SimProgrammer(const SimProgrammer&) = delete;
  SimProgrammer& operator=(const SimProgrammer&) = delete;

  // The host, to be set up (settings, image, sockets) before Start.
  SimHost& Host() { return m_host; }
  ose::Runtime& Runtime() { return m_runtime; }

  // Starts the module and performs the handshake. Answers the algorithm's interface, or null
  // when the module did not hand one out; FailureReason() then says why. Runs once; later calls
  // answer the first result.
  QVAlgorithm* Start();
  // Destroys the algorithm (destroy signal, then its acknowledgement), ends the module's process
  // and detaches the host. False when the acknowledgement did not come (FailureReason() says so);
  // the process is ended either way. Runs once; later calls answer true.
  bool Teardown();

  QVAlgorithm* Algorithm() const { return m_alg_p; }
  bool Started() const { return m_started; }
  // Empty while nothing failed.
  const std::string& FailureReason() const { return m_reason; }
  // Everything the module wrote to the OS debug print so far.
  std::string DebugText() const { return m_runtime.DebugText(); }

 private:
  // Waits for a signal of number `sig_no` from the module; null on time-out.
  ose::SIGNAL* AwaitReply(ose::SIGSELECT sig_no);

  Options m_options;
  // Declared before the runtime, so that it outlives the module's process, which may call it
  // until the runtime ends that process.
  SimHost m_host;
  ose::Runtime m_runtime;
  // The board and the sockets join here: wired to the host before the module starts.

  bool m_started = false;
  bool m_torn_down = false;
  ose::PROCESS m_host_pid = 0;
  ose::PROCESS m_module_pid = 0;
  QVAlgorithm* m_alg_p = nullptr;
  std::string m_reason;
};

}  // namespace sim
