#include "include/FlashAlg.h"

#include "hwapi/LM_Phapi.h"
#include "platform/ose/ose.h"

QVAlgorithm::QVAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : QVAlgorithm(parms, pins, ALGO_TYPE_BASE, PROG_API_TYPE_PROG) {}

QVAlgorithm::QVAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E apiType)
    : m_DevParms_p(parms), m_DevPins_p(pins), m_AlgoType(type), m_APIType(apiType) {
  ose::dbgprintf("QVAlgorithm Constructed\n");
}

void QVAlgorithm::ProgApiPtrSet(ProgAPI* api) {
  m_ProgAPI_p = api;
  if (APITypeGet() == PROG_API_TYPE_FLASH) LM_Phapi::LMRegisterAPI(dynamic_cast<FlashProgAPI*>(api));
}

void QVAlgorithm::Initialize() {
  if (m_ProgAPI_p == nullptr) return;
  // Entries 0..5 alternate the auxiliary address and the gang port; 6 and 7 are the compare
  // registers. One host call per entry, in entry order.
  for (int i = 0; i < 6; ++i) {
    m_HostAddr[i] = (i % 2 == 0) ? m_ProgAPI_p->AuxAddrGet() : m_ProgAPI_p->GangPortAddrGet();
  }
  m_HostAddr[6] = m_ProgAPI_p->CompareValueAddrGet();
  m_HostAddr[7] = m_ProgAPI_p->CompareMaskAddrGet();
  ose::dbgprintf("QVAlgorithm Initialized\n");
}

// Without a host there is nothing to power.
uint32_t QVAlgorithm::PowerUp() {
  if (m_ProgAPI_p == nullptr) return 0;
  uint16_t s1 = m_DevParms_p ? m_DevParms_p->supply1 : 0;
  uint16_t s2 = m_DevParms_p ? m_DevParms_p->supply2 : 0;
  uint16_t s3 = m_DevParms_p ? m_DevParms_p->supply3 : 0;
  m_ProgAPI_p->Supply1Set(s1, true);
  m_ProgAPI_p->Supply2Set(s2, true);
  m_ProgAPI_p->Supply3Set(s3, true);
  return 0;
}

uint32_t QVAlgorithm::PowerDown() {
  if (m_ProgAPI_p == nullptr) return 0;
  m_ProgAPI_p->Supply1Set(0, true);
  m_ProgAPI_p->Supply2Set(0, true);
  m_ProgAPI_p->Supply3Set(0, true);
  return 0;
}

void QVAlgorithm::AlgorithmDestruct(QVAlgorithm* alg) {
  if (alg == nullptr) return;
  uint32_t type = static_cast<uint32_t>(alg->AlgoTypeGet()) & ~ALGO_TYPE_POOL_FLAG;
  switch (type) {
    case ALGO_TYPE_KIND3:
    case ALGO_TYPE_KIND4:
    case ALGO_TYPE_FLASH64:
    case ALGO_TYPE_KIND6:
    case ALGO_TYPE_KIND8:
    case ALGO_TYPE_KIND9:
      break;
    default:
      return;  // no class of this system: nothing to destroy
  }
  if ((alg->m_AlgoType & ALGO_TYPE_POOL_FLAG) != 0) {
    // The object lives in the pool: destroy it in place, then give its block back. The block
    // starts at the full object, in front of the interface part.
    void* full = dynamic_cast<void*>(alg);
    ose::dbgprintf("QVAlg Destruct: manual delete from LM_Phapi buffer\n");
    alg->~QVAlgorithm();
    LM_Phapi::AlignedBufFree(full);
  } else {
    delete alg;
  }
}

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : FlashAlg(parms, pins, sectors, ALGO_TYPE_FLASH) {}

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type)
    : QVAlgorithm(parms, pins, type, PROG_API_TYPE_FLASH), m_DevSectors_p(sectors) {}

void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
  QVAlgorithm::ProgApiPtrSet(api);
  m_FlashProgAPI_p = dynamic_cast<FlashProgAPI*>(api);
}

void FlashAlg::NotSupported(uint16_t line, const char* file) const {
  if (m_FlashProgAPI_p != nullptr) m_FlashProgAPI_p->ExceptionRaise(EXC_NOT_SUPPORTED, line, file, nullptr);
  LM_Phapi::NoHostThrow(EXC_NOT_SUPPORTED, line, file, nullptr);
}
