// The resource parsers on arbitrary bytes: the appended directory, and the
// resource section of a program image (the input as a whole image, and as the
// resource section of a small 64-bit image whose headers the harness writes).
//
// The appended directory: the input is laid out
// as slots 62, 61, ... of a directory (the marker forced in slot 63
// unless the first byte says otherwise), behind a file content of a length
// the input picks. The parser must accept only what it can stand behind: a
// directory it accepts is rebuilt to the same entries, and Update either
// refuses it leaving the file byte for byte as it was, or rewrites it keeping
// every block's bytes.
#include "mem/os_cosmem.h"
#include "resource/os_cosresourceimpl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

const char* g_szOsProgramArguments = "";

namespace {

std::string ReadAll(const std::string& a_szPath) {
  std::ifstream in(a_szPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& a_szPath, const std::string& a_sz) {
  std::ofstream out(a_szPath, std::ios::binary | std::ios::trunc);
  out.write(a_sz.data(), static_cast<std::streamsize>(a_sz.size()));
}

void Check(bool a_b) {
  if (!a_b) __builtin_trap();
}

// The bytes of an entry's block in a file's content.
std::string Block(const std::string& a_szFile, const OsResourceEntry& a_entry) {
  return a_szFile.substr(static_cast<size_t>(a_entry.u64Offset), static_cast<size_t>(a_entry.u64Length));
}

bool SameEntries(const OsResourceDirectory& a_dir1, const OsResourceDirectory& a_dir2) {
  if (a_dir1.u32Count != a_dir2.u32Count) return false;
  for (uint32_t u32 = 0; u32 < a_dir1.u32Count; ++u32) {
    const OsResourceEntry& e1 = a_dir1.aosresourceentry[u32];
    const OsResourceEntry& e2 = a_dir2.aosresourceentry[u32];
    if (std::strcmp(e1.szResource, e2.szResource) != 0 || e1.u64Offset != e2.u64Offset ||
        e1.u64Length != e2.u64Length) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The file Update works on, removed when the run ends.
namespace {

// The input as the one section (".rsrc", address 0x1000, file offset 0x200)
// of a 64-bit image whose resource directory starts the section.
std::string ImageAround(const uint8_t* a_pb, size_t a_sizet) {
  std::string szImage(0x200, '\0');
  const auto Put = [&](size_t a_sizetAt, uint32_t a_u32, int a_iBytes) {
    for (int i = 0; i < a_iBytes; ++i) szImage[a_sizetAt + i] = static_cast<char>(a_u32 >> (8 * i));
  };
  szImage.replace(0, 2, "MZ");
  Put(0x3C, 0x40, 4);
  szImage.replace(0x40, 4, std::string("PE\0\0", 4));
  Put(0x44, 0x8664, 2);
  Put(0x46, 1, 2);
  Put(0x54, 240, 2);
  const size_t sizetOptional = 0x58;
  Put(sizetOptional, 0x20B, 2);
  Put(sizetOptional + 108, 16, 4);
  Put(sizetOptional + 128, 0x1000, 4);
  Put(sizetOptional + 132, static_cast<uint32_t>(a_sizet), 4);
  const size_t sizetSection = sizetOptional + 240;
  szImage.replace(sizetSection, 5, ".rsrc");
  Put(sizetSection + 8, static_cast<uint32_t>(a_sizet), 4);
  Put(sizetSection + 12, 0x1000, 4);
  Put(sizetSection + 16, static_cast<uint32_t>(a_sizet), 4);
  Put(sizetSection + 20, 0x200, 4);
  szImage.append(reinterpret_cast<const char*>(a_pb), a_sizet);
  return szImage;
}

void CheckSection(const uint8_t* a_pb, size_t a_sizet) {
  const char* szReason = nullptr;
  const EOSSTS eossts = OsResourceSectionCheck(a_pb, a_sizet, &szReason);
  Check(eossts == OS_STS_SUCCESS || eossts == OS_STS_BADARG || eossts == OS_STS_NOTFOUND);
  Check(szReason && (eossts == OS_STS_SUCCESS || *szReason));
}

}  // namespace

struct ScratchFile {
  std::string szPath;
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(szPath, ec);
  }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pu8Data, size_t a_sizetData) {
  static COsMem s_osmem(OS_MEM_METHOD_MALLOC, true);
  // A memory file system where there is one: Update flushes the file to disk.
  static const ScratchFile s_scratch{
      ((std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                  : std::filesystem::temp_directory_path()) /
       ("fuzz_resourcedir_" + std::to_string(getpid())))
          .string()};
  const std::string& s_szPath = s_scratch.szPath;
  CheckSection(a_pu8Data, a_sizetData);
  const std::string szImage = ImageAround(a_pu8Data, a_sizetData);
  CheckSection(reinterpret_cast<const uint8_t*>(szImage.data()), szImage.size());
  if (a_sizetData < 3) return 0;

  const bool bMarker = (a_pu8Data[0] & 1) == 0;
  const size_t sizetContent = (a_pu8Data[1] | (a_pu8Data[2] << 8)) % 4096;
  const uint8_t* pbSlots = a_pu8Data + 3;
  size_t sizetSlots = a_sizetData - 3;
  if (sizetSlots > 63 * 56) sizetSlots = 63 * 56;

  // The input fills slot 62 first, then 61, ... (so that short inputs give names).
  uint8_t abDirectory[OS_RESOURCE_DIRECTORY_SIZE] = {};
  for (size_t sizet = 0; sizet < sizetSlots; sizet += 56) {
    std::memcpy(abDirectory + (62 - sizet / 56) * 56, pbSlots + sizet, std::min<size_t>(56, sizetSlots - sizet));
  }
  if (bMarker) {
    std::memset(abDirectory + 63 * 56, 0, 56);
    std::memcpy(abDirectory + 63 * 56, OS_RESOURCE_MARKER, sizeof(OS_RESOURCE_MARKER) - 1);
  }
  std::string szFile(sizetContent, '\0');
  for (size_t i = 0; i < sizetContent; ++i) szFile[i] = static_cast<char>(i * 7 + 1);
  szFile.append(reinterpret_cast<const char*>(abDirectory), sizeof(abDirectory));

  OsResourceDirectory dir;
  const char* szReason = nullptr;
  const EOSSTS eossts = OsResourceDirectoryParse(abDirectory, sizeof(abDirectory), szFile.size(), &dir, &szReason);
  Check(eossts == OS_STS_SUCCESS || eossts == OS_STS_BADARG);
  if (eossts == OS_STS_SUCCESS) {
    Check(dir.u32Count <= OS_RESOURCE_MAX && dir.u64Base <= dir.u64Directory && dir.u64Directory <= szFile.size());
    for (uint32_t u32 = 0; u32 < dir.u32Count; ++u32) {
      const OsResourceEntry& entry = dir.aosresourceentry[u32];
      Check(entry.szResource[0] != '\0' && std::memchr(entry.szResource, 0, sizeof(entry.szResource)));
      Check(entry.u64Length <= dir.u64Directory && entry.u64Offset <= dir.u64Directory - entry.u64Length);
      // Back to back up to the directory: the file's own content is never a block.
      const uint64_t u64Next = u32 + 1 < dir.u32Count ? dir.aosresourceentry[u32 + 1].u64Offset : dir.u64Directory;
      Check(entry.u64Offset + entry.u64Length == u64Next);
    }
    Check(dir.u32Count == 0 || dir.u64Base == dir.aosresourceentry[0].u64Offset);
    if (dir.bPresent) {
      uint8_t abRebuilt[OS_RESOURCE_DIRECTORY_SIZE];
      OsResourceDirectoryBuild(&dir, abRebuilt);
      OsResourceDirectory dirRebuilt;
      Check(OsResourceDirectoryParse(abRebuilt, sizeof(abRebuilt), szFile.size(), &dirRebuilt, nullptr) ==
            OS_STS_SUCCESS);
      Check(SameEntries(dir, dirRebuilt));
    }
  } else {
    Check(szReason && *szReason);
  }

  // Update adds "FZ" (or removes the first resource): refused without a change, or every block kept.
  WriteAll(s_szPath, szFile);
  const bool bRemove = (a_pu8Data[0] & 2) != 0 && eossts == OS_STS_SUCCESS && dir.u32Count > 0;
  char szTarget[OS_RESOURCE_NAME_SIZE] = "FZ";
  if (bRemove) std::memcpy(szTarget, dir.aosresourceentry[0].szResource, sizeof(szTarget));
  COsResource osresource;
  const EOSSTS eosstsUpdate = osresource.Update(s_szPath.c_str(), szTarget, OS_RESOURCE_TYPE_RCDATA, bRemove ? 0 : 2,
                                                bRemove ? nullptr : "fz", OS_RESOURCE_STORE_APPENDED);
  const std::string szAfter = ReadAll(s_szPath);
  if (eossts != OS_STS_SUCCESS) {
    Check(eosstsUpdate == OS_STS_FAILURE && szAfter == szFile);
  } else if (eosstsUpdate != OS_STS_SUCCESS) {
    // Only a full directory refuses a new name.
    Check(!bRemove && dir.u32Count == OS_RESOURCE_MAX && OsResourceDirectoryFind(&dir, "FZ") < 0 && szAfter == szFile);
  } else {
    // The same resources in the same order, less the removed one or with the
    // target's new bytes (a new name last), every other block unchanged.
    OsResourceDirectory dirAfter;
    Check(OsResourceDirectoryRead(s_szPath.c_str(), &dirAfter, nullptr) == OS_STS_SUCCESS && dirAfter.bPresent);
    const int32_t lTarget = OsResourceDirectoryFind(&dir, szTarget);
    uint32_t u32After = 0;
    for (uint32_t u32 = 0; u32 < dir.u32Count; ++u32) {
      if (static_cast<int32_t>(u32) == lTarget && bRemove) continue;
      Check(u32After < dirAfter.u32Count);
      const OsResourceEntry& entry = dirAfter.aosresourceentry[u32After++];
      Check(std::strcmp(entry.szResource, dir.aosresourceentry[u32].szResource) == 0);
      Check(Block(szAfter, entry) ==
            (static_cast<int32_t>(u32) == lTarget ? "fz" : Block(szFile, dir.aosresourceentry[u32])));
    }
    if (lTarget < 0) {
      Check(u32After < dirAfter.u32Count && std::strcmp(dirAfter.aosresourceentry[u32After].szResource, "FZ") == 0 &&
            Block(szAfter, dirAfter.aosresourceentry[u32After]) == "fz");
      ++u32After;
    }
    Check(u32After == dirAfter.u32Count);
    Check(szAfter.compare(0, static_cast<size_t>(dir.u64Base), szFile, 0, static_cast<size_t>(dir.u64Base)) == 0);
  }
  return 0;
}
