// Win32 lines of the log writer. The log file is opened with append access
// only (FILE_APPEND_DATA without FILE_WRITE_DATA), so every write goes to the
// end of the file. Windows' own file systems append such a write whole; wine,
// which runs the test build, emulates it with a size query and a positioned
// write, where two processes can land on the same offset. So the write is
// also bracketed by an exclusive lock on one byte far beyond any data (no
// reader or byte-range lock of the library reaches that far).
#include "log/os_coslogplatform.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslogimpl.h"
#include "platform/osutf.h"

#include <cstring>

#include <windows.h>

namespace {

// The locked byte: 2^63 - 2.
constexpr DWORD kAppendLockLow = 0xFFFFFFFE;
// Any process that opens the same log file and locks this same byte through OsLogPlatformAppend or
// OsLogPlatformTruncate waits for the others, so these two values must stay identical in both
// functions.
constexpr DWORD kAppendLockHigh = 0x7FFFFFFF;

}  // namespace

uint32_t OsLogPlatformThreadId() { return GetCurrentThreadId(); }

void OsLogPlatformLocalTime(OsTimeRecord* a_ptimerecord) {
  // The assert checks only the total size; the fields are still copied one by one, so a reordered
  // OsTimeRecord would still get the right values.
  static_assert(sizeof(SYSTEMTIME) == sizeof(OsTimeRecord), "OsTimeRecord is laid out as SYSTEMTIME");
  SYSTEMTIME st{};
  GetLocalTime(&st);
  a_ptimerecord->wYear = st.wYear;
  a_ptimerecord->wMonth = st.wMonth;
  a_ptimerecord->wDayOfWeek = st.wDayOfWeek;
  a_ptimerecord->wDay = st.wDay;
  a_ptimerecord->wHour = st.wHour;
  a_ptimerecord->wMinute = st.wMinute;
  a_ptimerecord->wSecond = st.wSecond;
  a_ptimerecord->wMilliseconds = st.wMilliseconds;
}

bool OsLogPlatformNativePath(const char* a_szPath, OsNativeChar* a_szNative, size_t a_sizetNative) {
  const size_t sizetBytes = std::strlen(a_szPath);
  char16_t* wszNative = reinterpret_cast<char16_t*>(a_szNative);
  // The capacity passed is one unit short of the buffer, which keeps a slot free for the
  // terminator written below; a_sizetNative must therefore be at least 1.
  const size_t sizetUnits = OsUtf8ToUtf16(a_szPath, sizetBytes, wszNative, a_sizetNative - 1);
  if (sizetUnits >= a_sizetNative) return false;
  for (size_t i = 0; i < sizetUnits; ++i) {
    if (wszNative[i] == u'/') wszNative[i] = u'\\';
  }
  wszNative[sizetUnits] = u'\0';
  return true;
}

