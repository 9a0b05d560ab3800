// The link text of a page-file mapping shared between processes: the small
// file a creator writes beside nothing else, naming its process and its
// mapping, which another process reads to reach the same memory. Internal to
// the memory module; the parser is pure, so it can be fuzzed.
//
// The text, terminating zero included, is at most 256 bytes:
//
//   <osmem>\n\t<pid>%08X</pid>\t<maphandle>%08X</maphandle>\n<maxsize>%d</maxsize></osmem>\n
//
// The file lies in a folder every user can write, so whoever wanted may have
// written it: the parser takes nothing on trust. Each value must be there,
// complete (its closing tag follows the digits), non-zero and within 32 bits;
// the two hexadecimal values may carry "0x". On POSIX the mapping handle is
// the creator's descriptor number of its memory file, which the reader
// checks to be a memory file of that process before it maps it, and maps no
// more than the memory file holds, whatever maxsize claims.
#pragma once

#include "platform/ostypes.h"

#include <cstddef>
#include <cstdint>

constexpr size_t OS_MEM_LINK_TEXT = 256;  // room for the text and its terminating zero

struct OsMemLink {
  uint32_t u32Pid;
  uint32_t u32MapHandle;
  uint32_t u32MaxSize;
};

// Formats the link text into a_szText: its length, or 0 when it would not fit
// (OS_MEM_LINK_TEXT bytes with the terminating zero).
size_t OsMemLinkFormat(const OsMemLink& a_osmemlink, char* a_szText, size_t a_sizetText);

// What reading a link text found.
enum EOSMEMLINK : int32_t {
  OS_MEM_LINK_OK = 0,
  OS_MEM_LINK_NOTLINK = 1,   // not a link text (shorter than 7 bytes or no "<osmem>"): an ordinary file
  OS_MEM_LINK_TOOLARGE = 2,  // 256 bytes or more
  OS_MEM_LINK_NOPID = 3,     // a tag is missing or its value is not complete
  OS_MEM_LINK_NOMAPHANDLE = 4,
  OS_MEM_LINK_NOMAXSIZE = 5,
  OS_MEM_LINK_BADPID = 6,  // a value is zero, not a number or beyond 32 bits
  OS_MEM_LINK_BADMAPHANDLE = 7,
  OS_MEM_LINK_BADMAXSIZE = 8,
};

// Reads a link text of a_sizetData bytes (a file's content, not necessarily
// terminated). A zero byte ends the text.
EOSMEMLINK OsMemLinkParse(const char* a_pData, size_t a_sizetData, OsMemLink* a_posmemlink);
