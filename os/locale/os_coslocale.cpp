/*
 * Keeps one process-wide COsLocale and an optional language-identifier source in atomics, and
 * picks the current language through the rows of s_oslanguagelookup. Each selection stores the
 * chosen row's eoslanguageUse, and the getters read fields of the current language's row. A source
 * installed by OsLocaleLanguageIdSourceSet replaces the system's identifier when the language is
 * chosen automatically. The conversions move text between the locale's code page, UTF-8 and
 * UTF-16; they clamp capacities, convert each source with its terminator, and on failure leave an
 * empty text and log a line.
 */
#include "locale/os_coslocale.h"

#include "cfg/os_coscfg.h"
#include "locale/os_coslocaleplatform.h"
#include "log/os_coslog.h"
#include "platform/osutf.h"
#include "string/os_cosstring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr const char* kModule = "os_coslocale";
// Configuration item read by GetMeasurementSystem to force a measurement system.
constexpr int32_t kTagForceMeasurement = 141;
// The UTF-16 step of CopyMultibyteFromUtf8 holds at most this many units,
// terminator included.
constexpr size_t kUtf8StepUnits = 8191;
// Capacities above this are taken as this: no result can be longer.
constexpr size_t kCapacityMax = 0x7FFFFFFF;

// Set by each COsLocale constructor and cleared by its destructor. Release stores and acquire
// loads let another thread that sees the pointer also see the built object.
std::atomic<COsLocale*> s_poslocale{nullptr};
// When null, the system's language identifier is used.
std::atomic<PFNOSLOCALELANGUAGEID> s_pfnlanguageid{nullptr};

// No range check here: callers pass values they have already bounded.
const OsLanguageLookup& Row(EOSLANGUAGE a_eoslanguage) { return s_oslanguagelookup[a_eoslanguage]; }

// The rows a walk visits: from 1 up to the row that ends the table.
bool WalkGoesOn(int32_t a_i) { return s_oslanguagelookup[a_i].eoslanguageUse != OS_LANGUAGE_END; }

// Only a to z change, so bytes outside ASCII compare exactly.
char AsciiUpper(char a_c) { return (a_c >= 'a' && a_c <= 'z') ? static_cast<char>(a_c - 'a' + 'A') : a_c; }

// Equal only when both texts end together: "EN" and "en_us" differ, while "EN" and "en" match.
bool EqualIgnoringCase(const char* a_sz1, const char* a_sz2) {
  for (; *a_sz1 && *a_sz2; ++a_sz1, ++a_sz2) {
    if (AsciiUpper(*a_sz1) != AsciiUpper(*a_sz2)) return false;
  }
  return *a_sz1 == *a_sz2;
}

// A UTF-16 source as a log line shows it.
std::string LogText(const char16_t* a_wsz) { return a_wsz ? OsUtf8FromUtf16(a_wsz) : std::string(); }
const char* LogText(const char* a_sz) { return a_sz ? a_sz : ""; }

// Leaves an empty text in a destination that can hold a terminator.
template <class T>
void LeaveEmpty(T* a_pDst, size_t a_sizetUnits) {
  // A null destination or a zero capacity is left alone.
  if (a_pDst && a_sizetUnits) a_pDst[0] = 0;
}

// UTF-16 space for the middle step of one conversion: on the stack for short
// texts, on the heap beyond. Get() is null when the heap has no room.
class WideScratch {
public:
  // Up to kInline units live inside the object. A larger request goes to the heap without
  // throwing, so Get() is null when it fails; the destructor frees only that heap case.
  explicit WideScratch(size_t a_sizetUnits)
      : m_pwsz(a_sizetUnits <= kInline ? m_awsz : new (std::nothrow) char16_t[a_sizetUnits]) {}
  ~WideScratch() {
    if (m_pwsz != m_awsz) delete[] m_pwsz;
  }
  WideScratch(const WideScratch&) = delete;
  WideScratch& operator=(const WideScratch&) = delete;
  char16_t* Get() const { return m_pwsz; }

private:
  static constexpr size_t kInline = 520;
  char16_t m_awsz[kInline];
  char16_t* m_pwsz;
};

