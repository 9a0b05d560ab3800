// The resource section of a program or library image, checked from its bytes
// before the system is given the file: the system's own calls trust the
// section's tree and fault on one whose counts or offsets run past its end or
// that loops. Portable: no system call, so both backends test and fuzz it.
//
// The image's layout (integers little-endian): "MZ" at 0 and at 0x3C the
// offset of "PE\0\0"; the file header behind it (the section count at +6, the
// optional header's size at +20) and the optional header at +24, whose magic
// is 0x10B (32-bit) or 0x20B (64-bit), the number of data directories at 92 /
// 108 and the directories from 96 / 112, 8 bytes each (address, size); the
// third is the resource directory. The section table follows the optional
// header, 40 bytes a section: virtual address at +12, raw size at +16, raw
// offset at +20.
//
// The resource tree has three levels (type, name, language). A directory is
// 16 bytes, its named and numbered entry counts at +12 and +14, its entries
// of 8 bytes behind it: a name (high bit: offset of a counted UTF-16 text)
// and a target (high bit: offset of a directory below; otherwise of a data
// entry: address, size, code page, reserved). Offsets are from the start of
// the resource directory; a data entry's address is a virtual address.
#include "resource/os_cosresourceimpl.h"

namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kLevels = 3;  // type, name, language
constexpr size_t kDirectorySize = 16;
constexpr size_t kEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kMaxSections = 96;  // the most the system's loader takes

uint16_t U16(const uint8_t* a_pb) { return static_cast<uint16_t>(a_pb[0] | (a_pb[1] << 8)); }
uint32_t U32(const uint8_t* a_pb) {
  return static_cast<uint32_t>(a_pb[0]) | (static_cast<uint32_t>(a_pb[1]) << 8) |
         (static_cast<uint32_t>(a_pb[2]) << 16) | (static_cast<uint32_t>(a_pb[3]) << 24);
}

// True when [a_u64Offset, a_u64Offset + a_u64Length) lies inside a_u64Size bytes.
bool Inside(uint64_t a_u64Offset, uint64_t a_u64Length, uint64_t a_u64Size) {
  return a_u64Offset <= a_u64Size && a_u64Length <= a_u64Size - a_u64Offset;
}

struct Section {
  uint32_t u32Address;  // virtual address
  uint32_t u32Extent;   // bytes from there that are in the file
  uint32_t u32Raw;      // file offset of those bytes
};

// The image's sections and its resource directory (address and size).
struct Image {
  Section asection[kMaxSections];
  uint32_t u32Sections = 0;
  uint32_t u32ResourceAddress = 0;
  uint32_t u32ResourceSize = 0;
};

// The section whose file bytes hold [a_u32Address, + a_u32Length), or null.
const Section* SectionOf(const Image& a_image, uint32_t a_u32Address, uint32_t a_u32Length) {
  for (uint32_t u32 = 0; u32 < a_image.u32Sections; ++u32) {
    const Section& section = a_image.asection[u32];
    if (a_u32Address >= section.u32Address &&
        Inside(a_u32Address - section.u32Address, a_u32Length, section.u32Extent)) {
      return &section;
    }
  }
  return nullptr;
}

