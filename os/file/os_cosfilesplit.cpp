// Split files: a file compressed piece by piece onto an open file, and one
// split stream expanded into a file.
//
// Memory is bounded by the piece size whatever the file: CompressFile holds
// one piece and two stream buffers, DecompressFile one stream buffer and two
// piece buffers, all from the memory manager and no larger than the file
// needs. DecompressFile writes a temporary file beside the destination and
// renames it over the destination only when the stream was whole and good,
// written through to the disk first when it replaces a file.
#include "file/os_cosfile.h"
#include "file/os_cosfilesplitplatform.h"

#include "log/os_coslog.h"
#include "mem/os_cosmem.h"
#include "platform/osplatform.h"
#include "string/os_cosstring.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Module name that every log line and memory call in this file carries.
constexpr const char* kModule = "os_cosfile";
// Eight-byte tag that opens every split stream; ReadHeader rejects a stream whose first kTagLength
// bytes differ from it.
constexpr char kTag[] = "ZORSPL01";
constexpr size_t kTagLength = 8;
// Width in bytes of each piece-length field this file writes; ReadHeader accepts widths from 1 up
// to this value.
constexpr uint32_t kLengthField = 4;
// Files above this size are coded with the run-length code even when text.
constexpr uint64_t kRotationSortLimit = 134217728;

// A block from the memory manager, given back when it goes.
class Buffer {
public:
  Buffer() = default;
  // Gives the block back only when Allocate got one and the memory manager is still there, so an
  // empty Buffer frees nothing.
  ~Buffer() {
    COsMem* posmem = OsServicesMem();
    if (m_pu8 && posmem) posmem->OsMemFree(m_pu8, kModule, __LINE__, OS_LOG_MEM_NORMAL, true);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // On failure Get() is null, Size() is 0 and the name is logged, so callers only need to return
  // the failure status.
  bool Allocate(size_t a_sizetBytes, const char* a_szName) {
    COsMem* posmem = OsServicesMem();
    m_pu8 = posmem ? static_cast<uint8_t*>(posmem->OsMemAlloc(a_sizetBytes, kModule, __LINE__, OS_LOG_MEM_NORMAL, true))
                   : nullptr;
    m_sizet = m_pu8 ? a_sizetBytes : 0;
    if (!m_pu8) OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "OsMemAlloc failed...<%s>", a_szName);
    return m_pu8 != nullptr;
  }
  uint8_t* Get() const { return m_pu8; }
  size_t Size() const { return m_sizet; }

private:
  uint8_t* m_pu8 = nullptr;
  size_t m_sizet = 0;
};

// Stores little-endian, low byte first: 0x01020304 becomes 04 03 02 01.
void Put32(uint8_t* a_pu8, uint32_t a_u32) {
  for (int i = 0; i < 4; i++) a_pu8[i] = uint8_t(a_u32 >> (8 * i));
}

// The low 32 bits go first, so all 8 bytes stay little-endian.
void Put64(uint8_t* a_pu8, uint64_t a_u64) {
  Put32(a_pu8, uint32_t(a_u64));
  Put32(a_pu8 + 4, uint32_t(a_u64 >> 32));
}

// Reads a_sizetBytes (1 to 8) little-endian, walking from the highest byte down and shifting:
// bytes 04 03 02 01 with a size of 4 give 0x01020304.
uint64_t Get(const uint8_t* a_pu8, size_t a_sizetBytes) {
  uint64_t u64 = 0;
  for (size_t i = a_sizetBytes; i-- > 0;) u64 = u64 << 8 | a_pu8[i];
  return u64;
}

// Logs at the caller's line and returns the given status. A success is turned into OS_STS_FAILURE,
// so a step that returned success but whose result is rejected still fails; a piece that
// decompressed to nothing is one such case.
EOSSTS Failed(int32_t a_lLine, const char* a_szWhat, const char* a_szName, EOSSTS a_eossts = OS_STS_FAILURE) {
  OsLogPrintf(OsServicesLog(), kModule, a_lLine, OS_LOG_ERROR, "%s...<%s>", a_szWhat, a_szName);
  return a_eossts == OS_STS_SUCCESS ? OS_STS_FAILURE : a_eossts;
}

