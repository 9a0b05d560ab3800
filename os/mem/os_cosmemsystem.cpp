// The system memory report, written by DumpSystem and, as "ZorMemCrash.txt",
// by every failed allocation; MemoryListGet and CleanRam.
//
// The file goes into the configured log directory. Its name is the given one
// with the local time stamp "_hhmmssmmm" before its extension (or after it,
// without one); without a name it is "ZorMem<stamp>.txt". No log directory
// means no report.
//
// The report: memory figures, the 16 largest free and used stretches of the
// address space, the loaded modules and a map of the resident pages, 64 to a
// line. The platform lists the resident pages and the modules; the rules that
// turn them into text are the pure functions of os_cosmemdiag.h. Since the
// crash report runs under the manager's lock, nothing here allocates through
// the manager: the page and module lists and the text come from global
// memory, and the file is written straight through the system.
#include "mem/os_cosmemdiag.h"

#include "cfg/os_coscfg.h"
#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "mem/os_cosmemimpl.h"
#include "mem/os_cosmemplatform.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"
#include "time/os_costime.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

constexpr const char* kModule = "os_cosmem";
constexpr int32_t kSectionMain = 1;
// The log directory's item in the main section of the configuration.
constexpr int32_t kTagLogDirectory = 9;
constexpr double kMega = 1000000.0;

// a_szDirectory, a separator and a_szName with a_szStamp before the name's
// extension. False when it does not fit.
bool ReportPath(char* a_szPath, size_t a_sizetCapacity, const char* a_szDirectory, const char* a_szName,
                const char* a_szStamp) {
  // The base name starts after the last separator, so a dot in a directory part of a_szName is not
  // taken for the extension.
  const char* szBase = a_szName;
  for (const char* pc = a_szName; *pc; ++pc) {
    if (OsPlatformIsSeparator(*pc)) szBase = pc + 1;
  }
  const char* szExtension = std::strrchr(szBase, '.');
  // The stem runs from the start of a_szName up to the extension's dot, directory parts included.
  const size_t sizetStem = szExtension ? static_cast<size_t>(szExtension - a_szName) : std::strlen(a_szName);
  const size_t sizetDirectory = std::strlen(a_szDirectory);
  // A separator goes in only when the directory is non-empty and does not already end in one.
  const bool bSeparator = sizetDirectory > 0 && !OsPlatformIsSeparator(a_szDirectory[sizetDirectory - 1]);
  // Directory "C:\logs", name "crash.txt" and stamp "_101502123" give
  // "C:\logs\crash_101502123.txt"; a name without a dot gets the stamp at its end.
  const int32_t lLength = SStrPrintf(a_szPath, a_sizetCapacity, "%s%s%.*s%s%s", a_szDirectory, bSeparator ? "\\" : "",
                                     static_cast<int>(sizetStem), a_szName, a_szStamp, szExtension ? szExtension : "");
  return lLength >= 0;
}

// A block of zeroed global memory, released at the end of the scope.
class GlobalBlock {
public:
  GlobalBlock() = default;
  explicit GlobalBlock(size_t a_sizetSize) { Allocate(a_sizetSize); }
  ~GlobalBlock() {
    if (m_pv) OsMemPlatformGlobalFree(m_pv);
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  bool Allocate(size_t a_sizetSize) {
    size_t sizetEntered = 0;
    // Asked for as fixed memory, so the handle is the block's address and Get serves as a pointer;
    // a zero size allocates nothing and reports failure.
    m_pv = a_sizetSize ? OsMemPlatformGlobalAlloc(a_sizetSize, false, &sizetEntered) : nullptr;
    return m_pv != nullptr;
  }
  void* Get() const { return m_pv; }

private:
  void* m_pv = nullptr;
};

// The working set, sorted: asked once for its size, then with room for four
// times as many pages and 4096 more.
class WorkingSet {
public:
  bool Read() {
    size_t sizetCount = 0;
    // Zero room asks only for the count of resident pages.
    if (!OsMemPlatformWorkingSet(nullptr, 0, &sizetCount)) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> QueryWorkingSet failed...");
      return false;
    }
    // Leaves room for growth between the two calls and for platforms that enter one entry per 4096
    // bytes of a larger page; 1000 pages give room for 8096 entries.
    const size_t sizetRoom = 4 * sizetCount + 4096;
    if (!m_block.Allocate(sizetRoom * sizeof(OsMemPage))) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> GlobalAlloc failed...");
      return false;
    }
    m_posmempage = static_cast<OsMemPage*>(m_block.Get());
    if (!OsMemPlatformWorkingSet(m_posmempage, sizetRoom, &sizetCount)) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> QueryWorkingSet failed...");
      return false;
    }
    // A count past the room means entries were lost, so only the room's worth is used.
    if (sizetCount > sizetRoom) {
      OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
                  "mem>>> Buffer overflow (we'll keep going)...%ld %ld", static_cast<long>(sizetCount),
                  static_cast<long>(sizetRoom));
      sizetCount = sizetRoom;
    }
    m_sizetPages = sizetCount;
    // OsMemScan and OsMemPageMap both need the pages in ascending address order.
    OsMemPagesSort(m_posmempage, m_sizetPages);
    return true;
  }

  OsMemPage* m_posmempage = nullptr;
  size_t m_sizetPages = 0;

