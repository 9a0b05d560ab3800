/*
 * Answers the user's language from LC_ALL, LC_MESSAGES and LANG.
 */
#include "platform/oslangid.h"

#include <cstdlib>

uint16_t OsUserDefaultLangId() {
  return OsLangIdFromLocaleEnvironment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}