// The split stream's 28-byte header.
void MakeHeader(uint8_t* a_pu8, uint64_t a_u64Size, uint32_t a_u32Piece) {
  // Layout: tag at 0, header length OS_SPLIT_HEADER at 8, length-field width at 12, file size at
  // 16 (64 bits), piece size at 24.
  std::memcpy(a_pu8, kTag, kTagLength);
  Put32(a_pu8 + 8, OS_SPLIT_HEADER);
  Put32(a_pu8 + 12, kLengthField);
  Put64(a_pu8 + 16, a_u64Size);
  Put32(a_pu8 + 24, a_u32Piece);
}

// Writes the header, then for each piece a kLengthField-byte length and the compressed stream. The
// header travels with the first length, so the stream reads header, length, stream, length, stream
// and so on. A 0- or 1-byte file is stored uncompressed, with piece size 0 and a length field
// holding the file size. Every byte written is added to *a_pu64Written. A non-zero progress answer
// ends the job and is returned as the status.
EOSSTS CompressPieces(COsFile* a_posfileOutput, uint64_t* a_pu64Written, COsFile& a_osfileSource,
                      const char* a_szSource, uint64_t a_u64Size, EOSCOMPRESSION a_eoscompression,
                      OsFileProgressCallback a_pfnCallback, OsFileProgress* a_posfileprogress) {
  // Holds the header plus one length field; later pieces send only the last kLengthField bytes of
  // it.
  uint8_t au8Header[OS_SPLIT_HEADER + kLengthField];
  if (a_u64Size < 2) {
    MakeHeader(au8Header, a_u64Size, 0);
    Put32(au8Header + OS_SPLIT_HEADER, uint32_t(a_u64Size));
    uint8_t u8Byte = 0;
    if (a_u64Size == 1 && OsFileReadExactly(&a_osfileSource, &u8Byte, 1) != OS_STS_SUCCESS) {
      return Failed(__LINE__, "Read failed", a_szSource);
    }
    EOSSTS eossts = OsFileWriteExactly(a_posfileOutput, au8Header, sizeof(au8Header), a_pu64Written);
    if (eossts == OS_STS_SUCCESS && a_u64Size == 1)
      eossts = OsFileWriteExactly(a_posfileOutput, &u8Byte, 1, a_pu64Written);
    if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Write failed", a_szSource, eossts);
    // A report answer of 0 is success; a cancel value is returned as the status.
    return EOSSTS(OsFileProgressReport(a_pfnCallback, a_posfileprogress, a_szSource, a_u64Size, a_u64Size, a_u64Size));
  }

  // Buffers never exceed the file: a 10-byte file gets 10-byte buffers, not OS_SPLIT_PIECE ones.
  const size_t sizetPiece = size_t(std::min<uint64_t>(a_u64Size, OS_SPLIT_PIECE));
  Buffer bufferIn, bufferOut, bufferScratch;
  // The output buffer is sized by OsCompressBound, so a piece that grows under compression still
  // fits.
  if (!bufferIn.Allocate(sizetPiece, a_szSource) || !bufferOut.Allocate(OsCompressBound(sizetPiece), a_szSource) ||
      !bufferScratch.Allocate(sizetPiece, a_szSource)) {
    return OS_STS_FAILURE;
  }
  int32_t lCancel = OsFileProgressReport(a_pfnCallback, a_posfileprogress, a_szSource, a_u64Size, 0, 0);
  if (lCancel != 0) return EOSSTS(lCancel);
  OsCompressWork work{};
  EOSSTS eossts = OS_STS_SUCCESS;
  for (uint64_t u64Done = 0; eossts == OS_STS_SUCCESS && u64Done < a_u64Size;) {
    // Only the last piece is short: with a piece size P and a file of 2.5P, the pieces are P, P
    // and 0.5P.
    const size_t sizetThis = size_t(std::min<uint64_t>(a_u64Size - u64Done, OS_SPLIT_PIECE));
    // Progress is counted before the piece is read, so u64DoneBytes runs one piece ahead until the
    // read finishes.
    lCancel = OsFileProgressReport(a_pfnCallback, a_posfileprogress, a_szSource, a_u64Size, sizetThis, sizetThis);
    if (lCancel != 0) {
      eossts = EOSSTS(lCancel);
      break;
    }
    // A source that ends early (it shrank since it was opened) fails here.
    eossts = OsFileReadExactly(&a_osfileSource, bufferIn.Get(), sizetThis);
    if (eossts != OS_STS_SUCCESS) {
      eossts = Failed(__LINE__, "Read failed", a_szSource, eossts);
      break;
    }
    size_t sizetStream = 0;
    eossts = Compress(bufferOut.Get(), bufferOut.Size(), &sizetStream, bufferIn.Get(), sizetThis, a_eoscompression,
                      bufferScratch.Get(), bufferScratch.Size(), &work);
    if (eossts != OS_STS_SUCCESS) {
      eossts = Failed(__LINE__, "Compress failed", a_szSource, eossts);
      break;
    }
    // The header fields are the same for every piece; only the length field changes.
    MakeHeader(au8Header, a_u64Size, OS_SPLIT_PIECE);
    Put32(au8Header + OS_SPLIT_HEADER, uint32_t(sizetStream));
    const size_t sizetSkip = u64Done == 0 ? 0 : OS_SPLIT_HEADER;  // the header goes before the first piece
    eossts = OsFileWriteExactly(a_posfileOutput, au8Header + sizetSkip, sizeof(au8Header) - sizetSkip, a_pu64Written);
    if (eossts == OS_STS_SUCCESS)
      eossts = OsFileWriteExactly(a_posfileOutput, bufferOut.Get(), sizetStream, a_pu64Written);
    if (eossts != OS_STS_SUCCESS) eossts = Failed(__LINE__, "Write failed", a_szSource, eossts);
    // Advancing after a failed write does no harm, because the loop test on eossts ends the loop.
    u64Done += sizetThis;
  }
  // Reached on cancel and on every failure inside the loop, so the compressor's work state is
  // released once it exists.
  OsCompressWorkFree(&work);
  return eossts;
}

