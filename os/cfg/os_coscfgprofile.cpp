// The profile cache: INI-style profiles held in eight process-wide slots,
// read and edited in memory and written back on request.
//
// A slot holds one profile as consecutive NUL-terminated lines: carriage
// returns and blank lines are gone, a UTF-8 byte-order mark is skipped. An
// empty line (a second NUL) ends the text and everything after it is zero, so
// the end marker always lies inside the text area. An edit moves the rest of
// the text in place. It is refused whole when the file it would write (each
// line ended by CR LF, empty lines between the groups) no longer fits the
// text area, since that file could not be read back whole. A file that does
// not fit the area is kept read-only: its first part can be read, but it is
// never edited or written back, which would cut it.
//
// A read looks its key up in an index of the slot's sections and keys, made
// by the first read after a load and dropped by every edit.
//
// One spin lock guards the slots for the whole of every operation. The
// write-back of a full cache runs under the lock its caller holds.
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfgimpl.h"
#include "cfg/os_coscfgprofileplatform.h"
#include "file/os_cosfile.h"
#include "log/os_coslog.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "sync/os_cossync.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

constexpr const char* kModule = "os_coscfg";
constexpr size_t kText = OS_CFG_PROFILE_TEXT;

// Where each section and key of a slot's text lies, so that a read of a large
// profile is a look-up rather than a scan: the section name in lower case
// gives its header line, the section name, a NUL and the key in lower case
// give the key line (offsets into the text). Only the first header of a name
// and the first line of a key under it count, as in a scan. Made by the first
// read after a load, dropped by every edit.
struct ProfileIndex {
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view a_sv) const { return std::hash<std::string_view>{}(a_sv); }
  };
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> mapLines;
};

struct OsCfgProfile {
  ProfileIndex* pindex;  // null until a read makes it
  uint8_t u8Dirty;       // 1 after a change that is not written yet
  uint8_t u8ReadOnly;    // 1 when the file is larger than the text area
  uint64_t u64FileTime;  // modification time of the file as it was loaded or written
  size_t sizetUsed;      // bytes of the lines, terminators included: the index of the end marker
  char szFilename[OS_PATH_MAX];
  char achText[kText];
  uint32_t u32Guard;  // always zero
};

OsCfgProfile* s_aposcfgprofile[OS_CFG_PROFILE_SLOTS];
alignas(4) int32_t s_lProfileLock;

class ProfileLock {
public:
  ProfileLock() { OsSyncLock(&s_lProfileLock); }
  ~ProfileLock() { OsSyncUnlock(&s_lProfileLock); }
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
};

// --- Lines -----------------------------------------------------------------------

bool EqualNoCase(const char* a_sz1, const char* a_sz2, size_t a_sizetCount) {
  for (size_t i = 0; i < a_sizetCount; ++i) {
    if (OsCfgLowerAscii(a_sz1[i]) != OsCfgLowerAscii(a_sz2[i])) return false;
  }
  return true;
}

char* NextLine(char* a_szLine) { return a_szLine + std::strlen(a_szLine) + 1; }

// The first line "[section]" (any case), or null. Only lines that start with
// '[' can match, so the search jumps from one '[' to the next.
char* FindSection(char* a_achText, size_t a_sizetUsed, const char* a_szSection) {
  const size_t sizetSection = std::strlen(a_szSection);
  char* const pszEnd = a_achText + a_sizetUsed;
  for (char* psz = a_achText; psz < pszEnd;) {
    // A comparison stops at the first difference, the line's terminator at the latest.
    if (*psz == '[' && (psz == a_achText || psz[-1] == '\0') && EqualNoCase(psz + 1, a_szSection, sizetSection) &&
        psz[1 + sizetSection] == ']' && psz[2 + sizetSection] == '\0') {
      return psz;
    }
    ++psz;
    psz = static_cast<char*>(std::memchr(psz, '[', static_cast<size_t>(pszEnd - psz)));
    if (!psz) break;
  }
  return nullptr;
}

