// zorres: the resources of a program file, from the command line.
//
//   zorres [--appended] list    FILE
//   zorres [--appended] extract FILE NAME OUTPUT
//   zorres [--appended] add     FILE NAME INPUT
//   zorres [--appended] replace FILE NAME INPUT
//   zorres [--appended] set     FILE NAME INPUT
//   zorres [--appended] remove  FILE NAME
//
// Without --appended the tool works on the file's own store, the one a
// program reads its resources from: on Windows the resource section
// (binary-data resources), elsewhere the appended directory. With
// --appended it works on the appended directory on every platform.
//
// list prints one line per resource: its name, a tab and its size in bytes.
// add refuses a name that is there, replace one that is not; set does
// either. Errors go to standard error, one line each.
//
// Exit codes:
//   0  done
//   1  usage: unknown command, missing or extra arguments, a bad name, an empty INPUT
//   2  the resource is not there (extract, replace, remove)
//   3  FILE is not valid: its appended directory is damaged, it is 4 GiB or
//      larger, or (Windows resource section) it is not a program or library
//   4  the resource is there already (add)
//   5  the appended directory is full (62 resources)
//   6  a file cannot be opened, read or written: missing, access denied, not
//      a regular file (a FIFO or device is refused, never waited on), or
//      still being updated by another run after 10 seconds
//   7  out of memory (the file is left as it was)
//   8  (Windows resource section) FILE's resource section is damaged: its
//      tree runs past the section, loops or is not type/name/language; it
//      is refused before the system reads or rewrites it
//
// An update (add, replace, set, remove) holds FILE locked from reading its
// directory to the end of the rewrite, and checks what its command requires
// (the name there or not, a free slot) on what it read under that lock: two
// runs on one file at once are served one after the other.
//
// The tool starts none of the library's services (no folders, no log file);
// it only gives the library a memory manager for its blocks.
#include "file/os_cosfile.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "resource/os_cosresource.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The tool's own arguments document; read only by a start-up it never does.
const char* g_szOsProgramArguments =
    "<arguments>\n\t<uniquename>zorres</uniquename>\n\t<entity>utility</entity>\n</arguments>";

namespace {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitNotFound = 2,
  kExitInvalid = 3,
  kExitExists = 4,
  kExitFull = 5,
  kExitIo = 6,
  kExitMemory = 7,
  kExitDamagedSection = 8,
};

void Usage(FILE* a_pfile) {
  std::fputs(
      "usage: zorres [--appended] list    FILE\n"
      "       zorres [--appended] extract FILE NAME OUTPUT\n"
      "       zorres [--appended] add     FILE NAME INPUT\n"
      "       zorres [--appended] replace FILE NAME INPUT\n"
      "       zorres [--appended] set     FILE NAME INPUT\n"
      "       zorres [--appended] remove  FILE NAME\n"
      "Without --appended: the file's own store (Windows: the resource section; elsewhere the appended\n"
      "directory). With --appended: the appended directory.\n"
      "Exit codes: 0 done, 1 usage, 2 resource not there, 3 invalid file, 4 resource there already,\n"
      "5 directory full, 6 file cannot be opened, read or written (or not a regular file), 7 out of memory,\n"
      "8 damaged resource section (Windows resource section).\n",
      a_pfile);
}

int Fail(int a_iCode, const std::string& a_szSubject, const std::string& a_szMessage) {
  std::fprintf(stderr, "zorres: %s: %s\n", a_szSubject.c_str(), a_szMessage.c_str());
  return a_iCode;
}

// The exit code and message of a failed library call on FILE.
int FileFailure(const std::string& a_szFile, EOSSTS a_eossts, const char* a_szReason) {
  const std::string szReason = a_szReason && *a_szReason ? a_szReason : "";
  switch (a_eossts) {
    case OS_STS_BADARG: return Fail(kExitInvalid, a_szFile, "invalid file: " + szReason);
    case OS_STS_RESOURCE: return Fail(kExitMemory, a_szFile, "out of memory");
    case OS_STS_NOFILE: return Fail(kExitIo, a_szFile, "no such file");
    case OS_STS_TIMEOUT: return Fail(kExitIo, a_szFile, "another program is still updating the file");
    default: return Fail(kExitIo, a_szFile, szReason.empty() ? "cannot read or write the file" : szReason);
  }
}