OsHandle OsLogPlatformOpen(const OsNativeChar* a_szNative, bool a_bPlainFileOnly) {
  // With FILE_FLAG_OPEN_REPARSE_POINT a link is opened as itself rather than as its target, so the
  // attribute check below can see it and refuse it.
  const DWORD dwFlags = FILE_ATTRIBUTE_NORMAL | (a_bPlainFileOnly ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // Append access without write access makes every WriteFile land at the end of the file.
  // FILE_SHARE_WRITE lets other processes open the same log. OPEN_ALWAYS creates the file when it
  // is missing.
  HANDLE hFile = CreateFileW(a_szNative, FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, dwFlags, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return OS_LOG_NO_FILE;
  if (a_bPlainFileOnly) {
    BY_HANDLE_FILE_INFORMATION info{};
    // A reparse point, a folder, or a file with more than one hard link is refused, and the handle
    // is closed before returning.
    if (!GetFileInformationByHandle(hFile, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        info.nNumberOfLinks != 1) {
      CloseHandle(hFile);
      return OS_LOG_NO_FILE;
    }
  }
  return hFile;
}

// Win32 accepts every debug folder; only the POSIX side checks the folder's owner.
bool OsLogPlatformDebugFolderAccepted(const char*) { return true; }

uint32_t OsLogPlatformAppend(OsHandle a_hFile, const char* a_pData, size_t a_sizetData) {
  OVERLAPPED ovLock{};
  ovLock.Offset = kAppendLockLow;
  ovLock.OffsetHigh = kAppendLockHigh;
  // The lock waits while another handle holds the byte. If locking fails, the line is still
  // written, just without the bracket, and only a lock that was taken is released.
  const bool bLocked = LockFileEx(a_hFile, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ovLock) != FALSE;
  DWORD dwWritten = 0;
  // A failed write returns 0, which the caller sees as nothing appended.
  if (!WriteFile(a_hFile, a_pData, static_cast<DWORD>(a_sizetData), &dwWritten, nullptr)) dwWritten = 0;
  if (bLocked) UnlockFileEx(a_hFile, 0, 1, 0, &ovLock);
  return dwWritten;
}

void OsLogPlatformFlush(OsHandle a_hFile) { FlushFileBuffers(a_hFile); }

void OsLogPlatformClose(OsHandle a_hFile) { CloseHandle(a_hFile); }

void OsLogPlatformEcho(const char* const* a_apszPieces, size_t a_sizetPieces) {
  HANDLE hError = GetStdHandle(STD_ERROR_HANDLE);
  // A process with no standard error, such as one without a console or redirect, echoes nothing.
  if (!hError || hError == INVALID_HANDLE_VALUE) return;
  // One write when the pieces fit the buffer, else one per piece.
  char szText[1024];
  size_t sizetUsed = 0;
  bool bFits = true;
  for (size_t i = 0; i < a_sizetPieces && bFits; ++i) {
    const size_t sizetLen = std::strlen(a_apszPieces[i]);
    // For example, pieces of 1000 and 30 bytes come to 1030, which exceeds 1024, so each piece is
    // written by its own WriteFile and another writer's output may land between them.
    bFits = sizetUsed + sizetLen <= sizeof(szText);
    if (bFits) std::memcpy(szText + sizetUsed, a_apszPieces[i], sizetLen);
    sizetUsed += sizetLen;
  }
  DWORD dwWritten = 0;
  if (bFits) {
    WriteFile(hError, szText, static_cast<DWORD>(sizetUsed), &dwWritten, nullptr);
    return;
  }
  for (size_t i = 0; i < a_sizetPieces; ++i) {
    WriteFile(hError, a_apszPieces[i], static_cast<DWORD>(std::strlen(a_apszPieces[i])), &dwWritten, nullptr);
  }
}

bool OsLogPlatformFallbackPath(const char* a_szUniqueName, char* a_szPath, size_t a_sizetPath) {
  const char* szName = a_szUniqueName ? a_szUniqueName : "";
  // The length is three bytes for "c:\" plus the name plus four for ".log". A name "app" gives 10,
  // so the buffer needs at least 11 bytes for the terminator.
  const size_t sizetLen = 3 + std::strlen(szName) + 4;
  if (sizetLen >= a_sizetPath) return false;
  std::memcpy(a_szPath, "c:\\", 3);
  std::memcpy(a_szPath + 3, szName, std::strlen(szName));
  // Five bytes are copied so that the terminator after ".log" comes along.
  std::memcpy(a_szPath + sizetLen - 4, ".log", 5);
  return true;
}

namespace {

void ModuleFile(HMODULE a_hmodule, char* a_szPath, size_t a_sizetPath) {
  a_szPath[0] = '\0';
  if (a_sizetPath < 2) return;
  wchar_t wszModule[MAX_PATH + 1];
  const DWORD dwLen = GetModuleFileNameW(a_hmodule, wszModule, MAX_PATH);
  // A length of MAX_PATH or more means the path may have been cut short, so the result is left
  // empty instead.
  if (dwLen == 0 || dwLen >= MAX_PATH) return;
  const size_t sizetBytes =
      OsUtf16ToUtf8(reinterpret_cast<const char16_t*>(wszModule), dwLen, a_szPath, a_sizetPath - 1);
  // When the UTF-8 result would not fit, the terminator goes at index 0 and the caller gets an
  // empty string rather than a partial path.
  a_szPath[sizetBytes < a_sizetPath ? sizetBytes : 0] = '\0';
}

}  // namespace

void OsLogPlatformHostModulePath(char* a_szPath, size_t a_sizetPath) {
  ModuleFile(static_cast<HMODULE>(GetModule()), a_szPath, a_sizetPath);
}

// A null module asks GetModuleFileNameW for the path of the running executable.
void OsLogPlatformProgramPath(char* a_szPath, size_t a_sizetPath) { ModuleFile(nullptr, a_szPath, a_sizetPath); }

// The append handle has no write access; a second handle on the same file
// empties it, while the append lock keeps the other processes' lines out.
void OsLogPlatformTruncate(OsHandle a_hFile, const OsNativeChar* a_szNative, bool a_bPlainFileOnly) {
  const DWORD dwFlags = FILE_ATTRIBUTE_NORMAL | (a_bPlainFileOnly ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE hWrite = CreateFileW(a_szNative, FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              dwFlags, nullptr);
  if (hWrite == INVALID_HANDLE_VALUE) return;
  OVERLAPPED ovLock{};
  ovLock.Offset = kAppendLockLow;
  ovLock.OffsetHigh = kAppendLockHigh;
  // Truncation happens between lock and unlock on the append handle, so an Append in another
  // process that locks the same byte waits until the file is empty.
  const bool bLocked = LockFileEx(a_hFile, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ovLock) != FALSE;
  FILE_END_OF_FILE_INFO eof{};
  // The zeroed EndOfFile sets the file length to 0.
  SetFileInformationByHandle(hWrite, FileEndOfFileInfo, &eof, sizeof(eof));
  if (bLocked) UnlockFileEx(a_hFile, 0, 1, 0, &ovLock);
  CloseHandle(hWrite);
}

void OsLogPlatformSystemInfo(OsLogSystemInfo* a_poslogsysteminfo) {
  *a_poslogsysteminfo = OsLogSystemInfo{};
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  a_poslogsysteminfo->lArchitecture = si.wProcessorArchitecture;
  a_poslogsysteminfo->lPageSize = static_cast<int32_t>(si.dwPageSize);
  a_poslogsysteminfo->u32ActiveMask = static_cast<uint32_t>(si.dwActiveProcessorMask);
  a_poslogsysteminfo->lProcessors = static_cast<int32_t>(si.dwNumberOfProcessors);
  a_poslogsysteminfo->lProcessorType = static_cast<int32_t>(si.dwProcessorType);
  a_poslogsysteminfo->lProcessorLevel = si.wProcessorLevel;
  a_poslogsysteminfo->lProcessorRevision = si.wProcessorRevision;
  DWORD_PTR dwpProcess = 0, dwpSystem = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &dwpProcess, &dwpSystem)) {
    a_poslogsysteminfo->u32ProcessAffinity = static_cast<uint32_t>(dwpProcess);
    a_poslogsysteminfo->u32SystemAffinity = static_cast<uint32_t>(dwpSystem);
  }
  // Clearing the last error here means a failed affinity query leaves no stale code for the
  // caller; the affinity fields then stay 0.
  SetLastError(ERROR_SUCCESS);
}

void OsLogPlatformOsInfo(OsLogOsInfo* a_poslogosinfo) {
  *a_poslogosinfo = OsLogOsInfo{};
  oslog::CopyText(a_poslogosinfo->szOs, sizeof(a_poslogosinfo->szOs), "windows");
  // RtlGetVersion tells the truth where GetVersionEx gives a manifest's answer.
  using PfnRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW osvi{};
  osvi.dwOSVersionInfoSize = sizeof(osvi);
  HMODULE hNtdll = GetModuleHandleW(L"ntdll.dll");
  auto pfn = hNtdll
                 ? reinterpret_cast<PfnRtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(hNtdll, "RtlGetVersion")))
                 : nullptr;
  // If the call is missing or fails, every field keeps its zero from the reset except szOs, which
  // is already "windows".
  if (!pfn || pfn(&osvi) != 0) return;
  a_poslogosinfo->u32Major = osvi.dwMajorVersion;
  a_poslogosinfo->u32Minor = osvi.dwMinorVersion;
  a_poslogosinfo->u32Build = osvi.dwBuildNumber;
  a_poslogosinfo->u32Platform = osvi.dwPlatformId;
  size_t sizetUnits = 0;
  while (sizetUnits < 128 && osvi.szCSDVersion[sizetUnits]) ++sizetUnits;
  const size_t sizetBytes = OsUtf16ToUtf8(reinterpret_cast<const char16_t*>(osvi.szCSDVersion), sizetUnits,
                                          a_poslogosinfo->szInfo, sizeof(a_poslogosinfo->szInfo) - 1);
  // A result that does not fit leaves szInfo empty, the same pattern ModuleFile uses.
  a_poslogosinfo->szInfo[sizetBytes < sizeof(a_poslogosinfo->szInfo) ? sizetBytes : 0] = '\0';
}