// The line begins with key + "=" (any case).
bool KeyMatches(const char* a_szLine, const char* a_szKey, size_t a_sizetKey) {
  // The line's terminator stops the comparison: a shorter line never matches.
  for (size_t i = 0; i < a_sizetKey; ++i) {
    if (a_szLine[i] == '\0' || OsCfgLowerAscii(a_szLine[i]) != OsCfgLowerAscii(a_szKey[i])) return false;
  }
  return a_szLine[a_sizetKey] == '=';
}

// A key line: not a comment, and holds "=".
bool IsKeyLine(const char* a_szLine) { return a_szLine[0] != ';' && std::strchr(a_szLine, '='); }

bool HoldsLineBreak(const char* a_sz) { return std::strpbrk(a_sz, "\r\n") != nullptr; }

// Rewrites the file's bytes (a_sizetRead of them at the start of the text) as
// lines, and gives the bytes they take. False when the lines and the end
// marker do not fit the area: the text is then cut to what fits.
bool NormaliseText(char* a_achText, size_t a_sizetRead, size_t* a_psizetUsed) {
  size_t sizetIn = 0;
  if (a_sizetRead >= 3 && static_cast<unsigned char>(a_achText[0]) == 0xEF &&
      static_cast<unsigned char>(a_achText[1]) == 0xBB && static_cast<unsigned char>(a_achText[2]) == 0xBF) {
    sizetIn = 3;
  }
  size_t sizetOut = 0;
  for (; sizetIn < a_sizetRead; ++sizetIn) {
    const char c = a_achText[sizetIn];
    if (c == '\0') break;
    if (c == '\r') continue;
    if (c == '\n') {
      if (sizetOut > 0 && a_achText[sizetOut - 1] != '\0') a_achText[sizetOut++] = '\0';
      continue;
    }
    a_achText[sizetOut++] = c;
  }
  bool bFits = true;
  if (sizetOut > 0 && a_achText[sizetOut - 1] != '\0') {
    if (sizetOut < kText) {
      a_achText[sizetOut++] = '\0';
    } else {
      bFits = false;
    }
  }
  if (sizetOut + 1 > kText) bFits = false;
  if (!bFits) {
    // Keep the last line's terminator and the end marker inside the area.
    sizetOut = kText - 2;
    a_achText[sizetOut++] = '\0';
  }
  std::memset(a_achText + sizetOut, 0, kText - sizetOut);
  *a_psizetUsed = sizetOut;
  return bFits;
}

// --- Slots (all under the lock) ----------------------------------------------------

// Reads the slot's file into its text. The time is taken before the read, so
// a change during the read shows at the next check. False when the file
// cannot be opened or read (the text stays empty).
bool LoadSlot(OsCfgProfile* a_posprofile) {
  uint64_t u64Time = 0;
  OsCfgProfileFileTime(a_posprofile->szFilename, &u64Time);
  a_posprofile->u64FileTime = u64Time;

  COsFile osfile;
  if (osfile.Open(a_posprofile->szFilename, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READWRITE, OS_FILE_SHARE_READWRITE) !=
      OS_STS_SUCCESS) {
    if (osfile.Open(a_posprofile->szFilename, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READWRITE) !=
        OS_STS_SUCCESS) {
      OsPlatformLastErrorSet(0);
      return false;
    }
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "profile opened readonly...<%s>",
                  a_posprofile->szFilename);
    }
  }
  if (!osfile.IsTrustedSource()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "profile of another user, not read...<%s>",
                a_posprofile->szFilename);
    return false;
  }
  uint64_t u64Size = 0;
  size_t sizetRead = 0;
  if (osfile.Size64(&u64Size) != OS_STS_SUCCESS ||
      osfile.Read(a_posprofile->achText, kText, &sizetRead) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "ReadFile failed...<%s>", a_posprofile->szFilename);
    std::memset(a_posprofile->achText, 0, kText);
    a_posprofile->sizetUsed = 0;
    OsPlatformLastErrorSet(0);
    return false;
  }
  osfile.Close();
  const bool bFits = NormaliseText(a_posprofile->achText, sizetRead, &a_posprofile->sizetUsed);
  if (!bFits || u64Size > kText) {
    a_posprofile->u8ReadOnly = 1;
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "profile too large, kept read-only...<%s>",
                a_posprofile->szFilename);
  }
  return true;
}

