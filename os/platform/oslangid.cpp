/*
 * Turns a POSIX locale name into a Windows language identifier through kLocaleRows.
 * OsLangIdFromLocaleName drops the codeset and modifier, splits language from country at '_' or
 * '-', and normalises their case. It then scans that language's rows for the exact country,
 * keeping the row with an empty country as the fallback. An unknown language gives 0, while an
 * empty name, "C" or "POSIX" gives 0x0409. OsLangIdFromLocaleEnvironment chooses which variable's
 * name is mapped.
 */
#include "platform/oslangid.h"

#include <string>

namespace {

constexpr uint16_t kEnglishUs = 0x0409;

// One row ties a language and country pair to an identifier; several pairs may share one
// identifier, as AG and BS do for en.
struct LocaleRow {
  const char* szLanguage;  // ISO 639 code, lower case
  const char* szCountry;   // ISO 3166 code, upper case; "" is the language's default
  uint16_t u16LangId;
};

// Every language of the installer's table with the countries Windows knows for
// it, and the common languages outside that table. Rows of one language stand
// together; the row with an empty country is the language's default.
// clang-format off
constexpr LocaleRow kLocaleRows[] = {
    // English
    {"en", "", 0x0409}, {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09}, {"en", "JM", 0x2009}, {"en", "BZ", 0x2809},
    {"en", "TT", 0x2C09}, {"en", "ZW", 0x3009}, {"en", "PH", 0x3409}, {"en", "IN", 0x4009}, {"en", "MY", 0x4409},
    {"en", "SG", 0x4809}, {"en", "AG", 0x2409}, {"en", "BS", 0x2409}, {"en", "BB", 0x2409}, {"en", "DM", 0x2409},
    {"en", "GD", 0x2409}, {"en", "KN", 0x2409}, {"en", "LC", 0x2409}, {"en", "VC", 0x2409},
    // Dutch
    {"nl", "", 0x0413}, {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813},
    // French
    {"fr", "", 0x040C}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C},
    {"fr", "LU", 0x140C}, {"fr", "MC", 0x180C},
    // German
    {"de", "", 0x0407}, {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007},
    {"de", "LI", 0x1407},
    // Italian
    {"it", "", 0x0410}, {"it", "IT", 0x0410}, {"it", "CH", 0x0810},
    // Japanese
    {"ja", "", 0x0411}, {"ja", "JP", 0x0411},
    // Portuguese
    {"pt", "", 0x0416}, {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816},
    // Spanish (Spain uses the international sort, as current Windows does)
    {"es", "", 0x0C0A}, {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "GT", 0x100A}, {"es", "CR", 0x140A},
    {"es", "PA", 0x180A}, {"es", "DO", 0x1C0A}, {"es", "VE", 0x200A}, {"es", "CO", 0x240A}, {"es", "PE", 0x280A},
    {"es", "AR", 0x2C0A}, {"es", "EC", 0x300A}, {"es", "CL", 0x340A}, {"es", "UY", 0x380A}, {"es", "PY", 0x3C0A},
    {"es", "BO", 0x400A}, {"es", "SV", 0x440A}, {"es", "HN", 0x480A}, {"es", "NI", 0x4C0A}, {"es", "PR", 0x500A},
    {"es", "US", 0x540A},
    // Chinese
    {"zh", "", 0x0804}, {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"zh", "MO", 0x1404},
    // Korean, Czech, Russian, Turkish
    {"ko", "", 0x0412}, {"ko", "KR", 0x0412},
    {"cs", "", 0x0405}, {"cs", "CZ", 0x0405},
    {"ru", "", 0x0419}, {"ru", "RU", 0x0419}, {"ru", "MD", 0x0819},
    {"tr", "", 0x041F}, {"tr", "TR", 0x041F},
    // Common languages outside the installer's table
    {"ar", "", 0x0401}, {"ar", "SA", 0x0401}, {"ar", "EG", 0x0C01},
    {"bg", "", 0x0402}, {"ca", "", 0x0403}, {"da", "", 0x0406}, {"el", "", 0x0408}, {"fi", "", 0x040B},
    {"he", "", 0x040D}, {"hu", "", 0x040E}, {"is", "", 0x040F}, {"nb", "", 0x0414}, {"no", "", 0x0414},
    {"pl", "", 0x0415}, {"ro", "", 0x0418}, {"hr", "", 0x041A}, {"sk", "", 0x041B}, {"sq", "", 0x041C},
    {"sv", "", 0x041D}, {"sv", "FI", 0x081D}, {"th", "", 0x041E}, {"ur", "", 0x0420}, {"id", "", 0x0421},
    {"uk", "", 0x0422}, {"be", "", 0x0423}, {"sl", "", 0x0424}, {"et", "", 0x0425}, {"lv", "", 0x0426},
    {"lt", "", 0x0427}, {"fa", "", 0x0429}, {"vi", "", 0x042A}, {"hy", "", 0x042B}, {"eu", "", 0x042D},
    {"mk", "", 0x042F}, {"af", "", 0x0436}, {"ka", "", 0x0437}, {"hi", "", 0x0439}, {"ms", "", 0x043E},
    {"kk", "", 0x043F}, {"sw", "", 0x0441}, {"bn", "", 0x0445}, {"ta", "", 0x0449}, {"gl", "", 0x0456},
    {"nn", "", 0x0814}, {"sr", "", 0x241A},
};
// clang-format on

std::string Lower(std::string_view s) {
  // Only ASCII letters change, whatever the C locale, so a name maps the same way under any
  // locale.
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

}  // namespace

// For example, "pt_br.UTF-8" becomes pt and BR, giving 0x0416, and "de-AT" gives 0x0C07. "fr_SN"
// finds no country row and falls back to 0x040C, and "xx_YY" gives 0.
uint16_t OsLangIdFromLocaleName(std::string_view a_szLocale) {
  // language[_COUNTRY][.codeset][@modifier]: codeset and modifier do not
  // change the language identifier.
  a_szLocale = a_szLocale.substr(0, a_szLocale.find_first_of(".@"));
  // "C.UTF-8" also lands here, since its codeset was already cut.
  if (a_szLocale.empty() || a_szLocale == "C" || a_szLocale == "POSIX") return kEnglishUs;

  const size_t posSep = a_szLocale.find_first_of("_-");
  const std::string szLanguage = Lower(a_szLocale.substr(0, posSep));
  // A name with no separator has the country "", which matches the language's default row
  // directly. "_US" has the language "", which no row has, so it gives 0.
  const std::string szCountry = posSep == std::string_view::npos ? "" : Upper(a_szLocale.substr(posSep + 1));

  uint16_t u16Default = 0;
  // All rows of the language are scanned: an exact country returns at once, and the empty-country
  // row is kept in case none matches.
  for (const LocaleRow& row : kLocaleRows) {
    if (szLanguage != row.szLanguage) continue;
    if (szCountry == row.szCountry) return row.u16LangId;
    if (*row.szCountry == '\0') u16Default = row.u16LangId;
  }
  return u16Default;
}

// The first variable that is set and non-empty wins, in the order LC_ALL, LC_MESSAGES, LANG, even
// when its name maps to 0. So LC_ALL=xx with LANG=de_DE gives 0, not German. With none set, the
// result is 0x0409.
uint16_t OsLangIdFromLocaleEnvironment(const char* a_szLcAll, const char* a_szLcMessages, const char* a_szLang) {
  for (const char* sz : {a_szLcAll, a_szLcMessages, a_szLang}) {
    if (sz && *sz) return OsLangIdFromLocaleName(sz);
  }
  return kEnglishUs;
}
