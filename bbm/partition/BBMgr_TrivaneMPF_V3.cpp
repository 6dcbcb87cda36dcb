// "Trivane Multiple Partition V3 Ulmara": a third display name and id for the QMP scheme.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/partition/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER(0x100, "Trivane Multiple Partition V3 Ulmara", "..\\BBMgr_TrivaneMPF_V3",
                   &BBMgr_QualcommMPF::Construct);