private:
  GlobalBlock m_block;
};

uint64_t TopOfUserSpace() {
  const int64_t i64Top = GetCfgInfoInt64(OS_CFGINFO_MEM_TOTALVIRTUAL, 0);
  // Without a configured total, no page counts as lying above user space.
  return i64Top > 0 ? static_cast<uint64_t>(i64Top) : UINT64_MAX;
}

uint64_t Figure(EOSCFGINFO a_eoscfginfo) {
  const int64_t i64 = GetCfgInfoInt64(a_eoscfginfo, 0);
  // Zero or negative figures are shown as 0.
  return i64 > 0 ? static_cast<uint64_t>(i64) : 0;
}

void Tilde(OsMemText& a_osmemtext) {
  static const char kTilde[] = "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~";
  static_assert(sizeof(kTilde) == 74, "a line of 73");
  a_osmemtext.Append(kTilde, 73);
}

void Title(const OsTimeRecord& a_ostimerecord, OsMemText& a_osmemtext) {
  const OsTimeRecord& t = a_ostimerecord;
  a_osmemtext.Printf("ZOR Memory Dump (%04d/%02d/%02d %02d:%02d:%02d.%03d)\r\n\r\n", t.wYear, t.wMonth, t.wDay, t.wHour,
                     t.wMinute, t.wSecond, t.wMilliseconds);
}

void TopList(const char* a_szTitle, const OsMemChunk (&a_aosmemchunk)[OS_MEM_TOP], OsMemText& a_osmemtext) {
  a_osmemtext.Append(a_szTitle);
  // The top arrays are kept smallest first, so walking them backwards lists the largest chunk
  // first.
  for (size_t i = OS_MEM_TOP; i-- > 0;) {
    const OsMemChunk& chunk = a_aosmemchunk[i];
    a_osmemtext.Printf("  %s:%s %12.3f MB\r\n", OsMemPointerText(chunk.uptrStart).c_str(),
                       OsMemPointerText(chunk.uptrEnd).c_str(), static_cast<double>(chunk.uptrSize) / kMega);
  }
  a_osmemtext.Append("\r\n");
}

}  // namespace

// --- The pure rules ----------------------------------------------------------------

void OsMemChunkOffer(OsMemChunk (&a_aosmemchunk)[OS_MEM_TOP], const OsMemChunk& a_osmemchunk) {
  // The array is kept in ascending size order; sizetBelow counts the entries smaller than the
  // offer.
  size_t sizetBelow = 0;
  while (sizetBelow < OS_MEM_TOP && a_aosmemchunk[sizetBelow].uptrSize < a_osmemchunk.uptrSize) ++sizetBelow;
  // An offer no larger than the smallest kept chunk is dropped; since the scan result starts
  // zeroed, chunks of size 0 never enter.
  if (sizetBelow == 0) return;
  for (size_t i = 1; i < sizetBelow; ++i) a_aosmemchunk[i - 1] = a_aosmemchunk[i];
  // The entries below the insertion point move down one place, pushing out index 0, the smallest.
  // With sizes 1, 3, 5 and an offer of 4, sizetBelow is 2: 3 moves to index 0 and 4 goes to index
  // 1, giving 3, 4, 5.
  a_aosmemchunk[sizetBelow - 1] = a_osmemchunk;
}