// The split header as read, checked before anything is allocated.
struct SplitHeader {
  // File size from offset 16; 0 when the header is shorter than 24 bytes.
  uint64_t u64Size;
  // Width of each piece-length field, 1 to kLengthField.
  uint32_t u32LengthField;
  // Piece size from offset 24; 0 is allowed only for files under 2 bytes.
  uint32_t u32Piece;
};

// Reads the fixed 16 bytes, then the rest of the part this code knows, and skips any longer tail.
// It takes every byte consumed off a_u64Left, so later reads cannot pass the caller's bound.
// Fields the header is too short to carry read as 0.
EOSSTS ReadHeader(COsFile* a_posfileInput, uint64_t& a_u64Left, SplitHeader& a_header) {
  uint8_t au8[OS_SPLIT_HEADER] = {};
  if (a_u64Left < 16 || OsFileReadExactly(a_posfileInput, au8, 16) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Read failed...");
    return OS_STS_FAILURE;
  }
  if (std::memcmp(au8, kTag, kTagLength) != 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Not a split file...");
    return OS_STS_FAILURE;
  }
  // The header's own length, which may be larger than OS_SPLIT_HEADER.
  const uint64_t u64Header = Get(au8 + 8, 4);
  const size_t sizetKnown = size_t(std::min<uint64_t>(u64Header, OS_SPLIT_HEADER));
  // A length beyond the bytes that remain is rejected before any seek.
  if (u64Header > a_u64Left) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Corrupt split header: size %llu...",
                static_cast<unsigned long long>(u64Header));
    return OS_STS_FAILURE;
  }
  // The first 16 bytes are read; the rest of the known part follows, and a
  // longer header is skipped.
  if (sizetKnown > 16 && OsFileReadExactly(a_posfileInput, au8 + 16, sizetKnown - 16) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Read failed...");
    return OS_STS_FAILURE;
  }
  // Skips what lies past the known part: a 40-byte header with a 28-byte known part skips 12
  // bytes.
  if (u64Header > std::max<uint64_t>(sizetKnown, 16) &&
      a_posfileInput->SetFilePointer64(OS_FILE_POINTER_CURRENT,
                                       int64_t(u64Header - std::max<uint64_t>(sizetKnown, 16))) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "SetFilePointer64 failed...");
    return OS_STS_FAILURE;
  }
  // At least 16 bytes were read, even when the header claims fewer.
  a_u64Left -= std::max<uint64_t>(u64Header, 16);
  a_header.u32LengthField = uint32_t(Get(au8 + 12, 4));
  a_header.u64Size = sizetKnown >= 24 ? Get(au8 + 16, 8) : 0;
  a_header.u32Piece = sizetKnown >= 28 ? uint32_t(Get(au8 + 24, 4)) : 0;
  const bool bSmall = a_header.u64Size < 2;
  // A zero width would read no lengths, and a width above kLengthField would overrun au8Length in
  // ExpandPieces. A piece size above OS_SPLIT_PIECE would ask for larger buffers than any writer
  // here makes.
  if (a_header.u32Piece > OS_SPLIT_PIECE || (!bSmall && a_header.u32Piece == 0) || a_header.u32LengthField == 0 ||
      a_header.u32LengthField > kLengthField) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR,
                "Corrupt split header: piece size %u, length field %u...", a_header.u32Piece, a_header.u32LengthField);
    return OS_STS_FAILURE;
  }
  return OS_STS_SUCCESS;
}

