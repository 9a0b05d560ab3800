// The system memory report's rules, as pure functions over the resident pages
// and the modules the platform lists (os_cosmemsystem.cpp), so that the scan,
// the two top-16 lists, the page map and the whole report text can be checked
// against known text. Internal to the memory module.
#pragma once

#include "log/os_coslog.h"
#include "mem/os_cosmemplatform.h"
#include "time/os_costime.h"

#include <cstddef>
#include <cstdint>

// The pages of the report are 4096 bytes on every platform.
constexpr uintptr_t OS_MEM_REPORT_PAGE = 4096;
// Pages of one line of the page map (262,144 bytes).
constexpr uintptr_t OS_MEM_MAP_PAGES = 64;
constexpr size_t OS_MEM_TOP = 16;
constexpr size_t OS_MEM_MODULES = 256;

// One stretch of the address space: from its start to its end, and its size.
struct OsMemChunk {
  uintptr_t uptrStart;
  uintptr_t uptrEnd;
  uintptr_t uptrSize;
};

struct OsMemScanResult {
  OsMemChunk aosmemchunkFree[OS_MEM_TOP];  // ascending by size, zeros where empty
  OsMemChunk aosmemchunkUsed[OS_MEM_TOP];
  int32_t lFreeChunks;
  int32_t lUsedChunks;
};

// Offers a chunk to a top-16 list kept in ascending order: it takes its place
// when it is larger than at least one entry, the smallest dropping out.
void OsMemChunkOffer(OsMemChunk (&a_aosmemchunk)[OS_MEM_TOP], const OsMemChunk& a_osmemchunk);

// Sorts the pages by address.
void OsMemPagesSort(OsMemPage* a_posmempage, size_t a_sizetPages);

// The scan over pages sorted by address, up to the first page above a_u64Top
// (the end of user space): each run of consecutive pages gives a used chunk
// (first to last page, size last - first + 4096) and a free chunk from the
// last page of the run before (0 before the first) to its first page (size
// first - start + 4096).
void OsMemScan(const OsMemPage* a_posmempage, size_t a_sizetPages, uint64_t a_u64Top, OsMemScanResult* a_posmemscan);

// The letter of a page in the map: by its protection code, upper case when
// shared (never for code 13).
char OsMemPageLetter(uint32_t a_u32Protect, bool a_bShared);

// Text written into a caller's buffer; what does not fit is dropped and
// counted, so a first pass with no buffer measures the text.
class OsMemText {
public:
  OsMemText(char* a_pcBuffer, size_t a_sizetCapacity) : m_pc(a_pcBuffer), m_sizetCapacity(a_sizetCapacity) {}
  void Append(const char* a_pc, size_t a_sizetLength);
  void Append(const char* a_sz);
  void Printf(const char* a_szFormat, ...) OS_LOG_PRINTF_FORMAT(2, 3);
  size_t Length() const { return m_sizetLength; }
  bool Fits() const { return m_sizetLength <= m_sizetCapacity; }

private:
  char* m_pc;
  size_t m_sizetCapacity;
  size_t m_sizetLength = 0;
};

// The page map: one line per 262,144-byte region below a_u64Top that holds a
// resident page, an empty line before a region that does not follow the
// previous one (and before the first, unless it starts at 0). Only regions
// with pages are visited, never the whole address space.
void OsMemPageMap(const OsMemPage* a_posmempage, size_t a_sizetPages, uint64_t a_u64Top, OsMemText& a_osmemtext);

// Everything the report shows.
struct OsMemReportFacts {
  OsTimeRecord ostimerecord;
  const char* szApplication;
  const char* szModule;
  int32_t lMemoryLoad;
  uint64_t u64TotalPhys, u64TotalVirtual, u64TotalPageFile;
  uint64_t u64AvailPhys, u64AvailVirtual, u64AvailPageFile, u64AvailExtended;
  const OsMemPage* posmempage;  // sorted
  size_t sizetPages;
  const OsMemScanResult* posmemscan;
  const OsMemModule* posmemmodule;  // sorted by their lines' text
  size_t sizetModules;
};

// The whole report text.
void OsMemReportWrite(const OsMemReportFacts& a_osmemreportfacts, OsMemText& a_osmemtext);

// Sorts the modules by the text of their lines, which is by base address.
void OsMemModulesSort(OsMemModule* a_posmemmodule, size_t a_sizetModules);
