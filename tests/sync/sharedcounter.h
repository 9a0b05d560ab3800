// A counter and its lock word in memory shared between the test and its
// helper process, mapped by name.
#pragma once

#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

struct SharedCounter {
  int32_t lLock;   // the spin lock word guarding llCount
  int32_t lReady;  // set by the helper once it has mapped the block
  int64_t llCount;
};

class SharedCounterMapping {
public:
  SharedCounterMapping() = default;
  SharedCounterMapping(const SharedCounterMapping&) = delete;
  SharedCounterMapping& operator=(const SharedCounterMapping&) = delete;
  ~SharedCounterMapping() { Close(); }

  // Makes a new zero-filled block (a_bCreate) or maps an existing one.
  bool Map(const std::string& a_szName, bool a_bCreate) {
#ifdef _WIN32
    const std::wstring wszName = L"Local\\" + std::wstring(a_szName.begin(), a_szName.end());
    m_hMapping = a_bCreate ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedCounter),
                                                wszName.c_str())
                           : OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, wszName.c_str());
    if (!m_hMapping) return false;
    m_pshared =
        static_cast<SharedCounter*>(MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedCounter)));
#else
    m_szName = "/" + a_szName;
    if (a_bCreate) shm_unlink(m_szName.c_str());  // left behind by an earlier run that died
    const int fd = shm_open(m_szName.c_str(), O_RDWR | (a_bCreate ? O_CREAT | O_EXCL : 0), 0600);
    if (fd < 0) return false;
    m_bUnlink = a_bCreate;
    if (a_bCreate && ftruncate(fd, sizeof(SharedCounter)) != 0) {
      close(fd);
      return false;
    }
    void* pv = mmap(nullptr, sizeof(SharedCounter), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    m_pshared = pv == MAP_FAILED ? nullptr : static_cast<SharedCounter*>(pv);
#endif
    return m_pshared != nullptr;
  }

  SharedCounter* Get() const { return m_pshared; }

  void Close() {
#ifdef _WIN32
    if (m_pshared) UnmapViewOfFile(m_pshared);
    if (m_hMapping) CloseHandle(m_hMapping);
    m_hMapping = nullptr;
#else
    if (m_pshared) munmap(m_pshared, sizeof(SharedCounter));
    if (m_bUnlink) shm_unlink(m_szName.c_str());
    m_bUnlink = false;
#endif
    m_pshared = nullptr;
  }

private:
  SharedCounter* m_pshared = nullptr;
#ifdef _WIN32
  HANDLE m_hMapping = nullptr;
#else
  std::string m_szName;
  bool m_bUnlink = false;
#endif
};

// Both sides add one this many times under the lock.
constexpr int64_t SHARED_COUNTER_ROUNDS = 200000;
