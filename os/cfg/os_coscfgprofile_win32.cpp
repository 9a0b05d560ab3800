// Win32 side of the profile cache: names in any case, GetFileAttributesExW
// for the modification time, and the write-and-rename of a profile.
#include "cfg/os_coscfgimpl.h"
#include "cfg/os_coscfgprofileplatform.h"

#include <windows.h>

// Uses OsCfgEqualNoCase, so on this platform two names that differ only in letter case refer to
// the same cached profile.
bool OsCfgProfileNamesEqual(const char* a_sz1, const char* a_sz2) { return OsCfgEqualNoCase(a_sz1, a_sz2); }

bool OsCfgProfileFileTime(const char* a_szFile, uint64_t* a_pu64Time) {
  // The thread's last-error value is saved first and put back on failure, so a missing profile
  // leaves GetLastError as the caller had it.
  const DWORD dwError = GetLastError();
  WIN32_FILE_ATTRIBUTE_DATA data;
  // On success, the two 32-bit halves of ftLastWriteTime are joined high then low into one count.
  // For example, high 1 and low 5 give 0x100000005.
  if (!GetFileAttributesExW(OsPlatformNativePath(a_szFile).c_str(), GetFileExInfoStandard, &data)) {
    SetLastError(dwError);
    return false;
  }
  *a_pu64Time = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return true;
}

EOSSTS OsCfgProfileWriter::Begin(const char* a_szFile) {
  // Abandon runs first, so a writer that is reused after an earlier Begin closes and deletes that
  // temporary file rather than keeping it.
  Abandon();
  // The full path, so that the temporary file lands in the profile's folder
  // whatever form the name has ("x.ini", "c:x.ini").
  const OsNativeString szGiven = OsPlatformNativePath(a_szFile);
  wchar_t wszFull[MAX_PATH];
  const DWORD dwFull = GetFullPathNameW(szGiven.c_str(), MAX_PATH, wszFull, nullptr);
  // dwFull is the length GetFullPathNameW needs. Zero means the call failed, and MAX_PATH or more
  // means the full path did not fit in wszFull.
  if (dwFull == 0 || dwFull >= MAX_PATH) return OS_STS_FAILURE;
  m_szTarget = wszFull;

  const DWORD dwAttributes = GetFileAttributesW(m_szTarget.c_str());
  // A missing profile is allowed because Begin can create a new one. Only an existing read-only
  // file or a folder is refused, and this happens before any temporary file exists.
  if (dwAttributes != INVALID_FILE_ATTRIBUTES &&
      (dwAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    return OS_STS_ACCESSDENIED;
  }
  const size_t sizetSlash = m_szTarget.find_last_of(L"\\/");
  if (sizetSlash == OsNativeString::npos) return OS_STS_FAILURE;
  const OsNativeString szFolder = m_szTarget.substr(0, sizetSlash + 1);
  wchar_t wszTemp[MAX_PATH];
  // With a unique value of 0, GetTempFileNameW creates the file itself. Its name is therefore
  // stored at once, so every later failure path deletes it through Abandon.
  if (!GetTempFileNameW(szFolder.c_str(), L"~pf", 0, wszTemp)) return OS_STS_FAILURE;
  m_szTemp = wszTemp;  // made, empty, by GetTempFileNameW
  // CREATE_ALWAYS truncates the file, and share mode 0 keeps other opens out while the text is
  // written.
  const HANDLE h = CreateFileW(wszTemp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Abandon();
    return OS_STS_FAILURE;
  }
  m_oshandle = h;
  m_bOpen = true;
  return OS_STS_SUCCESS;
}

bool OsCfgProfileWriter::Write(const char* a_pch, size_t a_sizetBytes) {
  if (!m_bOpen) return false;
  while (a_sizetBytes > 0) {
    // WriteFile takes a DWORD count, so large buffers go out in chunks of at most 0x40000000
    // bytes. A short write only advances the pointer, and the loop continues.
    const DWORD dwChunk = a_sizetBytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(a_sizetBytes);
    DWORD dwWritten = 0;
    // A call that succeeds but writes nothing counts as a failure; without this check the loop
    // would never end.
    if (!WriteFile(static_cast<HANDLE>(m_oshandle), a_pch, dwChunk, &dwWritten, nullptr) || dwWritten == 0) {
      return false;
    }
    a_pch += dwWritten;
    a_sizetBytes -= dwWritten;
  }
  return true;
}

bool OsCfgProfileWriter::Commit() {
  if (!m_bOpen) return false;
  // Both results are taken before either is checked, so the handle is closed even when the flush
  // fails. The flush comes before the rename.
  const bool bFlushed = FlushFileBuffers(static_cast<HANDLE>(m_oshandle)) != FALSE;
  const bool bClosed = CloseHandle(static_cast<HANDLE>(m_oshandle)) != FALSE;
  // m_bOpen is cleared before Abandon can run, so the handle that was just closed is not closed a
  // second time.
  m_bOpen = false;
  if (!bFlushed || !bClosed ||
      !MoveFileExW(m_szTemp.c_str(), m_szTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Abandon();
    return false;
  }
  // After the rename, the temporary name refers to nothing. Clearing it stops Abandon and the
  // destructor from deleting a file by that name later.
  m_szTemp.clear();
  return true;
}

void OsCfgProfileWriter::Abandon() {
  if (m_bOpen) CloseHandle(static_cast<HANDLE>(m_oshandle));
  m_bOpen = false;
  if (!m_szTemp.empty()) DeleteFileW(m_szTemp.c_str());
  m_szTemp.clear();
}