// Reads the headers: null when the bytes are an image, else why they are not.
const char* ReadImage(const uint8_t* a_pb, size_t a_sizet, Image& a_image) {
  if (a_sizet < 0x40 || a_pb[0] != 'M' || a_pb[1] != 'Z') return "no program or library header";
  const uint32_t u32Pe = U32(a_pb + 0x3C);
  if (!Inside(u32Pe, 24, a_sizet) || U32(a_pb + u32Pe) != 0x00004550u) return "no program or library header";
  const uint32_t u32Sections = U16(a_pb + u32Pe + 6);
  if (u32Sections > kMaxSections) return "more sections than a program or library has";
  const uint32_t u32OptionalSize = U16(a_pb + u32Pe + 20);
  const uint64_t u64Optional = uint64_t(u32Pe) + 24;
  if (!Inside(u64Optional, u32OptionalSize, a_sizet) || u32OptionalSize < 2) return "no optional header";
  const uint8_t* pbOptional = a_pb + u64Optional;
  const uint16_t u16Magic = U16(pbOptional);
  if (u16Magic != 0x10B && u16Magic != 0x20B) return "an optional header of unknown kind";
  const uint32_t u32CountAt = u16Magic == 0x10B ? 92 : 108;
  const uint32_t u32DirectoriesAt = u32CountAt + 4;
  if (u32OptionalSize < u32DirectoriesAt) return "an optional header too short";
  const uint32_t u32Directories = U32(pbOptional + u32CountAt);
  const uint64_t u64ResourceEntry = u32DirectoriesAt + uint64_t(kResourceDirectoryIndex) * 8;
  if (u32Directories > kResourceDirectoryIndex && u64ResourceEntry + 8 <= u32OptionalSize) {
    a_image.u32ResourceAddress = U32(pbOptional + u64ResourceEntry);
    a_image.u32ResourceSize = U32(pbOptional + u64ResourceEntry + 4);
  }
  const uint64_t u64Table = u64Optional + u32OptionalSize;
  if (!Inside(u64Table, uint64_t(u32Sections) * kSectionHeaderSize, a_sizet)) return "a section table past the end";
  for (uint32_t u32 = 0; u32 < u32Sections; ++u32) {
    const uint8_t* pbSection = a_pb + u64Table + uint64_t(u32) * kSectionHeaderSize;
    const uint32_t u32RawSize = U32(pbSection + 16);
    const uint32_t u32Raw = U32(pbSection + 20);
    // The bytes of the section the file holds: its raw size cut at the end of
    // the file. (Not its virtual size: the system's own rewrite leaves that
    // at the tree's size, with the data behind it in the raw bytes.)
    uint64_t u64Extent = u32RawSize;
    if (u32Raw >= a_sizet) u64Extent = 0;
    if (u64Extent > a_sizet - u32Raw) u64Extent = a_sizet - u32Raw;
    a_image.asection[a_image.u32Sections++] = {U32(pbSection + 12), static_cast<uint32_t>(u64Extent), u32Raw};
  }
  return nullptr;
}

// Walks the tree of a resource section of a_sizetSection bytes.
class TreeCheck {
public:
  TreeCheck(const uint8_t* a_pbSection, size_t a_sizetSection, const Image& a_image)
      : m_pb(a_pbSection), m_sizet(a_sizetSection), m_image(a_image) {}