// The layout of a written profile: each line and CR LF, and one empty line
// before a section header when a header came since the last empty line, and
// before a line that is not a key line when a key line did. Calls
// a_fn(line, empty line first) for every line.
template <class F>
void ForEachWrittenLine(char* a_achText, F a_fn) {
  bool bHeaderSeen = false;
  bool bKeySeen = false;
  for (char* szLine = a_achText; *szLine; szLine = NextLine(szLine)) {
    const bool bHeader = szLine[0] == '[';
    const bool bKey = IsKeyLine(szLine);
    const bool bEmptyFirst = (bHeader && bHeaderSeen) || (!bKey && bKeySeen);
    if (bEmptyFirst) {
      bHeaderSeen = false;
      bKeySeen = false;
    }
    a_fn(szLine, bEmptyFirst);
    bHeaderSeen = bHeaderSeen || bHeader;
    bKeySeen = bKeySeen || bKey;
  }
}

// Bytes of the text as WriteSlot writes it.
size_t WrittenSize(char* a_achText) {
  size_t sizetBytes = 0;
  ForEachWrittenLine(a_achText, [&](const char* a_szLine, bool a_bEmptyFirst) {
    sizetBytes += std::strlen(a_szLine) + 2 + (a_bEmptyFirst ? 2 : 0);
  });
  return sizetBytes;
}

// Buffers the written text for the writer.
class LineSink {
public:
  explicit LineSink(OsCfgProfileWriter& a_writer) : m_writer(a_writer) {}
  void Put(const char* a_pch, size_t a_sizetBytes) {
    while (a_sizetBytes > 0 && m_bOk) {
      if (m_sizetUsed == sizeof(m_achBuffer)) Flush();
      const size_t sizetPart =
          a_sizetBytes < sizeof(m_achBuffer) - m_sizetUsed ? a_sizetBytes : sizeof(m_achBuffer) - m_sizetUsed;
      std::memcpy(m_achBuffer + m_sizetUsed, a_pch, sizetPart);
      m_sizetUsed += sizetPart;
      a_pch += sizetPart;
      a_sizetBytes -= sizetPart;
    }
  }
  bool Flush() {
    if (m_bOk && m_sizetUsed) m_bOk = m_writer.Write(m_achBuffer, m_sizetUsed);
    m_sizetUsed = 0;
    return m_bOk;
  }

private:
  OsCfgProfileWriter& m_writer;
  char m_achBuffer[8192];
  size_t m_sizetUsed = 0;
  bool m_bOk = true;
};

EOSSTS WriteSlot(OsCfgProfile* a_posprofile) {
  OsCfgProfileWriter writer;
  if (writer.Begin(a_posprofile->szFilename) != OS_STS_SUCCESS) {
    if (OsLogDebugOn()) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG,
                  "Could not truncate the file, it might be readonly...<%s>", a_posprofile->szFilename);
    }
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  LineSink linesink(writer);
  ForEachWrittenLine(a_posprofile->achText, [&](const char* a_szLine, bool a_bEmptyFirst) {
    if (a_bEmptyFirst) linesink.Put("\r\n", 2);
    linesink.Put(a_szLine, std::strlen(a_szLine));
    linesink.Put("\r\n", 2);
  });
  if (!linesink.Flush() || !writer.Commit()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "profile not written...<%s>",
                a_posprofile->szFilename);
    OsPlatformLastErrorSet(0);
    return OS_STS_FAILURE;
  }
  a_posprofile->u8Dirty = 0;
  uint64_t u64Time = 0;
  OsCfgProfileFileTime(a_posprofile->szFilename, &u64Time);
  a_posprofile->u64FileTime = u64Time;
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "profile successfully written...<%s>",
                a_posprofile->szFilename);
  }
  return OS_STS_SUCCESS;
}