void OsMemPagesSort(OsMemPage* a_posmempage, size_t a_sizetPages) {
  std::sort(a_posmempage, a_posmempage + a_sizetPages,
            [](const OsMemPage& a, const OsMemPage& b) { return a.uptrPage < b.uptrPage; });
}

void OsMemScan(const OsMemPage* a_posmempage, size_t a_sizetPages, uint64_t a_u64Top, OsMemScanResult* a_posmemscan) {
  *a_posmemscan = OsMemScanResult{};
  uintptr_t uptrPreviousLast = 0;
  size_t i = 0;
  // The pages must be sorted: once one lies above a_u64Top, every later one does too, so the scan
  // stops there.
  while (i < a_sizetPages && a_posmempage[i].uptrPage <= a_u64Top) {
    const uintptr_t uptrFirst = a_posmempage[i].uptrPage;
    uintptr_t uptrLast = uptrFirst;
    // The run grows while each next page follows the previous one by exactly one report page.
    for (++i; i < a_sizetPages && a_posmempage[i].uptrPage <= a_u64Top &&
              a_posmempage[i].uptrPage == uptrLast + OS_MEM_REPORT_PAGE;
         ++i) {
      uptrLast = a_posmempage[i].uptrPage;
    }
    // The free chunk runs from the last page of the previous run (0 for the first run) to this
    // run's first page. With 0x1000-byte report pages and pages 0x1000, 0x2000 and 0x5000, the
    // used chunks are 0x1000-0x2000 (0x2000) and 0x5000 (0x1000), and the free ones 0-0x1000
    // (0x2000) and 0x2000-0x5000 (0x4000).
    OsMemChunkOffer(a_posmemscan->aosmemchunkFree,
                    OsMemChunk{uptrPreviousLast, uptrFirst, uptrFirst - uptrPreviousLast + OS_MEM_REPORT_PAGE});
    OsMemChunkOffer(a_posmemscan->aosmemchunkUsed,
                    OsMemChunk{uptrFirst, uptrLast, uptrLast - uptrFirst + OS_MEM_REPORT_PAGE});
    ++a_posmemscan->lFreeChunks;
    ++a_posmemscan->lUsedChunks;
    uptrPreviousLast = uptrLast;
  }
}

char OsMemPageLetter(uint32_t a_u32Protect, bool a_bShared) {
  char c;
  // Only the low five bits count, and codes differing only in bit 3 give the same letter: 1 and 9
  // both give 'r', while 17 to 23 and 25 to 31 give 'g'.
  switch (a_u32Protect & 0x1F) {
    case 0:
    case 8:
    case 16:
    case 24: c = '?'; break;
    case 1:
    case 9: c = 'r'; break;
    case 2:
    case 3:
    case 6:
    case 7:
    case 10:
    case 11:
    case 14:
    case 15: c = 'x'; break;
    case 4:
    case 12: c = 'w'; break;
    case 5: c = 'c'; break;
    // Returns at once, so code 13 stays lowercase even for a shared page.
    case 13: return 'c';
    default: c = 'g'; break;
  }
  // Shared pages get the uppercase letter, except for '?'.
  return a_bShared && c != '?' ? static_cast<char>(c - 'a' + 'A') : c;
}

void OsMemText::Append(const char* a_pc, size_t a_sizetLength) {
  // A null or full buffer copies nothing, yet the length still grows by the whole text, so a pass
  // over a null text measures the size a real buffer needs.
  if (m_pc && m_sizetLength < m_sizetCapacity) {
    // Copies only what fits, and writes no terminator.
    std::memcpy(m_pc + m_sizetLength, a_pc, std::min(a_sizetLength, m_sizetCapacity - m_sizetLength));
  }
  m_sizetLength += a_sizetLength;
}

void OsMemText::Append(const char* a_sz) { Append(a_sz, std::strlen(a_sz)); }

void OsMemText::Printf(const char* a_szFormat, ...) {
  // Output longer than this line buffer is cut to it.
  char szLine[OS_PATH_MAX + 128];
  va_list valist;
  va_start(valist, a_szFormat);
  const int32_t lLength = SStrVprintf(szLine, sizeof(szLine), a_szFormat, valist);
  va_end(valist);
  if (lLength > 0) Append(szLine, static_cast<size_t>(lLength));
}