// The bytes of a file in a block of the memory manager, freed with the object.
struct Input {
  void* pvData = nullptr;
  uint32_t u32Size = 0;
  ~Input() { OsResourceDataFree(pvData); }
};

// The whole content of INPUT, a regular file of 1 byte to 4 GiB - 1.
int ReadInput(const std::string& a_szFile, Input& a_input) {
  const char* szReason = "";
  const EOSSTS eossts = OsResourceFileLoad(a_szFile.c_str(), &a_input.pvData, &a_input.u32Size, &szReason);
  if (eossts == OS_STS_BADARG) return Fail(kExitUsage, a_szFile, "the input is 4 GiB or larger");
  if (eossts == OS_STS_RESOURCE) return Fail(kExitMemory, a_szFile, "out of memory");
  if (eossts != OS_STS_SUCCESS) return Fail(kExitIo, a_szFile, std::string("cannot read the input: ") + szReason);
  if (a_input.u32Size == 0) return Fail(kExitUsage, a_szFile, "the input is empty (a resource has at least one byte)");
  return kExitOk;
}

int WriteOutput(const std::string& a_szFile, const void* a_pvData, size_t a_sizetData) {
  COsFile osfile;
  if (osfile.Open(a_szFile.c_str(), OS_FILE_OPEN_CREATE, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_NONE) != OS_STS_SUCCESS) {
    return Fail(kExitIo, a_szFile, "cannot create the output");
  }
  size_t sizetWritten = 0;
  if (a_sizetData &&
      (osfile.Write(a_pvData, a_sizetData, &sizetWritten) != OS_STS_SUCCESS || sizetWritten != a_sizetData)) {
    return Fail(kExitIo, a_szFile, "cannot write the output");
  }
  return osfile.Close() == OS_STS_SUCCESS ? kExitOk : Fail(kExitIo, a_szFile, "cannot write the output");
}

// What the command line asks.
struct Request {
  bool bAppended = false;
  std::string szCommand, szFile, szName, szData;
};

// --- The appended directory -----------------------------------------------------

// What add, replace, set and remove require of the directory; checked on
// the file's directory as it is, before the tool reads INPUT and again
// under the update's lock.
struct Requirement {
  const Request* prequest;
  int iCode = kExitOk;  // the exit code of a requirement not met
  std::string szMessage;
};

EOSSTS CheckRequirement(const OsResourceDirectory* a_pdir, void* a_pvContext) {
  Requirement& requirement = *static_cast<Requirement*>(a_pvContext);
  const Request& request = *requirement.prequest;
  const bool bThere = OsResourceDirectoryFind(a_pdir, request.szName.c_str()) >= 0;
  if (request.szCommand == "add" && bThere) {
    requirement.iCode = kExitExists;
    requirement.szMessage = "the resource " + request.szName + " is there already";
    return OS_STS_EXISTS;
  }
  if ((request.szCommand == "replace" || request.szCommand == "remove") && !bThere) {
    requirement.iCode = kExitNotFound;
    requirement.szMessage = "no resource " + request.szName;
    return OS_STS_NOTFOUND;
  }
  if (!bThere && request.szCommand != "remove" && a_pdir->u32Count >= OS_RESOURCE_MAX) {
    requirement.iCode = kExitFull;
    requirement.szMessage = "the directory holds 62 resources already";
    return OS_STS_RESOURCE;
  }
  return OS_STS_SUCCESS;
}