void FreeSlot(OsCfgProfile*& a_posprofile) {
  if (!a_posprofile) return;
  delete a_posprofile->pindex;
  std::free(a_posprofile);
  a_posprofile = nullptr;
}

void FreeAllSlots() {
  for (OsCfgProfile*& posprofile : s_aposcfgprofile) FreeSlot(posprofile);
}

// Appends the text in lower case.
void AppendLower(std::string& a_sz, const char* a_pch, size_t a_sizetCount) {
  for (size_t i = 0; i < a_sizetCount; ++i) a_sz += OsCfgLowerAscii(a_pch[i]);
}

// The slot's index, made when missing; null when it cannot be made.
const ProfileIndex* SlotIndex(OsCfgProfile* a_posprofile) {
  if (a_posprofile->pindex) return a_posprofile->pindex;
  auto* pindex = new (std::nothrow) ProfileIndex;
  if (!pindex) return nullptr;
  try {
    char* const achText = a_posprofile->achText;
    std::string szEntry;
    size_t sizetSection = 0;  // length of "section\0" of the block the lines belong to
    bool bActive = false;     // the block is the first of its name
    for (char* szLine = achText; *szLine; szLine = NextLine(szLine)) {
      const size_t sizetLen = std::strlen(szLine);
      const auto u32Offset = static_cast<uint32_t>(szLine - achText);
      if (szLine[0] == '[') {
        bActive = false;
        if (sizetLen < 2 || szLine[sizetLen - 1] != ']') continue;
        szEntry.clear();
        AppendLower(szEntry, szLine + 1, sizetLen - 2);
        bActive = pindex->mapLines.emplace(szEntry, u32Offset).second;
        szEntry += '\0';
        sizetSection = szEntry.size();
        continue;
      }
      const char* pszEquals = bActive ? static_cast<const char*>(std::memchr(szLine, '=', sizetLen)) : nullptr;
      if (!pszEquals) continue;
      szEntry.resize(sizetSection);
      AppendLower(szEntry, szLine, static_cast<size_t>(pszEquals - szLine));
      pindex->mapLines.emplace(szEntry, u32Offset);
    }
  } catch (const std::bad_alloc&) {
    delete pindex;
    return nullptr;
  }
  a_posprofile->pindex = pindex;
  return pindex;
}

// The profile's slot, loaded when it was not cached or its file changed;
// null when no slot can be allocated. A file that cannot be read leaves a
// slot with an empty text.
OsCfgProfile* AcquireSlot(const char* a_szFilename) {
  size_t sizetSlot = OS_CFG_PROFILE_SLOTS;
  size_t sizetEmpty = OS_CFG_PROFILE_SLOTS;
  for (size_t i = 0; i < OS_CFG_PROFILE_SLOTS; ++i) {
    if (!s_aposcfgprofile[i]) {
      if (sizetEmpty == OS_CFG_PROFILE_SLOTS) sizetEmpty = i;
    } else if (OsCfgProfileNamesEqual(s_aposcfgprofile[i]->szFilename, a_szFilename)) {
      sizetSlot = i;
      break;
    }
  }
  if (sizetSlot < OS_CFG_PROFILE_SLOTS) {
    OsCfgProfile* posprofile = s_aposcfgprofile[sizetSlot];
    uint64_t u64Time = 0;
    if (!OsCfgProfileFileTime(a_szFilename, &u64Time) || u64Time == posprofile->u64FileTime) return posprofile;
    if (posprofile->u8Dirty) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "we're reloading over a dirty profile...");
    }
    FreeSlot(s_aposcfgprofile[sizetSlot]);
    sizetEmpty = sizetSlot;
  } else if (sizetEmpty == OS_CFG_PROFILE_SLOTS) {
    // All slots hold other profiles: write the changed ones back and start over.
    for (OsCfgProfile* posprofile : s_aposcfgprofile) {
      if (posprofile->u8Dirty && WriteSlot(posprofile) != OS_STS_SUCCESS) {
        OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "write-back failed, changes dropped...<%s>",
                    posprofile->szFilename);
      }
    }
    FreeAllSlots();
    sizetEmpty = 0;
  }
  auto* posprofile = static_cast<OsCfgProfile*>(std::calloc(1, sizeof(OsCfgProfile)));
  if (!posprofile) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "calloc failed...<%s>", a_szFilename);
    return nullptr;
  }
  SStrCpy(posprofile->szFilename, sizeof(posprofile->szFilename), a_szFilename);
  s_aposcfgprofile[sizetEmpty] = posprofile;
  LoadSlot(posprofile);
  return posprofile;
}