// Automatic selection: the row of the user's language identifier.
EOSLANGUAGE RowFromUserLanguage() {
  // Makes two passes over the table: first for the exact identifier, then comparing only the low
  // byte. So 0x0C09 matches a row of 0x0409 when no row has 0x0C09. The first matching row wins,
  // and with no match the result is OS_LANGUAGE_ENGLISH_USA.
  const PFNOSLOCALELANGUAGEID pfn = s_pfnlanguageid.load(std::memory_order_acquire);
  const uint16_t u16LangId = pfn ? pfn() : OsLocaleSystemLanguageId();
  const bool bDebug = OsLogDebugOn();
  COsLog* poslog = OsServicesLog();
  if (bDebug) {
    OsLogPrintf(poslog, kModule, __LINE__, OS_LOG_DEBUG, "GetUserDefaultUILanguage=0x%x", u16LangId);
    OsLogPrintf(poslog, kModule, __LINE__, OS_LOG_DEBUG, "Pass #1...primary and sublanguage");
  }
  for (int32_t i = 1; WalkGoesOn(i); ++i) {
    const OsLanguageLookup& row = s_oslanguagelookup[i];
    if (bDebug) {
      OsLogPrintf(poslog, kModule, __LINE__, OS_LOG_DEBUG,
                  "s_oslanguagelookup[%d]: lLanguageId=0x%x szTwainCapLanguage=<%s>", static_cast<int>(i),
                  static_cast<unsigned>(row.lLanguageId), row.szTwainCapLanguage);
    }
    if (row.lLanguageId == u16LangId) return static_cast<EOSLANGUAGE>(i);
  }
  if (bDebug) OsLogPrintf(poslog, kModule, __LINE__, OS_LOG_DEBUG, "Pass #2...primary only");
  for (int32_t i = 1; WalkGoesOn(i); ++i) {
    const OsLanguageLookup& row = s_oslanguagelookup[i];
    if (bDebug) {
      OsLogPrintf(poslog, kModule, __LINE__, OS_LOG_DEBUG,
                  "s_oslanguagelookup[%d]: lLanguageId=0x%x szTwainCapLanguage=<%s>", static_cast<int>(i),
                  static_cast<unsigned>(row.lLanguageId & 0xFF), row.szTwainCapLanguage);
    }
    if ((row.lLanguageId & 0xFF) == (u16LangId & 0xFF)) return static_cast<EOSLANGUAGE>(i);
  }
  if (bDebug) {
    OsLogPrintf(poslog, kModule, __LINE__, OS_LOG_DEBUG,
                "We don't natively support this language, going to english...");
  }
  return OS_LANGUAGE_ENGLISH_USA;
}

}  // namespace

COsLocale* OsServicesLocale() { return s_poslocale.load(std::memory_order_acquire); }

void OsServicesLocaleSet(COsLocale* a_poslocale) { s_poslocale.store(a_poslocale, std::memory_order_release); }

// Returns the source it replaces, so a caller can put it back.
PFNOSLOCALELANGUAGEID OsLocaleLanguageIdSourceSet(PFNOSLOCALELANGUAGEID a_pfn) {
  return s_pfnlanguageid.exchange(a_pfn, std::memory_order_acq_rel);
}

// The newest object becomes the service.
COsLocale::COsLocale() : m_eoslanguage(OS_LANGUAGE_ENGLISH_USA) { OsServicesLocaleSet(this); }

// Clears the service only when it is still this object, so destroying an older locale leaves a
// newer one registered.
COsLocale::~COsLocale() {
  if (OsServicesLocale() == this) OsServicesLocaleSet(nullptr);
}

// ---------------------------------------------------------------------------
// Selection and lookups

EOSSTS COsLocale::SetLanguage(int32_t a_eoslanguage) {
  // Values at or below OS_LANGUAGE_AUTO select the language automatically.
  if (a_eoslanguage < OS_LANGUAGE_NONE || a_eoslanguage > OS_LANGUAGE_LAST) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetLanguage bad arg...");
    return OS_STS_BADARG;
  }
  EOSLANGUAGE eoslanguage = static_cast<EOSLANGUAGE>(a_eoslanguage);
  if (eoslanguage <= OS_LANGUAGE_AUTO) eoslanguage = RowFromUserLanguage();
  // Only one step of eoslanguageUse is taken, not the whole chain that GetSupportedLanguage
  // follows. Relaxed order is enough because only the value itself is shared.
  m_eoslanguage.store(Row(eoslanguage).eoslanguageUse, std::memory_order_relaxed);
  return OS_STS_SUCCESS;
}

