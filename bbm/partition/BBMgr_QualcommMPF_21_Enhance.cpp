// "QMP v2.1 Enhance": a second display name and id for QMP v2.1.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/partition/BBMgr_QualcommMPF_21.h"

BB_SCHEME_REGISTER(0x10a, "QMP v2.1 Enhance", "..\\BBMgr_QualcommMPF_21_Enhance",
                   &BBMgr_QualcommMPF_21::Construct);