// The normalised profile name; false (logged) for a null or empty name or
// one that does not fit a path buffer: a cut name could name another file.
bool ProfileName(const char* a_szFile, char (&a_szName)[OS_PATH_MAX], int32_t a_lLine) {
  if (!a_szFile || !*a_szFile || SStrLen(a_szFile, OS_PATH_MAX) < 0) {
    OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ASSERT, "bad profile name...<%s>", a_szFile ? a_szFile : "");
    return false;
  }
  OsFilePathCopy(a_szName, OS_PATH_MAX, a_szFile);
  return true;
}

// Opens a gap of a_sizetBytes at a_pszAt (moving the rest of the text down);
// false, with nothing moved, when the text would not fit.
bool OpenGap(char* a_achText, size_t a_sizetUsed, char* a_pszAt, size_t a_sizetBytes) {
  if (a_sizetUsed + a_sizetBytes + 1 > kText) return false;
  const size_t sizetAt = static_cast<size_t>(a_pszAt - a_achText);
  std::memmove(a_pszAt + a_sizetBytes, a_pszAt, a_sizetUsed + 1 - sizetAt);
  return true;
}

// Takes back an OpenGap: a_sizetUsed is the size with the gap.
void CloseGap(char* a_achText, size_t a_sizetUsed, char* a_pszAt, size_t a_sizetBytes) {
  const size_t sizetAt = static_cast<size_t>(a_pszAt - a_achText);
  std::memmove(a_pszAt, a_pszAt + a_sizetBytes, a_sizetUsed + 1 - sizetAt - a_sizetBytes);
  std::memset(a_achText + a_sizetUsed + 1 - a_sizetBytes, 0, a_sizetBytes);
}

// Writes "key=value" and its terminator at a_psz.
void PutKeyLine(char* a_psz, const char* a_szKey, size_t a_sizetKey, const char* a_szValue, size_t a_sizetValue) {
  std::memcpy(a_psz, a_szKey, a_sizetKey);
  a_psz[a_sizetKey] = '=';
  std::memcpy(a_psz + a_sizetKey + 1, a_szValue, a_sizetValue);
  a_psz[a_sizetKey + 1 + a_sizetValue] = '\0';
}

}  // namespace