// "auto" (lowercase only) selects automatically, and "jp_jpn" selects Japanese directly. Any other
// name gets "l_" in front, is uppercased and looked up, so "fr" is sought as "L_FR". An unknown
// name fails and keeps the current language.
EOSSTS COsLocale::SetLanguage(const char* a_szLanguage) {
  if (!a_szLanguage) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetLanguage bad arg...");
    return OS_STS_FAILURE;
  }
  if (OsLogDebugOn()) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "SetLanguage(%s)", a_szLanguage);
  if (std::strcmp(a_szLanguage, "auto") == 0) return SetLanguage(OS_LANGUAGE_AUTO);
  if (std::strcmp(a_szLanguage, "jp_jpn") == 0) {
    m_eoslanguage.store(Row(OS_LANGUAGE_JAPANESE).eoslanguageUse, std::memory_order_relaxed);
    return OS_STS_SUCCESS;
  }
  char szCode[16];
  SStrCpy(szCode, sizeof(szCode), "l_");
  SStrCat(szCode, sizeof(szCode), a_szLanguage);
  for (char* pc = szCode; *pc; ++pc) *pc = AsciiUpper(*pc);
  const EOSLANGUAGE eoslanguage = GetLanguageFromName(szCode);
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "eoslanguage = %d", static_cast<int>(eoslanguage));
  }
  if (eoslanguage == OS_LANGUAGE_NONE) return OS_STS_FAILURE;
  return SetLanguage(eoslanguage);
}

// Each getter reads one field of the current language's row.
const char* COsLocale::GetLanguageName() const { return Row(GetLanguage()).szLanguageCode; }
int32_t COsLocale::GetLanguageId() const { return Row(GetLanguage()).lLanguageId; }
int32_t COsLocale::GetCodePage() const { return Row(GetLanguage()).lCodePage; }
const char* COsLocale::GetTwainLanguage() const { return Row(GetLanguage()).szTwainCapLanguage; }

// Returns the first row with this identifier, or OS_LANGUAGE_NONE when there is none.
EOSLANGUAGE COsLocale::GetLanguageFromId(int32_t a_lLanguageId) {
  for (int32_t i = 1; WalkGoesOn(i); ++i) {
    if (s_oslanguagelookup[i].lLanguageId == a_lLanguageId) return static_cast<EOSLANGUAGE>(i);
  }
  return OS_LANGUAGE_NONE;
}

EOSLANGUAGE COsLocale::GetLanguageFromName(const char* a_szLanguageCode) {
  if (!a_szLanguageCode) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetLanguageFromName bad arg...");
    return OS_LANGUAGE_NONE;
  }
  for (int32_t i = 1; WalkGoesOn(i); ++i) {
    if (EqualIgnoringCase(s_oslanguagelookup[i].szLanguageCode, a_szLanguageCode)) return static_cast<EOSLANGUAGE>(i);
  }
  return OS_LANGUAGE_NONE;
}

// Unlike GetLanguageFromName, the TWAIN name must match exactly, case included.
EOSLANGUAGE COsLocale::GetIdFromTWAIN(const char* a_szTwainLanguage) {
  if (!a_szTwainLanguage) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetIdFromTWAIN bad arg...");
    return OS_LANGUAGE_NONE;
  }
  for (int32_t i = 1; WalkGoesOn(i); ++i) {
    if (std::strcmp(s_oslanguagelookup[i].szTwainCapLanguage, a_szTwainLanguage) == 0) {
      return static_cast<EOSLANGUAGE>(i);
    }
  }
  return OS_LANGUAGE_NONE;
}

// Accepts OS_LANGUAGE_AUTO and up and indexes the table directly, so rows below row 1 can be named
// too.
const char* COsLocale::GetNameFromLanguage(int32_t a_eoslanguage) {
  if (a_eoslanguage < OS_LANGUAGE_AUTO || a_eoslanguage > OS_LANGUAGE_LAST) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetNameFromLanguage, bad arg...%d",
                static_cast<int>(a_eoslanguage));
    return nullptr;
  }
  return s_oslanguagelookup[a_eoslanguage].szLanguageCode;
}