int RunAppended(const Request& a_request) {
  const std::string& szFile = a_request.szFile;
  const std::string& szCommand = a_request.szCommand;
  const char* szReason = "";
  OsResourceDirectory dir;
  EOSSTS eossts = OsResourceDirectoryRead(szFile.c_str(), &dir, &szReason);
  if (eossts != OS_STS_SUCCESS) return FileFailure(szFile, eossts, szReason);

  if (szCommand == "list") {
    for (uint32_t u32 = 0; u32 < dir.u32Count; ++u32) {
      std::printf("%s\t%llu\n", dir.aosresourceentry[u32].szResource,
                  static_cast<unsigned long long>(dir.aosresourceentry[u32].u64Length));
    }
    return kExitOk;
  }

  if (szCommand == "extract") {
    Input block;  // read from the same open file as its directory
    eossts =
        OsResourceDirectoryLoad(szFile.c_str(), a_request.szName.c_str(), &block.pvData, &block.u32Size, &szReason);
    if (eossts == OS_STS_NOTFOUND) return Fail(kExitNotFound, szFile, "no resource " + a_request.szName);
    if (eossts != OS_STS_SUCCESS) return FileFailure(szFile, eossts, szReason);
    return WriteOutput(a_request.szData, block.pvData, block.u32Size);
  }

  Requirement requirement{&a_request, kExitOk, {}};
  if (CheckRequirement(&dir, &requirement) != OS_STS_SUCCESS) {
    return Fail(requirement.iCode, szFile, requirement.szMessage);
  }
  Input input;
  if (szCommand != "remove") {
    if (const int iCode = ReadInput(a_request.szData, input)) return iCode;
  }
  // The file may have changed since: the update checks again on what it reads.
  eossts = OsResourceDirectoryUpdate(szFile.c_str(), a_request.szName.c_str(), input.u32Size, input.pvData,
                                     CheckRequirement, &requirement, &szReason);
  if (requirement.iCode != kExitOk) return Fail(requirement.iCode, szFile, requirement.szMessage);
  if (eossts != OS_STS_SUCCESS) return FileFailure(szFile, eossts, szReason);
  return kExitOk;
}

// --- The module's own store (a resource section) ------------------------------------

// Whether the file can be read as a module: 0, else the exit code (reported).
int ProbeModule(const std::string& a_szFile) {
  char szName[OS_RESOURCE_LISTED_NAME_MAX + 1];
  COsResource osresource;
  const EOSSTS eossts = osresource.FindFirst(a_szFile.c_str(), szName, sizeof(szName));
  if (eossts == OS_STS_SUCCESS || eossts == OS_STS_NOTFOUND) return kExitOk;
  COsFile osfile;
  const EOSSTS eosstsOpen =
      osfile.Open(a_szFile.c_str(), OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READWRITE);
  if (eosstsOpen == OS_STS_NOFILE) return Fail(kExitIo, a_szFile, "no such file");
  if (eosstsOpen != OS_STS_SUCCESS) return Fail(kExitIo, a_szFile, "cannot open the file");
  return Fail(kExitInvalid, a_szFile, "invalid file: not a program or library with a resource section");
}

int RunModule(const Request& a_request) {
  const std::string& szFile = a_request.szFile;
  const std::string& szCommand = a_request.szCommand;
  // The section's tree is checked before the system reads or rewrites it.
  const char* szReason = "";
  const EOSSTS eossts = OsResourceSectionCheckFile(szFile.c_str(), &szReason);
  if (eossts == OS_STS_BADARG)
    return Fail(kExitDamagedSection, szFile, std::string("damaged resource section: ") + szReason);
  if (eossts == OS_STS_NOTFOUND) {
    return Fail(kExitInvalid, szFile, std::string("invalid file: not a program or library (") + szReason + ")");
  }
  if (eossts != OS_STS_SUCCESS) return FileFailure(szFile, eossts, szReason);
  if (const int iCode = ProbeModule(szFile)) return iCode;

  if (szCommand == "list") {
    COsResource osresourceNames;
    char szName[OS_RESOURCE_LISTED_NAME_MAX + 1];
    for (EOSSTS eossts = osresourceNames.FindFirst(szFile.c_str(), szName, sizeof(szName)); eossts == OS_STS_SUCCESS;
         eossts = osresourceNames.FindNext(szName, sizeof(szName))) {
      COsResource osresource;
      if (osresource.Load(szFile.c_str(), szName, OS_RESOURCE_TYPE_RCDATA) != OS_STS_SUCCESS) {
        return Fail(kExitIo, szFile, std::string("cannot read the resource ") + szName);
      }
      std::printf("%s\t%u\n", szName, static_cast<unsigned>(osresource.Size()));
    }
    return kExitOk;
  }

  COsResource osresource;
  const bool bThere =
      osresource.Load(szFile.c_str(), a_request.szName.c_str(), OS_RESOURCE_TYPE_RCDATA) == OS_STS_SUCCESS;
  if (szCommand == "extract") {
    if (!bThere) return Fail(kExitNotFound, szFile, "no resource " + a_request.szName);
    return WriteOutput(a_request.szData, osresource.Data(), osresource.Size());
  }
  osresource.Unload();  // the file is mapped while a resource is held

  if (szCommand == "add" && bThere)
    return Fail(kExitExists, szFile, "the resource " + a_request.szName + " is there already");
  if ((szCommand == "replace" || szCommand == "remove") && !bThere) {
    return Fail(kExitNotFound, szFile, "no resource " + a_request.szName);
  }
  Input input;
  if (szCommand != "remove") {
    if (const int iCode = ReadInput(a_request.szData, input)) return iCode;
  }
  if (osresource.Update(szFile.c_str(), a_request.szName.c_str(), OS_RESOURCE_TYPE_RCDATA, input.u32Size, input.pvData,
                        OS_RESOURCE_STORE_MODULE) != OS_STS_SUCCESS) {
    return Fail(kExitIo, szFile, "cannot write the resource section");
  }
  return kExitOk;
}

