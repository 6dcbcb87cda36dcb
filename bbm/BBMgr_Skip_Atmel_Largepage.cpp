// "Skip with Atmel BBM Largepage": a second display name and id for the plain skip scheme.
#include "bbm/BBMgr_Skip.h"
#include "bbm/BBSchemeRegistry.h"

BB_SCHEME_REGISTER(0xb5, "Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage",
                   &BBMgr_Skip::Construct);
