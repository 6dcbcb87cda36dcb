// The load module's main process: entry, the handshake with the host and the teardown loop.
//
// Protocol (signals through the OS services of platform/ose):
//   host -> module  LmAlgPtrSignal, number LM_ALG_SIG_API_PTR, ptr_p = the host's ProgAPI object
//   module -> host  LmAlgPtrSignal, number LM_ALG_SIG_API_PTR, ptr_p = the algorithm's QVAlgorithm
//   host -> module  LmAlgDestroySignal, number LM_ALG_SIG_DESTROY: destroy the algorithm
//   module -> host  LmAlgDestroySignal, number LM_ALG_SIG_DESTROY: done (also when nothing was left)
// When the algorithm cannot be created the module never answers the pointer signal and serves
// only destroy requests.
#pragma once

#include "platform/ose/ose.h"

class QVAlgorithm;

inline constexpr ose::SIGSELECT LM_ALG_SIG_API_PTR = 3;
inline constexpr ose::SIGSELECT LM_ALG_SIG_DESTROY = 4;

// The handshake signal. The pointer field is pointer-sized: pointers never travel in 32-bit words.
struct LmAlgPtrSignal {
  ose::SIGSELECT sig_no;
  void* ptr_p;
};

// The destroy request and its acknowledgement: the number only.
struct LmAlgDestroySignal {
  ose::SIGSELECT sig_no;
};

// Entry of the module's main process.
void lm_alg_main();

// Creates the algorithm, serves the handshake, then serves destroy requests for ever. Leaves only
// through ose::ProcessKilled when the process is ended.
[[noreturn]] void LmAlgInit();

// One step of LmAlgInit, visible so that tests can hand it a signal the first wait never selects:
// answers the signal that ended the first wait (the host pointer, or anything else, which is
// logged and left unanswered). `alg_p` is the created algorithm (not null). Does not free the signal.
void LmAlgApiPtrServe(QVAlgorithm* alg_p, ose::SIGNAL* sig_p);

// For tests only: replaces AlgoCreate as the source of the algorithm object, so the handshake can
// be run with a test object before the device description exists. Null restores AlgoCreate.
// Set it before the module process starts.
using LmAlgCreateFn = QVAlgorithm* (*)();
void LmAlgCreateHookSet(LmAlgCreateFn fn);
