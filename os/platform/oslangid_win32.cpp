/*
 * Answers the user's default language identifier by asking Win32 directly.
 */
#include "platform/oslangid.h"

#include <windows.h>

uint16_t OsUserDefaultLangId() { return GetUserDefaultLangID(); }