// Reads the command line into a_request: 0, or the exit code (reported).
int Parse(const std::vector<std::string>& a_vArgs, Request& a_request) {
  size_t sizetAt = 1;
  for (; sizetAt < a_vArgs.size() && a_vArgs[sizetAt].size() > 1 && a_vArgs[sizetAt][0] == '-'; ++sizetAt) {
    if (a_vArgs[sizetAt] == "--appended" || a_vArgs[sizetAt] == "-a") {
      a_request.bAppended = true;
    } else {
      return Fail(kExitUsage, a_vArgs[sizetAt], "unknown option");
    }
  }
  if (sizetAt >= a_vArgs.size()) return Fail(kExitUsage, "zorres", "no command given");
  a_request.szCommand = a_vArgs[sizetAt++];
  const std::string& szCommand = a_request.szCommand;
  size_t sizetOperands = 0;
  if (szCommand == "list") {
    sizetOperands = 1;
  } else if (szCommand == "remove") {
    sizetOperands = 2;
  } else if (szCommand == "extract" || szCommand == "add" || szCommand == "replace" || szCommand == "set") {
    sizetOperands = 3;
  } else {
    return Fail(kExitUsage, szCommand, "unknown command");
  }
  if (a_vArgs.size() - sizetAt != sizetOperands) {
    return Fail(kExitUsage, szCommand, "takes " + std::to_string(sizetOperands) + " operand(s)");
  }
  a_request.szFile = a_vArgs[sizetAt];
  if (sizetOperands >= 2) a_request.szName = a_vArgs[sizetAt + 1];
  if (sizetOperands >= 3) a_request.szData = a_vArgs[sizetAt + 2];

  if (sizetOperands >= 2) {
    const bool bAppended = a_request.bAppended || OsResourceModuleStoreIsAppended();
    if (a_request.szName.empty() || (bAppended && a_request.szName.size() >= OS_RESOURCE_NAME_SIZE) ||
        a_request.szName.find('\0') != std::string::npos) {
      return Fail(kExitUsage, a_request.szName,
                  bAppended ? "a resource name has 1 to 31 characters" : "a resource name cannot be empty");
    }
  }
  return kExitOk;
}

int Run(int argc, char** argv) {
  const std::vector<std::string> vArgs = OsPlatformArguments(argc, argv);
  if (vArgs.size() == 2 && (vArgs[1] == "--help" || vArgs[1] == "-h")) {
    Usage(stdout);
    return kExitOk;
  }
  Request request;
  if (const int iCode = Parse(vArgs, request)) {
    if (iCode == kExitUsage) Usage(stderr);
    return iCode;
  }
  // The library's blocks come from a memory manager; no other service is needed.
  COsMem osmem(OS_MEM_METHOD_MALLOC, true);
  const bool bAppended = request.bAppended || OsResourceModuleStoreIsAppended();
  return bAppended ? RunAppended(request) : RunModule(request);
}

}  // namespace

int main(int argc, char** argv) {
  // Memory that runs out ends the run with its own code, never an abort; a
  // file being rewritten keeps its old tail (the library puts it back).
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("zorres: out of memory\n", stderr);
    return kExitMemory;
  }
}
