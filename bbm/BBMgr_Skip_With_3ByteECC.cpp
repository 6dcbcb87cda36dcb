// "Skip With 3 ByteECC": a second display name and id for the plain skip scheme.
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"

BB_SCHEME_REGISTER(0x116, "Skip With 3 ByteECC", "..\\BBMgr_Skip_With_3ByteECC", &BBMgr_Skip::Construct);