EOSSTS OsCfgProfileGet(const char* a_szFile, const char* a_szSection, const char* a_szKey, char* a_szBuffer,
                       size_t a_sizetBuffer) {
  if (!a_szBuffer || a_sizetBuffer == 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "a_szBuffer is null...<%s>",
                a_szFile ? a_szFile : "");
    return OS_STS_FAILURE;
  }
  a_szBuffer[0] = '\0';
  char szName[OS_PATH_MAX];
  if (!ProfileName(a_szFile, szName, __LINE__)) return OS_STS_FAILURE;
  if (!a_szSection || !a_szKey || !*a_szKey) return OS_STS_FAILURE;

  ProfileLock lock;
  OsCfgProfile* posprofile = AcquireSlot(szName);
  if (!posprofile) return OS_STS_FAILURE;
  const size_t sizetKey = std::strlen(a_szKey);
  // The index answers for every key but one that holds '=' itself.
  const ProfileIndex* pindex = std::strchr(a_szKey, '=') ? nullptr : SlotIndex(posprofile);
  if (pindex) {
    char szEntry[512];
    const size_t sizetSection = std::strlen(a_szSection);
    if (sizetSection + 1 + sizetKey <= sizeof(szEntry)) {
      for (size_t i = 0; i < sizetSection; ++i) szEntry[i] = OsCfgLowerAscii(a_szSection[i]);
      szEntry[sizetSection] = '\0';
      for (size_t i = 0; i < sizetKey; ++i) szEntry[sizetSection + 1 + i] = OsCfgLowerAscii(a_szKey[i]);
      const auto it = pindex->mapLines.find(std::string_view(szEntry, sizetSection + 1 + sizetKey));
      if (it == pindex->mapLines.end()) return OS_STS_FAILURE;
      SStrCpy(a_szBuffer, a_sizetBuffer, posprofile->achText + it->second + sizetKey + 1);
      return OS_STS_SUCCESS;
    }
  }
  char* szHeader = FindSection(posprofile->achText, posprofile->sizetUsed, a_szSection);
  if (!szHeader) return OS_STS_FAILURE;
  for (char* szLine = NextLine(szHeader); *szLine && szLine[0] != '['; szLine = NextLine(szLine)) {
    if (KeyMatches(szLine, a_szKey, sizetKey)) {
      SStrCpy(a_szBuffer, a_sizetBuffer, szLine + sizetKey + 1);
      return OS_STS_SUCCESS;
    }
  }
  return OS_STS_FAILURE;
}

