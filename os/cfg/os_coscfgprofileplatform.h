// What the profile cache asks of each platform (os_coscfgprofile_posix.cpp,
// os_coscfgprofile_win32.cpp). Internal to the cfg module.
//
// Freshness. A cached profile is checked against the file's modification
// time read by a status call (stat, GetFileAttributesExW): no open, so a
// read-only file is checked like any other and the check costs one call.
//
// Writing. A profile is never rewritten in place. The new text goes into a
// temporary file in the profile's own folder, is flushed to the disk and then
// renamed over the profile (POSIX rename, Win32 MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), so a crash leaves the
// old profile or the new one, never a piece. A profile the caller may not
// write (Win32: the read-only attribute; POSIX: no write permission for the
// process) is refused before anything is made. POSIX gives the new file the
// old one's permission bits.
#pragma once

#include "platform/osplatform.h"

// True when two normalised profile names name one profile: any case on Win32
// (ASCII letters), exactly on POSIX.
bool OsCfgProfileNamesEqual(const char* a_sz1, const char* a_sz2);

// The file's modification time in 100-nanosecond units since 1601-01-01 UTC;
// false when the file cannot be looked at (missing, or a path that does not
// fit). Leaves the thread's last-error value alone.
bool OsCfgProfileFileTime(const char* a_szFile, uint64_t* a_pu64Time);

// Replaces one profile file whole. Begin, any number of Write, then Commit;
// an object that is destroyed or abandoned before Commit removes its
// temporary file and leaves the profile as it was.
class OsCfgProfileWriter {
public:
  OsCfgProfileWriter() = default;
  ~OsCfgProfileWriter() { Abandon(); }
  OsCfgProfileWriter(const OsCfgProfileWriter&) = delete;
  OsCfgProfileWriter& operator=(const OsCfgProfileWriter&) = delete;

  // Makes the temporary file beside a_szFile. 0; 258 when a_szFile exists and
  // may not be written (or is a folder); 1 when the temporary file cannot be made.
  EOSSTS Begin(const char* a_szFile);
  // Appends to the temporary file; false when the system refuses.
  bool Write(const char* a_pch, size_t a_sizetBytes);
  // Flushes and closes the temporary file and renames it over the profile;
  // false (and the temporary file removed) when any step fails.
  bool Commit();
  // Closes and removes the temporary file, if any.
  void Abandon();

private:
  OsHandle m_oshandle{};
  bool m_bOpen = false;
  OsNativeString m_szTarget;
  OsNativeString m_szTemp;
  int m_iFolder = -1;  // POSIX: the profile's folder; the two names above are names in it
};
