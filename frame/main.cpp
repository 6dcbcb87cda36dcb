#include "frame/lm_alg.h"

void lm_alg_main() {
  LmAlgInit();
  // Not reached: LmAlgInit serves for ever. Should it return, the process ends itself.
  ose::stop(ose::current_process());
}