void OsMemPageMap(const OsMemPage* a_posmempage, size_t a_sizetPages, uint64_t a_u64Top, OsMemText& a_osmemtext) {
  constexpr uintptr_t uptrRegion = OS_MEM_REPORT_PAGE * OS_MEM_MAP_PAGES;
  bool bAny = false;
  uintptr_t uptrNext = 0;  // the region right after the last one written
  size_t i = 0;
  while (i < a_sizetPages && a_posmempage[i].uptrPage <= a_u64Top) {
    // Each line covers one aligned region of OS_MEM_MAP_PAGES report pages, and the mask needs a
    // power-of-two region size. With 64 pages of 4096 bytes, page 0x41000 falls in the line for
    // 0x40000, column 1.
    const uintptr_t uptrStart = a_posmempage[i].uptrPage & ~(uptrRegion - 1);
    char szLine[OS_MEM_MAP_PAGES];
    // Pages that are not in the list show as '.'.
    std::memset(szLine, '.', sizeof(szLine));
    for (;
         i < a_sizetPages && a_posmempage[i].uptrPage <= a_u64Top && a_posmempage[i].uptrPage - uptrStart < uptrRegion;
         ++i) {
      szLine[(a_posmempage[i].uptrPage - uptrStart) / OS_MEM_REPORT_PAGE] =
          OsMemPageLetter(a_posmempage[i].u32Protect, a_posmempage[i].bShared != 0);
    }
    // A blank line marks a gap: before the first line unless it starts at 0, and before any line
    // that does not directly follow the previous one.
    if (bAny ? uptrStart != uptrNext : uptrStart != 0) a_osmemtext.Append("\r\n");
    a_osmemtext.Append(OsMemPointerText(uptrStart).c_str());
    a_osmemtext.Append(" ");
    a_osmemtext.Append(szLine, sizeof(szLine));
    a_osmemtext.Append("\r\n");
    bAny = true;
    uptrNext = uptrStart + uptrRegion;
  }
}

void OsMemModulesSort(OsMemModule* a_posmemmodule, size_t a_sizetModules) {
  // The lines begin with the base address in fixed-width hexadecimal, so
  // their text sorts as the addresses do; equal bases go by name.
  std::sort(a_posmemmodule, a_posmemmodule + a_sizetModules, [](const OsMemModule& a, const OsMemModule& b) {
    return a.uptrBase != b.uptrBase ? a.uptrBase < b.uptrBase : std::strcmp(a.szName, b.szName) < 0;
  });
}

