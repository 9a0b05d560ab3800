// The link text of a shared page-file mapping: written exactly, read back,
// and every hostile or damaged text refused with the reason.
#include "mem/os_cosmemlink.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MemLink, TextIsWrittenExactlyAndReadBack) {
  char szText[OS_MEM_LINK_TEXT];
  // The pid and handle print as eight uppercase hex digits and the size in decimal, as the
  // expected text shows.
  const OsMemLink osmemlink{0x1A2C, 0x7F, 65536};
  const size_t sizetText = OsMemLinkFormat(osmemlink, szText, sizeof(szText));
  EXPECT_EQ(std::string(szText),
            "<osmem>\n\t<pid>00001A2C</pid>\t<maphandle>0000007F</maphandle>\n<maxsize>65536</maxsize></osmem>\n");
  // The returned length excludes the terminator.
  EXPECT_EQ(sizetText, std::string(szText).size());
  OsMemLink osmemlinkRead{};
  // The parse is given the terminator too, as the +1 length shows.
  ASSERT_EQ(OsMemLinkParse(szText, sizetText + 1, &osmemlinkRead), OS_MEM_LINK_OK);
  EXPECT_EQ(osmemlinkRead.u32Pid, 0x1A2Cu);
  EXPECT_EQ(osmemlinkRead.u32MapHandle, 0x7Fu);
  EXPECT_EQ(osmemlinkRead.u32MaxSize, 65536u);
  // No room: nothing written.
  EXPECT_EQ(OsMemLinkFormat(osmemlink, szText, 20), 0u);
  EXPECT_EQ(szText[0], '\0');
}

TEST(MemLink, HostileTextsAreRefusedWithTheirReason) {
  struct Case {
    std::string szText;
    EOSMEMLINK eosmemlink;
    OsMemLink osmemlink;
  };
  const std::string szTail = "</osmem>\n";
  // Pid and handle are read as hex with or without 0x or 0X. Maxsize is decimal only, and
  // 2147483647 passes while 4294967295 does not. A pid of 0 or of nine digits is refused. The
  // closing tag is not needed, and a NUL ends the text even within the given length.
  const Case acase[] = {
      {"<osmem><pid>0x1f</pid><maphandle>0X2</maphandle><maxsize>10</maxsize>" + szTail, OS_MEM_LINK_OK, {0x1F, 2, 10}},
      {"<osmem><pid>FFFFFFFF</pid><maphandle>1</maphandle><maxsize>2147483647</maxsize>",
       OS_MEM_LINK_OK,
       {0xFFFFFFFF, 1, 2147483647}},
      {"<osme", OS_MEM_LINK_NOTLINK, {}},
      {"plain data that happens to be short", OS_MEM_LINK_NOTLINK, {}},
      {"<osmem>" + std::string(300, ' '), OS_MEM_LINK_TOOLARGE, {}},
      {"<osmem><maphandle>1</maphandle><maxsize>1</maxsize>", OS_MEM_LINK_NOPID, {}},
      {"<osmem><pid>1</pid><maxsize>1</maxsize>", OS_MEM_LINK_NOMAPHANDLE, {}},
      {"<osmem><pid>1</pid><maphandle>1</maphandle>", OS_MEM_LINK_NOMAXSIZE, {}},
      {"<osmem><pid>0</pid><maphandle>1</maphandle><maxsize>1</maxsize>", OS_MEM_LINK_BADPID, {}},
      {"<osmem><pid>100000000</pid><maphandle>1</maphandle><maxsize>1</maxsize>", OS_MEM_LINK_BADPID, {}},
      {"<osmem><pid>12zz</pid><maphandle>1</maphandle><maxsize>1</maxsize>", OS_MEM_LINK_BADPID, {}},
      {"<osmem><pid>", OS_MEM_LINK_BADPID, {}},  // cut short
      {"<osmem><pid>1</pid><maphandle>-1</maphandle><maxsize>1</maxsize>", OS_MEM_LINK_BADMAPHANDLE, {}},
      {"<osmem><pid>1</pid><maphandle>1</maphandle><maxsize>4294967295</maxsize>", OS_MEM_LINK_BADMAXSIZE, {}},
      {"<osmem><pid>1</pid><maphandle>1</maphandle><maxsize>99999999999999</maxsize>", OS_MEM_LINK_BADMAXSIZE, {}},
      {"<osmem><pid>1</pid><maphandle>1</maphandle><maxsize>0x10</maxsize>", OS_MEM_LINK_BADMAXSIZE, {}},
      {std::string("<osmem><pid>1</pid><maphandle>1</maphandle>\0<maxsize>5</maxsize>", 60), OS_MEM_LINK_NOMAXSIZE, {}},
  };
  for (const Case& c : acase) {
    // Starting from 9s shows that a refused text leaves all three fields zero.
    OsMemLink osmemlink{9, 9, 9};
    // A short or foreign text is OS_MEM_LINK_NOTLINK, while one opening with the tag but 300 bytes
    // long is OS_MEM_LINK_TOOLARGE.
    EXPECT_EQ(OsMemLinkParse(c.szText.data(), c.szText.size(), &osmemlink), c.eosmemlink) << c.szText;
    EXPECT_EQ(osmemlink.u32Pid, c.osmemlink.u32Pid) << c.szText;
    EXPECT_EQ(osmemlink.u32MapHandle, c.osmemlink.u32MapHandle) << c.szText;
    EXPECT_EQ(osmemlink.u32MaxSize, c.osmemlink.u32MaxSize) << c.szText;
  }
}

}  // namespace
