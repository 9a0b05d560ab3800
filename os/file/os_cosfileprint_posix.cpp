// POSIX printing and sound, through libraries loaded at run time so that
// neither is needed to run the suite's programs:
// - CUPS (libcups.so.2): a raw job ("application/vnd.cups-raw") to the named
//   destination on the default server;
// - libcanberra (libcanberra.so.0): the file given as the "media.filename"
//   property of an event, played asynchronously by the library.
#include "file/os_cosfileimpl.h"

#include <mutex>

#include <dlfcn.h>

namespace {

// The C interfaces the two libraries document.
using PfnCupsCreateJob = int (*)(void* a_phttp, const char* a_szName, const char* a_szTitle, int a_iOptions,
                                 void* a_poptions);
using PfnCupsStartDocument = int (*)(void* a_phttp, const char* a_szName, int a_iJob, const char* a_szDocument,
                                     const char* a_szFormat, int a_iLast);
using PfnCupsWriteRequestData = int (*)(void* a_phttp, const char* a_pchBuffer, size_t a_sizetLength);
using PfnCupsFinishDocument = int (*)(void* a_phttp, const char* a_szName);
using PfnCupsCancelJob = int (*)(const char* a_szName, int a_iJob);
constexpr int kHttpContinue = 100;
constexpr int kIppSuccessfulMax = 0xFF;

using PfnCaContextCreate = int (*)(void** a_ppcontext);
using PfnCaContextPlay = int (*)(void* a_pcontext, uint32_t a_u32Id, ...);
using PfnCaContextDestroy = int (*)(void* a_pcontext);

template <class Pfn>
Pfn Symbol(void* a_hinstance, const char* a_szName) {
  return reinterpret_cast<Pfn>(dlsym(a_hinstance, a_szName));
}

// The process-wide player; the mutex makes two first sounds load it once.
struct Sound {
  std::mutex mutex;
  void* hinstance = nullptr;
  void* pcontext = nullptr;
  PfnCaContextPlay pfnPlay = nullptr;
  PfnCaContextDestroy pfnDestroy = nullptr;
};

Sound& SoundState() {
  static Sound s_sound;
  return s_sound;
}

}  // namespace

bool OsFilePlatformPrintRaw(const char* a_szPrinter, const void* a_pvBytes, uint32_t a_u32Bytes) {
  // libcups (and the libraries it brings) keep per-process and per-thread
  // state of their own that unloading would strand: once loaded it stays.
  void* hinstance = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!hinstance) return false;
  const auto pfnCreate = Symbol<PfnCupsCreateJob>(hinstance, "cupsCreateJob");
  const auto pfnStart = Symbol<PfnCupsStartDocument>(hinstance, "cupsStartDocument");
  const auto pfnWrite = Symbol<PfnCupsWriteRequestData>(hinstance, "cupsWriteRequestData");
  const auto pfnFinish = Symbol<PfnCupsFinishDocument>(hinstance, "cupsFinishDocument");
  const auto pfnCancel = Symbol<PfnCupsCancelJob>(hinstance, "cupsCancelJob");
  bool bDone = false;
  if (pfnCreate && pfnStart && pfnWrite && pfnFinish && pfnCancel) {
    const int iJob = pfnCreate(nullptr, a_szPrinter, "My Document", 0, nullptr);
    if (iJob > 0) {
      bDone = pfnStart(nullptr, a_szPrinter, iJob, "My Document", "application/vnd.cups-raw", 1) == kHttpContinue &&
              pfnWrite(nullptr, static_cast<const char*>(a_pvBytes), a_u32Bytes) == kHttpContinue;
      // The document is finished either way; a job that failed is cancelled.
      const int iStatus = pfnFinish(nullptr, a_szPrinter);
      bDone = bDone && iStatus <= kIppSuccessfulMax;
      if (!bDone) pfnCancel(a_szPrinter, iJob);
    }
  }
  dlclose(hinstance);
  return bDone;
}

bool OsFilePlatformSoundLoad() {
  Sound& sound = SoundState();
  const std::lock_guard<std::mutex> lock(sound.mutex);
  if (sound.pcontext) return true;
  // Kept mapped once loaded: its player threads run inside it.
  void* hinstance = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!hinstance) return false;
  const auto pfnCreate = Symbol<PfnCaContextCreate>(hinstance, "ca_context_create");
  const auto pfnPlay = Symbol<PfnCaContextPlay>(hinstance, "ca_context_play");
  const auto pfnDestroy = Symbol<PfnCaContextDestroy>(hinstance, "ca_context_destroy");
  void* pcontext = nullptr;
  if (!pfnCreate || !pfnPlay || !pfnDestroy || pfnCreate(&pcontext) != 0 || !pcontext) {
    dlclose(hinstance);
    return false;
  }
  sound.hinstance = hinstance;
  sound.pcontext = pcontext;
  sound.pfnPlay = pfnPlay;
  sound.pfnDestroy = pfnDestroy;
  return true;
}

void OsFilePlatformSoundPlay(const char* a_szSoundName) {
  Sound& sound = SoundState();
  const std::lock_guard<std::mutex> lock(sound.mutex);
  if (sound.pcontext) sound.pfnPlay(sound.pcontext, 0, "media.filename", a_szSoundName, static_cast<char*>(nullptr));
}

void OsFilePlatformSoundFree() {
  Sound& sound = SoundState();
  const std::lock_guard<std::mutex> lock(sound.mutex);
  if (sound.pcontext) sound.pfnDestroy(sound.pcontext);
  if (sound.hinstance) dlclose(sound.hinstance);
  sound.hinstance = sound.pcontext = nullptr;
  sound.pfnPlay = nullptr;
  sound.pfnDestroy = nullptr;
}
