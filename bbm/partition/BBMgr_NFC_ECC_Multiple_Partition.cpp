#include "bbm/BBSchemeRegistry.h"
#include "bbm/partition/BBMgr_NFC_ECC_Multiple_Parition.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_NFC_ECC_Multiple_Partition";
}

BBMgr_NFC_ECC_Multiple_Parition::BBMgr_NFC_ECC_Multiple_Parition(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_GenericMPF(BB_SCHEME_CTOR_ARGS) {
  if (m_dev_word_size != 1 && m_dev_word_size != 2)
    Raise(EXC_PARAMETER, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
  m_nfc_desc_p = new uint16_t[kDescCodes]();
  if (m_dev_word_size == 1) {
    m_nfc_desc_p[0] = BBMARK_CODE_LOW_ALL;
    m_nfc_desc_p[53] = BBMARK_CODE_LOW_ALL;
    m_nfc_desc_p[54] = BBMARK_CODE_END;
  } else {
    m_nfc_desc_p[0] = BBMARK_CODE_WORD_ALL;
    m_nfc_desc_p[5] = BBMARK_CODE_WORD_ALL;
    m_nfc_desc_p[6] = BBMARK_CODE_END;
  }
}

BBMgr_NFC_ECC_Multiple_Parition::~BBMgr_NFC_ECC_Multiple_Parition() {
  delete[] m_nfc_desc_p;
}

int BBMgr_NFC_ECC_Multiple_Parition::FillBadBlocksWithZeros() {
  return 1;
}

bool BBMgr_NFC_ECC_Multiple_Parition::HasSpecialBBmark() {
  return true;
}

uint16_t* BBMgr_NFC_ECC_Multiple_Parition::GetSpecialBBmark() {
  return m_nfc_desc_p;
}

BadBlockMgr* BBMgr_NFC_ECC_Multiple_Parition::Construct(BB_SCHEME_PARAMS* p) {
  return BBSchemeNew<BBMgr_NFC_ECC_Multiple_Parition>(p);
}

BB_SCHEME_REGISTER(0x81, "NFC MPF", kFile, &BBMgr_NFC_ECC_Multiple_Parition::Construct);
