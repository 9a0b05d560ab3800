// The user's default Windows language identifier.
//
// Win32 asks the system (GetUserDefaultLangID). POSIX derives the identifier
// from the locale environment: LC_ALL wins, then LC_MESSAGES, then LANG; an
// empty variable counts as unset. "C", "POSIX" or no setting at all give
// 0x0409. A locale name is language[_COUNTRY][.codeset][@modifier]; a known
// language with an unknown country gets the language's default identifier,
// an unknown language gives 0 (LANG_NEUTRAL).
//
// This file and its backends are shared by the `language` program, which links
// nothing else of the library, and by the locale service.
#pragma once

#include <cstdint>
#include <string_view>

// The identifier of one locale name, for example "de_AT.UTF-8" gives 0x0C07.
uint16_t OsLangIdFromLocaleName(std::string_view a_szLocale);

// The identifier the POSIX rule gives for these three variables (null = unset).
uint16_t OsLangIdFromLocaleEnvironment(const char* a_szLcAll, const char* a_szLcMessages, const char* a_szLang);

// The user's default language identifier of this machine (backend).
uint16_t OsUserDefaultLangId();