// Follows eoslanguageUse from row to row until a row names itself, and returns that row;
// out-of-range input gives OS_LANGUAGE_NONE.
EOSLANGUAGE COsLocale::GetSupportedLanguage(int32_t a_eoslanguage) {
  if (a_eoslanguage < OS_LANGUAGE_NONE || a_eoslanguage > OS_LANGUAGE_END) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetSupportedLanguage, bad arg...%d",
                static_cast<int>(a_eoslanguage));
    return OS_LANGUAGE_NONE;
  }
  EOSLANGUAGE eoslanguage = static_cast<EOSLANGUAGE>(a_eoslanguage);
  // Every row reaches a row that uses itself within a step or two; the bound
  // only guards against a table that would loop.
  for (int i = 0; i <= OS_LANGUAGE_END && Row(eoslanguage).eoslanguageUse != eoslanguage; ++i) {
    eoslanguage = Row(eoslanguage).eoslanguageUse;
  }
  return eoslanguage;
}

// A configured value equal to metric or US wins; strtol with base 0 reads decimal, "0x" hex and
// octal forms. Otherwise the system's string decides: "0" is metric, "1" is US, and anything else
// is logged and taken as US.
int32_t COsLocale::GetMeasurementSystem() const {
  COsCfg* poscfg = OsServicesCfg();
  const char* szForce = poscfg ? poscfg->GetItem(1, kTagForceMeasurement) : nullptr;
  const long lForce = szForce ? std::strtol(szForce, nullptr, 0) : 0;
  if (lForce == OS_MEASUREMENT_METRIC || lForce == OS_MEASUREMENT_US) return static_cast<int32_t>(lForce);

  char szMeasure[4] = {};
  // A failed query leaves an empty string, which falls through to the US default.
  if (!OsLocaleSystemMeasurement(szMeasure, sizeof(szMeasure))) szMeasure[0] = '\0';
  if (std::strcmp(szMeasure, "0") == 0) return OS_MEASUREMENT_METRIC;
  if (std::strcmp(szMeasure, "1") == 0) return OS_MEASUREMENT_US;
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "GetLocaleInfo failed...%d",
              static_cast<int>(szMeasure[0]));
  return OS_MEASUREMENT_US;
}

// ---------------------------------------------------------------------------
// Conversions. Every source is converted with its terminator, so a result
// that fits is terminated. A failure leaves an empty text.

namespace {

// Copies without any code-page conversion and returns the length with its terminator: "abc" gives
// 4. A capacity above OS_STR_CAPACITY_MAX is rejected without writing to the destination.
int32_t NarrowCopy(const char* a_szName, char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  if (!a_szDst || !a_szSrc || a_sizetCapacity == 0 || a_sizetCapacity > OS_STR_CAPACITY_MAX) {
    if (a_sizetCapacity <= OS_STR_CAPACITY_MAX) LeaveEmpty(a_szDst, a_sizetCapacity);
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "%s bad arg...<%s>", a_szName, LogText(a_szSrc));
    return 0;
  }
  SStrCpy(a_szDst, a_sizetCapacity, a_szSrc);
  return static_cast<int32_t>(std::strlen(a_szDst) + 1);
}

uint32_t CodePageOf(const COsLocale* a_poslocale) { return static_cast<uint32_t>(a_poslocale->GetCodePage()); }

// The two conversions through UTF-16, as their failure lines name them.
enum class TwoStep { FromMultibyte, FromUtf8 };

// The frame of a conversion in two steps through UTF-16: an empty source
// gives an empty result, both steps may use the capacity less one, and a
// failure (a_convert gives 0) leaves the destination empty with a log line.
// The failure texts are the formats themselves, so that the echo of the
// assert on standard error (which shows the format) reads as the message.
template <class Convert>
int32_t TwoStepCopy(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc, TwoStep a_twostep, Convert a_convert) {
  // With a capacity of 10, both steps are offered 9 bytes. An empty source returns 0 without a log
  // line, unlike a failure.
  const size_t cbDst = std::min(a_sizetCapacity, kCapacityMax);
  if (a_szSrc && !*a_szSrc) {
    LeaveEmpty(a_szDst, cbDst);
    return 0;
  }
  const size_t sizetOffered = cbDst ? cbDst - 1 : 0;
  const size_t cb = (a_szDst && a_szSrc && sizetOffered) ? a_convert(std::strlen(a_szSrc) + 1, sizetOffered) : 0;
  if (cb == 0) {
    LeaveEmpty(a_szDst, cbDst);
    if (a_twostep == TwoStep::FromMultibyte) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "WideCharToMultiByte overflow...<%s>",
                  LogText(a_szSrc));
    } else {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "MultiByteToWideChar overflow...<%s>",
                  LogText(a_szSrc));
    }
  }
  return static_cast<int32_t>(cb);
}

}  // namespace

