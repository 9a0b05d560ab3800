// Win32 printing and sound: the spooler (winspool.drv) loaded for each raw
// job, and PlaySoundW of winmm.dll loaded once per process and kept (its
// asynchronous player runs inside it), both from the system folder only.
#include "file/os_cosfileimpl.h"

#include "log/os_coslog.h"
#include "platform/osplatform.h"

#include <mutex>
#include <string>

#include <windows.h>
#include <winspool.h>

namespace {

constexpr const char* kModule = "os_cosfile";

// A library of the system folder, never one found elsewhere on the path.
HMODULE LoadSystemLibrary(const wchar_t* a_wszName) {
  wchar_t wszPath[MAX_PATH];
  const UINT uLength = GetSystemDirectoryW(wszPath, MAX_PATH);
  if (uLength == 0 || uLength >= MAX_PATH) return nullptr;
  std::wstring wszLibrary = std::wstring(wszPath, uLength) + L"\\" + a_wszName;
  HMODULE hmodule = LoadLibraryW(wszLibrary.c_str());
  if (!hmodule) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "LoadLibrary failed...<%s>",
                OsPlatformLibraryPath(wszLibrary.c_str()).c_str());
  }
  return hmodule;
}

template <class Pfn>
Pfn Symbol(HMODULE a_hmodule, const char* a_szName) {
  return reinterpret_cast<Pfn>(reinterpret_cast<void*>(GetProcAddress(a_hmodule, a_szName)));
}

using PfnPlaySoundW = BOOL(WINAPI*)(LPCWSTR, HMODULE, DWORD);
constexpr DWORD kSoundFileAsync = 0x00020001;  // SND_FILENAME | SND_ASYNC

struct Sound {
  std::mutex mutex;
  HMODULE hmodule = nullptr;
  PfnPlaySoundW pfnPlay = nullptr;
};

Sound& SoundState() {
  static Sound s_sound;
  return s_sound;
}

}  // namespace

bool OsFilePlatformPrintRaw(const char* a_szPrinter, const void* a_pvBytes, uint32_t a_u32Bytes) {
  HMODULE hmodule = LoadSystemLibrary(L"winspool.drv");
  if (!hmodule) return false;
  const auto pfnOpen = Symbol<decltype(&OpenPrinterA)>(hmodule, "OpenPrinterA");
  const auto pfnStartDoc = Symbol<decltype(&StartDocPrinterA)>(hmodule, "StartDocPrinterA");
  const auto pfnClose = Symbol<decltype(&ClosePrinter)>(hmodule, "ClosePrinter");
  const auto pfnStartPage = Symbol<decltype(&StartPagePrinter)>(hmodule, "StartPagePrinter");
  const auto pfnEndDoc = Symbol<decltype(&EndDocPrinter)>(hmodule, "EndDocPrinter");
  const auto pfnWrite = Symbol<decltype(&WritePrinter)>(hmodule, "WritePrinter");
  const auto pfnEndPage = Symbol<decltype(&EndPagePrinter)>(hmodule, "EndPagePrinter");
  bool bDone = false;
  HANDLE hPrinter = nullptr;
  if (pfnOpen && pfnStartDoc && pfnClose && pfnStartPage && pfnEndDoc && pfnWrite && pfnEndPage &&
      pfnOpen(const_cast<char*>(a_szPrinter), &hPrinter, nullptr)) {
    char szDocument[] = "My Document";
    char szType[] = "RAW";
    DOC_INFO_1A docinfo{szDocument, nullptr, szType};
    if (pfnStartDoc(hPrinter, 1, reinterpret_cast<LPBYTE>(&docinfo))) {
      if (pfnStartPage(hPrinter)) {
        DWORD dwWritten = 0;
        bDone = pfnWrite(hPrinter, const_cast<void*>(a_pvBytes), a_u32Bytes, &dwWritten) && dwWritten == a_u32Bytes;
        bDone = pfnEndPage(hPrinter) && bDone;
      }
      bDone = pfnEndDoc(hPrinter) && bDone;
    }
    pfnClose(hPrinter);
  }
  FreeLibrary(hmodule);
  return bDone;
}

bool OsFilePlatformSoundLoad() {
  Sound& sound = SoundState();
  const std::lock_guard<std::mutex> lock(sound.mutex);
  if (sound.pfnPlay) return true;
  if (!sound.hmodule) sound.hmodule = LoadSystemLibrary(L"winmm.dll");
  if (!sound.hmodule) return false;
  sound.pfnPlay = Symbol<PfnPlaySoundW>(sound.hmodule, "PlaySoundW");
  return sound.pfnPlay != nullptr;
}

void OsFilePlatformSoundPlay(const char* a_szSoundName) {
  Sound& sound = SoundState();
  const std::lock_guard<std::mutex> lock(sound.mutex);
  if (sound.pfnPlay) sound.pfnPlay(OsPlatformNativePath(a_szSoundName).c_str(), nullptr, kSoundFileAsync);
}

void OsFilePlatformSoundFree() {
  // The sound playing is stopped. The library itself stays: an asynchronous
  // sound runs on a thread inside it, which unloading it under that thread
  // would crash (the next load finds it again).
  Sound& sound = SoundState();
  const std::lock_guard<std::mutex> lock(sound.mutex);
  if (sound.pfnPlay) sound.pfnPlay(nullptr, nullptr, 0);
  sound.pfnPlay = nullptr;
}