// Called twice with the same facts, first to measure and then to fill the buffer, so both passes
// have to give the same text.
void OsMemReportWrite(const OsMemReportFacts& a_facts, OsMemText& a_osmemtext) {
  Title(a_facts.ostimerecord, a_osmemtext);
  a_osmemtext.Printf("Application:          %s\r\nModule:               %s\r\n\r\n", a_facts.szApplication,
                     a_facts.szModule);
  a_osmemtext.Printf(
      "Memory Load:          %d%% in use\r\nTotal Physical:   %12.3f MB\r\nTotal Virtual:    %12.3f MB\r\n"
      "Total Pagefile:   %12.3f MB\r\nAvail Physical:   %12.3f MB\r\nAvail Virtual:    %12.3f MB\r\n"
      "Avail Pagefile:   %12.3f MB\r\nAvail Extended:   %12.3f MB\r\n\r\n",
      a_facts.lMemoryLoad, static_cast<double>(a_facts.u64TotalPhys) / kMega,
      static_cast<double>(a_facts.u64TotalVirtual) / kMega, static_cast<double>(a_facts.u64TotalPageFile) / kMega,
      static_cast<double>(a_facts.u64AvailPhys) / kMega, static_cast<double>(a_facts.u64AvailVirtual) / kMega,
      static_cast<double>(a_facts.u64AvailPageFile) / kMega, static_cast<double>(a_facts.u64AvailExtended) / kMega);
  a_osmemtext.Printf(
      "Bytes:            %12.3f MB\r\nPages:            %12d\r\nFree Chunks:      %12d\r\nUsed Chunks:      "
      "%12d\r\n\r\n",
      static_cast<double>(a_facts.sizetPages) * OS_MEM_REPORT_PAGE / kMega, static_cast<int>(a_facts.sizetPages),
      a_facts.posmemscan->lFreeChunks, a_facts.posmemscan->lUsedChunks);
  TopList("Top 16 Largest Contiguous Free Chunks in User-Space:\r\n", a_facts.posmemscan->aosmemchunkFree, a_osmemtext);
  TopList("Top 16 Largest Contiguous Used Chunks in User-Space:\r\n", a_facts.posmemscan->aosmemchunkUsed, a_osmemtext);

  a_osmemtext.Append("DLLs\r\nAddress    Size     Filename\r\n");
  Tilde(a_osmemtext);
  a_osmemtext.Append("\r\n");
  for (size_t i = 0; i < a_facts.sizetModules; ++i) {
    const OsMemModule& module = a_facts.posmemmodule[i];
    a_osmemtext.Printf("%s %10d %s\r\n", OsMemPointerText(module.uptrBase).c_str(), static_cast<int>(module.u32Size),
                       module.szName);
  }

  a_osmemtext.Append("\r\nKey\r\n");
  Tilde(a_osmemtext);
  a_osmemtext.Append(
      "\r\n\r\nr - readonly          w - read/write       x - executable\r\n"
      "c - copy-on-write     g - guard page       ? - not accessed\r\n"
      ". - free              (uppercase means it's shared)\r\n\r\n");
  a_osmemtext.Append("Memory Dump\r\n");
  Tilde(a_osmemtext);
  a_osmemtext.Append("\r\n\r\n");
  OsMemPageMap(a_facts.posmempage, a_facts.sizetPages, TopOfUserSpace(), a_osmemtext);
}

// --- The operations ---------------------------------------------------------------

void OsMemSystemReport(const char* a_szName) {
  if (OsLogDebugOn()) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "mem>>> DumpSystem running...");
  COsCfg* poscfg = OsServicesCfg();
  // A report is written only where the configuration names a log directory.
  const char* szDirectory = poscfg ? poscfg->GetItem(kSectionMain, kTagLogDirectory) : nullptr;
  if (!szDirectory || !*szDirectory) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> no log directory for the report...");
    return;
  }
  OsTimeRecord ostimerecord{};
  TimeGetLocal(&ostimerecord, 0);
  char szStamp[32];
  SStrPrintf(szStamp, sizeof(szStamp), "_%02d%02d%02d%03d", ostimerecord.wHour, ostimerecord.wMinute,
             ostimerecord.wSecond, ostimerecord.wMilliseconds);
  char szPath[OS_PATH_MAX];
  const bool bNamed = a_szName && *a_szName;
  // Without a name, the default name takes the stamp.
  if (!ReportPath(szPath, sizeof(szPath), szDirectory, bNamed ? a_szName : "ZorMem.txt", szStamp)) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> error creating...<%s>", szPath);
    return;
  }
  // The file is made first, with its title line, which stays alone when the
  // scan fails (wine, for one, has no working-set query).
  char szTitle[64];
  OsMemText osmemtextTitle(szTitle, sizeof(szTitle));
  Title(ostimerecord, osmemtextTitle);
  // The min keeps a measured length longer than the buffer from reading past it.
  if (!OsMemPlatformFileWrite(szPath, szTitle, std::min(osmemtextTitle.Length(), sizeof(szTitle)))) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> error creating...<%s>", szPath);
    return;
  }

  // Called before the working set is read and before the figures below are taken.
  RefreshMemoryStatus();
  WorkingSet workingset;
  if (!workingset.Read()) return;
  OsMemScanResult osmemscan;
  OsMemScan(workingset.m_posmempage, workingset.m_sizetPages, TopOfUserSpace(), &osmemscan);

  // Freed when the function returns, on every path.
  GlobalBlock blockModules(OS_MEM_MODULES * sizeof(OsMemModule));
  OsMemModule* posmemmodule = static_cast<OsMemModule*>(blockModules.Get());
  if (!posmemmodule) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> GlobalAlloc failed...");
    return;
  }
  size_t sizetModules = 0;
  if (!OsMemPlatformModules(posmemmodule, OS_MEM_MODULES, &sizetModules)) return;
  // The platform count can exceed the array, so only the filled entries are sorted and written.
  if (sizetModules > OS_MEM_MODULES) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> Only got %d of %d modules...",
                static_cast<int>(sizetModules), static_cast<int>(OS_MEM_MODULES));
    sizetModules = OS_MEM_MODULES;
  }
  OsMemModulesSort(posmemmodule, sizetModules);

  char szApplication[OS_PATH_MAX];
  char szHost[OS_PATH_MAX];
  OsMemPlatformModuleFile(false, szApplication, sizeof(szApplication));
  // false names the executable and true the host module.
  OsMemPlatformModuleFile(true, szHost, sizeof(szHost));
  const OsMemReportFacts facts{ostimerecord,
                               szApplication,
                               szHost,
                               GetCfgInfoInt(OS_CFGINFO_MEM_LOAD, 0),
                               Figure(OS_CFGINFO_MEM_TOTALPHYS),
                               Figure(OS_CFGINFO_MEM_TOTALVIRTUAL),
                               Figure(OS_CFGINFO_MEM_TOTALPAGEFILE),
                               Figure(OS_CFGINFO_MEM_AVAILPHYS),
                               Figure(OS_CFGINFO_MEM_AVAILVIRTUAL),
                               Figure(OS_CFGINFO_MEM_AVAILPAGEFILE),
                               0,  // no extended virtual memory beyond the process's own
                               workingset.m_posmempage,
                               workingset.m_sizetPages,
                               &osmemscan,
                               posmemmodule,
                               sizetModules};
  // A null text with no capacity only measures the report.
  OsMemText osmemtextMeasure(nullptr, 0);
  OsMemReportWrite(facts, osmemtextMeasure);
  // One byte more than the measured length.
  GlobalBlock blockText(osmemtextMeasure.Length() + 1);
  if (!blockText.Get()) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> GlobalAlloc failed...");
    return;
  }
  OsMemText osmemtext(static_cast<char*>(blockText.Get()), osmemtextMeasure.Length() + 1);
  OsMemReportWrite(facts, osmemtext);
  // The length is capped at the block's size, so the write never reads past it.
  if (!OsMemPlatformFileWrite(szPath, blockText.Get(), std::min(osmemtext.Length(), osmemtextMeasure.Length() + 1))) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "mem>>> error creating...<%s>", szPath);
  }
}