// Both narrow directions are the same plain copy.
int32_t COsLocale::CopyStringFromMultibyte(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  return NarrowCopy("CopyStringFromMultibyte", a_szDst, a_sizetCapacity, a_szSrc);
}

int32_t COsLocale::CopyMultibyteFromString(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) {
  return NarrowCopy("CopyMultibyteFromString", a_szDst, a_sizetCapacity, a_szSrc);
}

// The full capacity is offered, not the capacity less one, and the source goes with its
// terminator.
int32_t COsLocale::CopyUnicodeFromString(char16_t* a_wszDst, size_t a_sizetCapacity, const char* a_szSrc) const {
  const size_t cuDst = std::min(a_sizetCapacity, kCapacityMax);
  const size_t cu = (a_wszDst && a_szSrc && cuDst)
                        ? OsLocaleCodePageToUtf16(CodePageOf(this), a_szSrc, std::strlen(a_szSrc) + 1, a_wszDst, cuDst)
                        : 0;
  if (cu == 0) {
    LeaveEmpty(a_wszDst, cuDst);
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "CopyUnicodeFromString failed <%s>",
                LogText(a_szSrc));
  }
  return static_cast<int32_t>(cu);
}

// Like CopyUnicodeFromString, this offers the full capacity and converts the terminator too.
int32_t COsLocale::CopyStringFromUnicode(char* a_szDst, size_t a_sizetCapacity, const char16_t* a_wszSrc) const {
  const size_t cbDst = std::min(a_sizetCapacity, kCapacityMax);
  const size_t cb =
      (a_szDst && a_wszSrc && cbDst)
          ? OsLocaleUtf16ToCodePage(CodePageOf(this), a_wszSrc, OsUtf16Length(a_wszSrc) + 1, a_szDst, cbDst)
          : 0;
  if (cb == 0) {
    LeaveEmpty(a_szDst, cbDst);
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "CopyStringFromUnicode failed <%s>",
                LogText(a_wszSrc).c_str());
  }
  return static_cast<int32_t>(cb);
}

// Sizes the UTF-16 step first with a null destination. Each UTF-16 unit becomes at least one UTF-8
// byte, so more units than offered bytes cannot fit and fail early. The second conversion must
// give the counted units, and a count from OsUtf16ToUtf8 above the offer is taken as a failure.
int32_t COsLocale::CopyUtf8FromMultibyte(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) const {
  return TwoStepCopy(a_szDst, a_sizetCapacity, a_szSrc, TwoStep::FromMultibyte,
                     [&](size_t a_cbSrc, size_t a_sizetOffered) -> size_t {
                       const uint32_t u32CodePage = CodePageOf(this);
                       const size_t cuWide = OsLocaleCodePageToUtf16(u32CodePage, a_szSrc, a_cbSrc, nullptr, 0);
                       if (!cuWide || cuWide > a_sizetOffered) return 0;
                       WideScratch wide(cuWide);
                       if (!wide.Get() ||
                           OsLocaleCodePageToUtf16(u32CodePage, a_szSrc, a_cbSrc, wide.Get(), cuWide) != cuWide) {
                         return 0;
                       }
                       const size_t cb = OsUtf16ToUtf8(wide.Get(), cuWide, a_szDst, a_sizetOffered);
                       return cb > a_sizetOffered ? 0 : cb;
                     });
}

// Sizes the UTF-16 step first, and fails when it needs more than kUtf8StepUnits units.
int32_t COsLocale::CopyMultibyteFromUtf8(char* a_szDst, size_t a_sizetCapacity, const char* a_szSrc) const {
  return TwoStepCopy(a_szDst, a_sizetCapacity, a_szSrc, TwoStep::FromUtf8,
                     [&](size_t a_cbSrc, size_t a_sizetOffered) -> size_t {
                       const size_t cuWide = OsUtf8ToUtf16(a_szSrc, a_cbSrc, nullptr, 0);
                       if (cuWide > kUtf8StepUnits) return 0;
                       WideScratch wide(cuWide);
                       if (!wide.Get()) return 0;
                       OsUtf8ToUtf16(a_szSrc, a_cbSrc, wide.Get(), cuWide);
                       return OsLocaleUtf16ToCodePage(CodePageOf(this), wide.Get(), cuWide, a_szDst, a_sizetOffered);
                     });
}