// Reads each length and stream, decompresses into at most the room left in the file, and writes to
// a_osfileOut until u64Size bytes are out. a_u64Left bounds every read. Small files take a raw
// path that mirrors CompressPieces.
EOSSTS ExpandPieces(COsFile* a_posfileInput, uint64_t a_u64Left, const SplitHeader& a_header, COsFile& a_osfileOut,
                    const char* a_szDestination, OsFileProgressCallback a_pfnCallback,
                    OsFileProgress* a_posfileprogress) {
  uint8_t au8Length[kLengthField] = {};
  if (a_header.u64Size < 2) {
    uint8_t u8Byte = 0;
    // The length field's value is read but not used here; the header's size decides whether one
    // byte follows.
    if (a_header.u32LengthField + a_header.u64Size > a_u64Left ||
        OsFileReadExactly(a_posfileInput, au8Length, a_header.u32LengthField) != OS_STS_SUCCESS ||
        (a_header.u64Size == 1 && OsFileReadExactly(a_posfileInput, &u8Byte, 1) != OS_STS_SUCCESS)) {
      return Failed(__LINE__, "Error reading chunk", a_szDestination);
    }
    if (a_header.u64Size == 1) {
      const EOSSTS eossts = OsFileWriteExactly(&a_osfileOut, &u8Byte, 1, nullptr);
      if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Write failed", a_szDestination, eossts);
    }
    return EOSSTS(OsFileProgressReport(a_pfnCallback, a_posfileprogress, a_szDestination, a_header.u64Size,
                                       a_header.u64Size, a_header.u64Size));
  }

  // For a 100-byte file with any larger piece size, all three buffers are 100 bytes.
  const size_t sizetPiece = size_t(std::min<uint64_t>(a_header.u32Piece, a_header.u64Size));
  Buffer bufferIn, bufferOut, bufferScratch;
  if (!bufferIn.Allocate(OsCompressBound(sizetPiece), a_szDestination) ||
      !bufferOut.Allocate(sizetPiece, a_szDestination) || !bufferScratch.Allocate(sizetPiece, a_szDestination)) {
    return OS_STS_FAILURE;
  }
  uint64_t u64Written = 0;
  uint64_t u64Reported = 0;
  while (u64Written < a_header.u64Size) {
    // Each report adds the bytes written since the last one: 0 on the first pass, then the
    // previous piece.
    const int32_t lCancel = OsFileProgressReport(a_pfnCallback, a_posfileprogress, a_szDestination, a_header.u64Size,
                                                 u64Written, u64Written - u64Reported);
    if (lCancel != 0) return EOSSTS(lCancel);
    u64Reported = u64Written;
    // Every piece length is checked against the piece buffer and the bytes
    // the stream may still take.
    if (a_header.u32LengthField > a_u64Left ||
        OsFileReadExactly(a_posfileInput, au8Length, a_header.u32LengthField) != OS_STS_SUCCESS) {
      return Failed(__LINE__, "Error reading chunk", a_szDestination);
    }
    a_u64Left -= a_header.u32LengthField;
    // A 2-byte field holding 10 00 gives a 16-byte stream.
    const uint64_t u64Stream = Get(au8Length, a_header.u32LengthField);
    // A length of zero, more than bufferIn holds, or more than the bound allows all mean a damaged
    // stream.
    if (u64Stream == 0 || u64Stream > bufferIn.Size() || u64Stream > a_u64Left ||
        OsFileReadExactly(a_posfileInput, bufferIn.Get(), size_t(u64Stream)) != OS_STS_SUCCESS) {
      return Failed(__LINE__, "Error reading chunk", a_szDestination);
    }
    a_u64Left -= u64Stream;
    // A piece may not expand beyond the piece size nor beyond the file.
    const size_t sizetRoom = size_t(std::min<uint64_t>(sizetPiece, a_header.u64Size - u64Written));
    size_t sizetProduced = 0;
    EOSSTS eossts = Decompress(bufferOut.Get(), sizetRoom, &sizetProduced, bufferIn.Get(), size_t(u64Stream),
                               bufferScratch.Get(), sizetRoom);
    // A piece that produced nothing would leave u64Written unchanged, and the loop would never
    // end.
    if (eossts != OS_STS_SUCCESS || sizetProduced == 0) {
      return Failed(__LINE__, "Decompress failed", a_szDestination, eossts);
    }
    // OsFileWriteExactly adds the written bytes to u64Written, which drives the loop.
    eossts = OsFileWriteExactly(&a_osfileOut, bufferOut.Get(), sizetProduced, &u64Written);
    if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Write failed", a_szDestination, eossts);
  }
  // Reports the last piece, which the loop has not yet counted.
  return EOSSTS(OsFileProgressReport(a_pfnCallback, a_posfileprogress, a_szDestination, a_header.u64Size, u64Written,
                                     u64Written - u64Reported));
}

}  // namespace