EOSSTS MemoryListGet(OsMemList* a_posmemlist) {
  if (!a_posmemlist) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "mem>>> a_posmemlist is null...");
    return OS_STS_FAILURE;
  }
  *a_posmemlist = OsMemList{};
  WorkingSet workingset;
  if (!workingset.Read()) return OS_STS_FAILURE;
  OsMemScanResult osmemscan;
  OsMemScan(workingset.m_posmempage, workingset.m_sizetPages, TopOfUserSpace(), &osmemscan);
  // All OS_MEM_TOP sizes are set, and slots the scan did not fill stay 0.
  a_posmemlist->u32Count = OS_MEM_TOP;
  for (size_t i = 0; i < OS_MEM_TOP; ++i) {
    // Read backwards, so the list gives the largest free chunk first.
    a_posmemlist->au64Size[i] = osmemscan.aosmemchunkFree[OS_MEM_TOP - 1 - i].uptrSize;
  }
  return OS_STS_SUCCESS;
}

int32_t CleanRam() {
  // Free physical and virtual memory are logged before and after the platform step, so its effect
  // can be compared.
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
              "mem>>> CleanRam Before: FreePhysical:%lld FreeVirtual:%lld",
              static_cast<long long>(GetCfgInfoInt64(OS_CFGINFO_MEM_AVAILPHYS, 0)),
              static_cast<long long>(GetCfgInfoInt64(OS_CFGINFO_MEM_AVAILVIRTUAL, 0)));
  const bool bTrimmed = OsMemPlatformCleanRam();
  OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
              "mem>>> CleanRam After:  FreePhysical:%lld FreeVirtual:%lld",
              static_cast<long long>(GetCfgInfoInt64(OS_CFGINFO_MEM_AVAILPHYS, 0)),
              static_cast<long long>(GetCfgInfoInt64(OS_CFGINFO_MEM_AVAILVIRTUAL, 0)));
  // 1 when the platform step reports success, otherwise 0.
  return bTrimmed ? 1 : 0;
}