EOSSTS OsCfgProfileSet(const char* a_szFile, const char* a_szSection, const char* a_szKey, const char* a_szValue) {
  char szName[OS_PATH_MAX];
  if (!ProfileName(a_szFile, szName, __LINE__)) return OS_STS_FAILURE;
  if (!a_szSection || !a_szKey || !a_szValue) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "null section, key or value...<%s>", szName);
    return OS_STS_FAILURE;
  }
  if (!*a_szKey) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "bad key...<%s>", szName);
    return OS_STS_FAILURE;
  }
  // A line break would turn the rest of the text into lines of its own.
  if (HoldsLineBreak(a_szSection) || HoldsLineBreak(a_szKey) || HoldsLineBreak(a_szValue)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "line break in section, key or value...<%s>",
                szName);
    return OS_STS_FAILURE;
  }

  ProfileLock lock;
  OsCfgProfile* posprofile = AcquireSlot(szName);
  if (!posprofile) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "failed to create profile...<%s>", szName);
    return OS_STS_FAILURE;
  }
  if (posprofile->u8ReadOnly) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "profile too large to edit...<%s>", szName);
    return OS_STS_FAILURE;
  }
  // An edit moves the lines: the next read makes the index again.
  delete posprofile->pindex;
  posprofile->pindex = nullptr;
  // An edit must leave a profile that is read back whole: the file it
  // writes (CR LF and empty lines added) may not exceed the text area.
  char* achText = posprofile->achText;
  const size_t sizetUsed = posprofile->sizetUsed;
  const size_t sizetWritten = WrittenSize(achText);
  const size_t sizetSection = std::strlen(a_szSection);
  const size_t sizetKey = std::strlen(a_szKey);
  const size_t sizetValue = std::strlen(a_szValue);
  const size_t sizetKeyLine = sizetKey + 1 + sizetValue + 1;

  char* pszInsert = nullptr;  // where new lines go
  size_t sizetInsert = 0;     // their bytes, terminators included
  char* szHeader = FindSection(achText, sizetUsed, a_szSection);
  if (!szHeader) {
    // A new section at the end: "[section]" and "key=value".
    pszInsert = achText + sizetUsed;
    sizetInsert = sizetSection + 3 + sizetKeyLine;
  } else {
    char* szLastKey = szHeader;
    for (char* szLine = NextLine(szHeader);; szLine = NextLine(szLine)) {
      if (*szLine && KeyMatches(szLine, a_szKey, sizetKey)) {
        // Replace the value; the rest of the text moves up or down. The line
        // stays a key line, so the written size changes by the difference.
        char* pszValue = szLine + sizetKey + 1;
        const size_t sizetOld = std::strlen(pszValue);
        if (sizetWritten - sizetOld + sizetValue > kText) {
          OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "profile full...<%s>", szName);
          return OS_STS_FAILURE;
        }
        char* pszTail = pszValue + sizetOld;  // the line's terminator and what follows
        const size_t sizetTail = sizetUsed + 1 - static_cast<size_t>(pszTail - achText);
        if (sizetValue > sizetOld) {
          if (!OpenGap(achText, sizetUsed, pszTail, sizetValue - sizetOld)) {
            OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "profile full...<%s>", szName);
            return OS_STS_FAILURE;
          }
        } else if (sizetValue < sizetOld) {
          const size_t sizetLess = sizetOld - sizetValue;
          std::memmove(pszTail - sizetLess, pszTail, sizetTail);
          std::memset(achText + sizetUsed + 1 - sizetLess, 0, sizetLess);
        }
        std::memcpy(pszValue, a_szValue, sizetValue);
        posprofile->sizetUsed = sizetUsed - sizetOld + sizetValue;
        posprofile->u8Dirty = 1;
        return OS_STS_SUCCESS;
      }
      if (!*szLine || szLine[0] == '[') {
        // After the section's last key line (or its header); at the end of
        // the text, at the end.
        pszInsert = *szLine ? NextLine(szLastKey) : szLine;
        sizetInsert = sizetKeyLine;
        break;
      }
      if (IsKeyLine(szLine)) szLastKey = szLine;
    }
  }

  // Insert, then measure the written size (the new lines may bring empty
  // lines with them) and take the insertion back when it is too large.
  if (!OpenGap(achText, sizetUsed, pszInsert, sizetInsert)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "profile full...<%s>", szName);
    return OS_STS_FAILURE;
  }
  char* pszKeyLine = pszInsert;
  if (!szHeader) {
    pszInsert[0] = '[';
    std::memcpy(pszInsert + 1, a_szSection, sizetSection);
    pszInsert[1 + sizetSection] = ']';
    pszInsert[2 + sizetSection] = '\0';
    pszKeyLine += sizetSection + 3;
  }
  PutKeyLine(pszKeyLine, a_szKey, sizetKey, a_szValue, sizetValue);
  if (WrittenSize(achText) > kText) {
    CloseGap(achText, sizetUsed + sizetInsert, pszInsert, sizetInsert);
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "profile full...<%s>", szName);
    return OS_STS_FAILURE;
  }
  posprofile->sizetUsed = sizetUsed + sizetInsert;
  posprofile->u8Dirty = 1;
  return OS_STS_SUCCESS;
}

EOSSTS OsCfgProfileWrite(const char* a_szFile) {
  if (OsLogDebugOn()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "trying to write profile...<%s>",
                a_szFile ? a_szFile : "");
  }
  char szName[OS_PATH_MAX];
  if (!ProfileName(a_szFile, szName, __LINE__)) return OS_STS_FAILURE;

  ProfileLock lock;
  for (OsCfgProfile* posprofile : s_aposcfgprofile) {
    if (!posprofile || !OsCfgProfileNamesEqual(posprofile->szFilename, szName)) continue;
    return posprofile->u8Dirty ? WriteSlot(posprofile) : OS_STS_SUCCESS;
  }
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "s_aoscfgprofile is full...sorry...<%s>", szName);
  return OS_STS_FAILURE;
}

void OsCfgProfileCacheFree() {
  ProfileLock lock;
  FreeAllSlots();
}