// A length of -1 means a terminated source, whose terminator is converted too. Any other length
// converts exactly that many units, and a terminator is added after them in the byte the offer
// held back. For example, "abc" with length 3 and capacity 10 writes 3 bytes, puts the terminator
// at index 3 and returns 3. A result of 0 bytes counts as success only for an explicit length.
int32_t COsLocale::CopyUtf8FromUnicode(char* a_szDst, size_t a_sizetCapacity, const char16_t* a_wszSrc,
                                       int32_t a_lSrcLength) {
  const size_t cbDst = std::min(a_sizetCapacity, kCapacityMax);
  const size_t sizetOffered = cbDst ? cbDst - 1 : 0;
  if (a_szDst && a_wszSrc && a_lSrcLength >= -1 && sizetOffered) {
    const bool bTerminated = a_lSrcLength == -1;
    const size_t cuSrc = bTerminated ? OsUtf16Length(a_wszSrc) + 1 : static_cast<size_t>(a_lSrcLength);
    const size_t cb = OsUtf16ToUtf8(a_wszSrc, cuSrc, a_szDst, sizetOffered);
    if (cb <= sizetOffered && (cb || !bTerminated)) {
      if (!bTerminated) a_szDst[cb] = '\0';  // the capacity less one leaves room for it
      return static_cast<int32_t>(cb);
    }
  }
  LeaveEmpty(a_szDst, cbDst);
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "WideCharToMultiByte failed...");
  return 0;
}

// One unit of the capacity is held back, and the source goes with its terminator.
int32_t COsLocale::CopyStringFromUtf8(char16_t* a_wszDst, size_t a_sizetCapacity, const char* a_szSrc) {
  const size_t cuDst = std::min(a_sizetCapacity, kCapacityMax);
  const size_t sizetOffered = cuDst ? cuDst - 1 : 0;
  if (a_wszDst && a_szSrc && sizetOffered) {
    const size_t cu = OsUtf8ToUtf16(a_szSrc, std::strlen(a_szSrc) + 1, a_wszDst, sizetOffered);
    if (cu <= sizetOffered) return static_cast<int32_t>(cu);
  }
  LeaveEmpty(a_wszDst, cuDst);
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "CopyStringFromUtf8 failed <%s>", LogText(a_szSrc));
  return 0;
}

// Unlike CopyStringFromUnicode, one byte of the capacity is held back here.
int32_t COsLocale::CopyMultibyteFromUnicode(char* a_szDst, size_t a_sizetCapacity, const char16_t* a_wszSrc) const {
  const size_t cbDst = std::min(a_sizetCapacity, kCapacityMax);
  const size_t sizetOffered = cbDst ? cbDst - 1 : 0;
  const size_t cb =
      (a_szDst && a_wszSrc && sizetOffered)
          ? OsLocaleUtf16ToCodePage(CodePageOf(this), a_wszSrc, OsUtf16Length(a_wszSrc) + 1, a_szDst, sizetOffered)
          : 0;
  if (cb == 0) {
    LeaveEmpty(a_szDst, cbDst);
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "CopyMultibyteFromUnicode failed <%s>",
                LogText(a_wszSrc).c_str());
  }
  return static_cast<int32_t>(cb);
}

// The capacity here is in bytes and is halved to units: 11 bytes give 5 units.
int32_t COsLocale::CopyUnicodeFromMultibyte(char16_t* a_wszDst, size_t a_sizetBytes, const char* a_szSrc) const {
  const size_t cuDst = std::min(a_sizetBytes / 2, kCapacityMax);
  const size_t cu = (a_wszDst && a_szSrc && cuDst)
                        ? OsLocaleCodePageToUtf16(CodePageOf(this), a_szSrc, std::strlen(a_szSrc) + 1, a_wszDst, cuDst)
                        : 0;
  if (cu == 0) {
    LeaveEmpty(a_wszDst, cuDst);
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "CopyUnicodeFromMultibyte failed <%s>",
                LogText(a_szSrc));
  }
  return static_cast<int32_t>(cu);
}
