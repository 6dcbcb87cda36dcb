// "Trivane Multiple Partition V2.1": a second display name and id for the QMP scheme.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/partition/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTER(0xa7, "Trivane Multiple Partition V2.1", "..\\BBMgr_TrivaneMPF_V21",
                   &BBMgr_QualcommMPF::Construct);