  // Null when the directory at a_u32Offset (level 1 to 3) and all below it
  // are sound. The levels bound the depth; a directory that is one of its own
  // ancestors is a loop; and since a tree without shared directories reaches
  // each entry once, reaching more entries than the section can hold means
  // directories shared over and over, refused before the walk grows.
  const char* Directory(uint32_t a_u32Offset, uint32_t a_u32Level) {
    if (!Inside(a_u32Offset, kDirectorySize, m_sizet)) return "a directory past the end of the section";
    for (uint32_t u32 = 1; u32 < a_u32Level; ++u32) {
      if (m_au32Path[u32] == a_u32Offset) return "a directory below itself (a loop)";
    }
    m_au32Path[a_u32Level] = a_u32Offset;
    const uint64_t u64Entries = uint64_t(U16(m_pb + a_u32Offset + 12)) + U16(m_pb + a_u32Offset + 14);
    if (!Inside(uint64_t(a_u32Offset) + kDirectorySize, u64Entries * kEntrySize, m_sizet)) {
      return "more directory entries than the section holds";
    }
    m_u64Reached += u64Entries;
    if (m_u64Reached > m_sizet / kEntrySize) return "directories shared more often than the section holds entries";
    const uint8_t* pbEntry = m_pb + a_u32Offset + kDirectorySize;
    for (uint64_t u64 = 0; u64 < u64Entries; ++u64, pbEntry += kEntrySize) {
      const uint32_t u32Name = U32(pbEntry);
      const uint32_t u32Target = U32(pbEntry + 4);
      if (u32Name & kHighBit) {
        const uint32_t u32Text = u32Name & ~kHighBit;
        if (!Inside(u32Text, 2, m_sizet) ||
            !Inside(uint64_t(u32Text) + 2, uint64_t(U16(m_pb + u32Text)) * 2, m_sizet)) {
          return "a name past the end of the section";
        }
      }
      const bool bDirectory = (u32Target & kHighBit) != 0;
      if (bDirectory != (a_u32Level < kLevels)) {
        return bDirectory ? "a tree deeper than type, name and language" : "data above the language level";
      }
      const char* szFault = bDirectory ? Directory(u32Target & ~kHighBit, a_u32Level + 1) : DataEntry(u32Target);
      if (szFault) return szFault;
    }
    return nullptr;
  }

private:
  const char* DataEntry(uint32_t a_u32Offset) const {
    if (!Inside(a_u32Offset, kDataEntrySize, m_sizet)) return "a data entry past the end of the section";
    const uint32_t u32Address = U32(m_pb + a_u32Offset);
    const uint32_t u32Size = U32(m_pb + a_u32Offset + 4);
    if (!SectionOf(m_image, u32Address, u32Size)) return "resource data outside the file's sections";
    return nullptr;
  }

  const uint8_t* m_pb;
  size_t m_sizet;
  const Image& m_image;
  uint32_t m_au32Path[kLevels + 1] = {};  // the directories above, by level
  uint64_t m_u64Reached = 0;              // entries reached so far
};

}  // namespace

EOSSTS OsResourceSectionCheck(const uint8_t* a_pbImage, size_t a_sizetImage, const char** a_pszReason) {
  const char* szLocal = "";
  const char** pszReason = a_pszReason ? a_pszReason : &szLocal;
  *pszReason = "";
  Image image;
  if (!a_pbImage) a_sizetImage = 0;
  if (const char* szNot = ReadImage(a_pbImage, a_sizetImage, image)) {
    *pszReason = szNot;
    return OS_STS_NOTFOUND;
  }
  if (image.u32ResourceAddress == 0 && image.u32ResourceSize == 0) return OS_STS_SUCCESS;  // no resources
  const Section* psection = SectionOf(image, image.u32ResourceAddress, kDirectorySize);
  if (!psection) {
    *pszReason = "the resource directory lies outside the file's sections";
    return OS_STS_BADARG;
  }
  // The tree may use the section's bytes from the resource directory on.
  const uint32_t u32Into = image.u32ResourceAddress - psection->u32Address;
  TreeCheck treecheck(a_pbImage + psection->u32Raw + u32Into, psection->u32Extent - u32Into, image);
  if (const char* szFault = treecheck.Directory(0, 1)) {
    *pszReason = szFault;
    return OS_STS_BADARG;
  }
  return OS_STS_SUCCESS;
}

EOSSTS OsResourceSectionCheckFile(const char* a_szFilename, const char** a_pszReason) {
  const char* szLocal = "";
  const char** pszReason = a_pszReason ? a_pszReason : &szLocal;
  void* pvImage = nullptr;
  uint32_t u32Size = 0;
  EOSSTS eossts = OsResourceFileLoad(a_szFilename, &pvImage, &u32Size, pszReason);
  if (eossts == OS_STS_BADARG) return OS_STS_NOTFOUND;  // 4 GiB or more: no image
  if (eossts != OS_STS_SUCCESS) return eossts;
  eossts = OsResourceSectionCheck(static_cast<const uint8_t*>(pvImage), u32Size, pszReason);
  OsResourceDataFree(pvImage);
  return eossts;
}
