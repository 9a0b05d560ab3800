// What a module logs, for the length of a scope: a log of its own in a
// temporary file, installed as the process-wide log, with the given debug
// flags (0: trace lines of the callers that ask OsLogDebugOn are left out).
// Messages() gives the text after each line's prefix.
//
//   ostest::LogCapture logcapture("locale", 1);
//   ...                                    // the calls that log
//   EXPECT_TRUE(logcapture.Has("...<x>"));
//
// Echo(true) also sends the asserts' echo to standard error, and
// StderrCapture keeps what reaches standard error meanwhile (on Win32 the
// process's standard-error handle, which the echo writes to).
#pragma once

#include "log/os_coslog.h"
#include "platform/osplatform.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ostest {

inline std::string FileText(const std::filesystem::path& a_path) {
  std::ifstream stream(a_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

inline std::filesystem::path TempFileName(const std::string& a_szTag, const char* a_szExtension) {
  static std::atomic<int> s_iCounter{0};
  return std::filesystem::temp_directory_path() / ("zor_" + a_szTag + "_" + std::to_string(OsPlatformProcessId()) +
                                                   "_" + std::to_string(s_iCounter++) + a_szExtension);
}

class LogCapture {
public:
  explicit LogCapture(const std::string& a_szTag, int32_t a_lDebug = 0)
      : m_path(TempFileName(a_szTag, ".log")), m_poslogPrevious(OsServicesLog()) {
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
    m_poslog = std::make_unique<COsLog>(a_szTag.c_str(), m_path.string().c_str(), a_lDebug, "");
    m_poslog->EchoSet(0);
    OsServicesLogSet(m_poslog.get());
  }
  ~LogCapture() {
    OsServicesLogSet(m_poslogPrevious);
    m_poslog.reset();
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  COsLog* Log() const { return m_poslog.get(); }
  void Echo(bool a_bEcho) { m_poslog->EchoSet(a_bEcho ? 1 : 0); }

  // The messages written so far, one per line, without prefix and CR LF.
  std::vector<std::string> Messages() const {
    std::vector<std::string> vMessages;
    const std::string szText = FileText(m_path);
    size_t sizetStart = 0;
    while (sizetStart < szText.size()) {
      size_t sizetEnd = szText.find("\r\n", sizetStart);
      if (sizetEnd == std::string::npos) sizetEnd = szText.size();
      const std::string szLine = szText.substr(sizetStart, sizetEnd - sizetStart);
      const size_t sizetMarker = szLine.find(" V");  // "... S9 VE message"
      if (sizetMarker != std::string::npos && sizetMarker + 4 <= szLine.size()) {
        vMessages.push_back(szLine.substr(sizetMarker + 4));
      }
      sizetStart = sizetEnd + 2;
    }
    return vMessages;
  }
  bool Has(const std::string& a_szMessage) const {
    for (const std::string& sz : Messages()) {
      if (sz == a_szMessage) return true;
    }
    return false;
  }
  // True when some message contains the text.
  bool Mentions(const std::string& a_szText) const {
    for (const std::string& sz : Messages()) {
      if (sz.find(a_szText) != std::string::npos) return true;
    }
    return false;
  }

private:
  std::filesystem::path m_path;
  COsLog* m_poslogPrevious;
  std::unique_ptr<COsLog> m_poslog;
};

// Standard error into a temporary file until Stop (or the end of the scope).
class StderrCapture {
public:
  StderrCapture() : m_path(TempFileName("stderr", ".txt")) {
    std::fflush(stderr);
#ifdef _WIN32
    m_hSaved = GetStdHandle(STD_ERROR_HANDLE);
    m_hFile = CreateFileW(m_path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, m_hFile);
#else
    m_iSaved = dup(STDERR_FILENO);
    const int iFd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(iFd, STDERR_FILENO);
    close(iFd);
#endif
  }
  ~StderrCapture() {
    Stop();
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture: what was written.
  std::string Stop() {
#ifdef _WIN32
    if (m_hFile) {
      SetStdHandle(STD_ERROR_HANDLE, m_hSaved);
      CloseHandle(m_hFile);
      m_hFile = nullptr;
    }
#else
    if (m_iSaved >= 0) {
      dup2(m_iSaved, STDERR_FILENO);
      close(m_iSaved);
      m_iSaved = -1;
    }
#endif
    return FileText(m_path);
  }

private:
  std::filesystem::path m_path;
#ifdef _WIN32
  HANDLE m_hSaved = nullptr;
  HANDLE m_hFile = nullptr;
#else
  int m_iSaved = -1;
#endif
};

}  // namespace ostest