// Without a record nothing is filled in and 0 is returned, even when a callback is given. The file
// and piece sizes are replaced on each call, while done bytes accumulate, so one record can follow
// a whole job.
int32_t OsFileProgressReport(OsFileProgressCallback a_pfnCallback, OsFileProgress* a_posfileprogress,
                             const char* a_szFile, uint64_t a_u64FileBytes, uint64_t a_u64PieceBytes,
                             uint64_t a_u64DoneBytes) {
  if (!a_posfileprogress) return 0;
  SStrCpy(a_posfileprogress->szFile, sizeof(a_posfileprogress->szFile), a_szFile);
  a_posfileprogress->u64FileBytes = a_u64FileBytes;
  a_posfileprogress->u64PieceBytes = a_u64PieceBytes;
  a_posfileprogress->u64DoneBytes += a_u64DoneBytes;
  const int32_t lResult = a_pfnCallback ? a_pfnCallback(a_posfileprogress) : 0;
  if (lResult != 0) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_DEBUG, "Cancel requested...<%s>", a_szFile);
  }
  return lResult;
}

// A short read fails even when the file object reports success, as at the end of a file.
EOSSTS OsFileReadExactly(COsFile* a_posfile, void* a_pv, size_t a_sizetBytes) {
  size_t sizetRead = 0;
  const EOSSTS eossts = a_posfile->Read(a_pv, a_sizetBytes, &sizetRead);
  if (eossts != OS_STS_SUCCESS) return eossts;
  return sizetRead == a_sizetBytes ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

// The count grows only after the full write, so a failed write leaves it unchanged.
EOSSTS OsFileWriteExactly(COsFile* a_posfile, const void* a_pv, size_t a_sizetBytes, uint64_t* a_pu64Count) {
  size_t sizetWritten = 0;
  const EOSSTS eossts = a_posfile->Write(a_pv, a_sizetBytes, &sizetWritten);
  if (eossts != OS_STS_SUCCESS) return eossts;
  if (sizetWritten != a_sizetBytes) return OS_STS_FAILURE;
  if (a_pu64Count) *a_pu64Count += a_sizetBytes;
  return OS_STS_SUCCESS;
}

// Cuts the copied path just after its folder part: "a\b\c.txt" gives "a\b\", "c:\x" gives "c:\",
// and a bare "x" gives ".".
std::string OsFileFolderOf(const char* a_szPath) {
  char sz[OS_PATH_MAX];
  OsFilePathCopy(sz, sizeof(sz), a_szPath);
  char* pszName = nullptr;
  OsFilePathSplit(sz, nullptr, &pszName);
  if (pszName == sz) return ".";
  *pszName = '\0';
  return sz;
}

// An explicit choice is returned untouched. For OS_COMPRESSION_AUTO the path is lowercased (ASCII
// only) and its extension is taken from the last dot. Anything other than .ini, .log, .profile,
// .txt and .xml gets PACKBITS, and so does a .log whose path holds "trace_" or "dsp"; the rest get
// BWT up to kRotationSortLimit. "Run.LOG" of 1 MB gives BWT; the same file at 200 MB gives
// PACKBITS.
EOSCOMPRESSION OsFileCompressionChoose(const char* a_szPath, uint64_t a_u64Size, EOSCOMPRESSION a_eoscompression) {
  if (a_eoscompression != OS_COMPRESSION_AUTO) return a_eoscompression;
  std::string szPath = a_szPath ? a_szPath : "";
  for (char& c : szPath) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  const size_t sizetDot = szPath.rfind('.');
  const std::string szExtension = sizetDot == std::string::npos ? "" : szPath.substr(sizetDot);
  if (szExtension != ".ini" && szExtension != ".log" && szExtension != ".profile" && szExtension != ".txt" &&
      szExtension != ".xml") {
    return OS_COMPRESSION_PACKBITS;
  }
  if (szExtension == ".log" &&
      (szPath.find("trace_") != std::string::npos || szPath.find("dsp") != std::string::npos)) {
    return OS_COMPRESSION_PACKBITS;
  }
  return a_u64Size <= kRotationSortLimit ? OS_COMPRESSION_BWT : OS_COMPRESSION_PACKBITS;
}

// The output count is zeroed first, so after a failure it shows only what was written. The size is
// taken once at open, and the source is read for exactly that many bytes.
EOSSTS CompressFile(COsFile* a_posfileOutput, uint64_t* a_pu64Written, const char* a_szSource,
                    EOSCOMPRESSION a_eoscompression, OsFileProgressCallback a_pfnCallback,
                    OsFileProgress* a_posfileprogress) {
  if (!a_posfileOutput || !a_pu64Written || !a_szSource) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Programmer goofed...");
    return OS_STS_BADARG;
  }
  *a_pu64Written = 0;
  COsFile osfileSource;
  EOSSTS eossts = osfileSource.Open(a_szSource, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_READ, OS_FILE_SHARE_READ);
  if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Open failed", a_szSource, eossts);
  uint64_t u64Size = 0;
  eossts = osfileSource.Size64(&u64Size);
  if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Size64 failed", a_szSource, eossts);
  const EOSCOMPRESSION eoscompression = OsFileCompressionChoose(a_szSource, u64Size, a_eoscompression);
  return CompressPieces(a_posfileOutput, a_pu64Written, osfileSource, a_szSource, u64Size, eoscompression,
                        a_pfnCallback, a_posfileprogress);
}