void OsLogPlatformFileVersion(const char* a_szPath, uint8_t* a_pBlock, size_t a_sizetBlock, uint16_t a_au16Version[4]) {
  for (int i = 0; i < 4; ++i) a_au16Version[i] = 0;
  wchar_t wszPath[MAX_PATH + 1];
  const size_t sizetUnits =
      OsUtf8ToUtf16(a_szPath, std::strlen(a_szPath), reinterpret_cast<char16_t*>(wszPath), MAX_PATH);
  // An empty path or one longer than MAX_PATH leaves the version at all zeros.
  if (sizetUnits == 0 || sizetUnits > MAX_PATH) return;
  wszPath[sizetUnits] = L'\0';
  VS_FIXEDFILEINFO* pfixed = nullptr;
  UINT uLen = 0;
  // The caller supplies a_pBlock and its size a_sizetBlock. The root query "\" yields the
  // fixed-size record, which is used only when it is at least as long as VS_FIXEDFILEINFO.
  if (GetFileVersionInfoW(wszPath, 0, static_cast<DWORD>(a_sizetBlock), a_pBlock) &&
      VerQueryValueW(a_pBlock, L"\\", reinterpret_cast<void**>(&pfixed), &uLen) && pfixed &&
      uLen >= sizeof(VS_FIXEDFILEINFO)) {
    // Each 32-bit half holds two 16-bit parts. For example, dwFileVersionMS 0x000A0003 yields 10
    // and 3.
    a_au16Version[0] = HIWORD(pfixed->dwFileVersionMS);
    a_au16Version[1] = LOWORD(pfixed->dwFileVersionMS);
    a_au16Version[2] = HIWORD(pfixed->dwFileVersionLS);
    a_au16Version[3] = LOWORD(pfixed->dwFileVersionLS);
  }
  // Any error left behind by a failed version query is cleared, so callers never see it.
  SetLastError(ERROR_SUCCESS);
}