// Reads from the input's current position, never past a_u64Available or the end of the input. The
// destination is untouched unless the whole stream expands; on success *a_pu64Expanded is the
// header's size.
EOSSTS DecompressFile(const char* a_szDestination, uint64_t* a_pu64Expanded, COsFile* a_posfileInput,
                      uint64_t a_u64Available, OsFileProgressCallback a_pfnCallback,
                      OsFileProgress* a_posfileprogress) {
  if (!a_szDestination || !a_pu64Expanded || !a_posfileInput) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ASSERT, "Programmer goofed...");
    return OS_STS_BADARG;
  }
  *a_pu64Expanded = 0;
  uint64_t u64Position = 0, u64End = 0;
  if (a_posfileInput->GetFilePointer64(&u64Position) != OS_STS_SUCCESS ||
      a_posfileInput->Size64(&u64End) != OS_STS_SUCCESS) {
    OsLogPrintf(OsServicesLog(), kModule, __LINE__, OS_LOG_ERROR, "Read failed...");
    return OS_STS_FAILURE;
  }
  // Position 100, end 1000 and available 500 give a bound of 500; a position at or past the end
  // gives 0, which ReadHeader rejects.
  uint64_t u64Left = std::min(a_u64Available, u64End > u64Position ? u64End - u64Position : 0);
  SplitHeader header{};
  EOSSTS eossts = ReadHeader(a_posfileInput, u64Left, header);
  if (eossts != OS_STS_SUCCESS) return eossts;

  // The new file is made beside the destination, so that the rename stays on
  // one file system.
  char szTemp[OS_PATH_MAX];
  eossts = OsFileTempName(OsFileFolderOf(a_szDestination).c_str(), szTemp, "spl", sizeof(szTemp));
  if (eossts != OS_STS_SUCCESS) return Failed(__LINE__, "Open failed", a_szDestination, eossts);
  COsFile osfileOut;
  eossts = osfileOut.Open(szTemp, OS_FILE_OPEN_EXISTING, OS_FILE_ACCESS_WRITE, OS_FILE_SHARE_READ);
  if (eossts != OS_STS_SUCCESS) {
    // The temporary file is removed on this failure too.
    OsFileDelete(szTemp, OS_FILE_TYPE_FILE, false);
    return Failed(__LINE__, "Open failed", a_szDestination, eossts);
  }
  eossts = ExpandPieces(a_posfileInput, u64Left, header, osfileOut, a_szDestination, a_pfnCallback, a_posfileprogress);
  // A file that replaces another reaches the disk before the rename, so that
  // a crash leaves the old one or the new one whole. A new name has nothing
  // to lose, and a tree of many small files is not flushed file by file.
  if (eossts == OS_STS_SUCCESS && OsFileSplitPlatformOccupied(a_szDestination)) {
    eossts = osfileOut.Flush();
    // A failed flush keeps eossts a failure, so the rename is skipped and the temporary file is
    // removed.
    if (eossts != OS_STS_SUCCESS) Failed(__LINE__, "Write failed", a_szDestination, eossts);
  }
  // Closed on every path before the rename or the delete.
  osfileOut.Close();
  if (eossts == OS_STS_SUCCESS && !OsFileSplitPlatformReplace(szTemp, a_szDestination)) {
    eossts = Failed(__LINE__, "Rename failed", a_szDestination);
    OsPlatformLastErrorSet(0);
  }
  if (eossts != OS_STS_SUCCESS) {
    // Reached on cancel and on an expansion, flush or rename failure, so the destination keeps its
    // old content.
    OsFileDelete(szTemp, OS_FILE_TYPE_FILE, false);
    return eossts;
  }
  *a_pu64Expanded = header.u64Size;
  return OS_STS_SUCCESS;
}
