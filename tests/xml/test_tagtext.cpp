#include "xml/os_cosxml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {
std::string TagText(const char* szXml, const char* szOpen = "<x>", const char* szClose = "</x>", size_t cap = 64) {
  char sz[64];
  std::memset(sz, '#', sizeof(sz));
  OsXmlGetTagText(szXml, szOpen, szClose, sz, cap);
  return sz;
}
}  // namespace

TEST(XmlGetTagText, Extracts) {
  const struct {
    const char* szXml;
    const char* szText;
  } cases[] = {
      {"<x>v</x>", "v"},
      {"<x><![CDATA[v]]></x>", "v"},
      {"<x><![CDATA[a<b>]]></x>", "a<b>"},
      {"<x></x>", ""},
      {"<x>v", ""},                   // no closing marker
      {"<x><![CDATA[abcdef", ""},     // no closing marker: the end never moves back
      {"<x><![CDATA[</x>", ""},       // a CDATA opening with no room for its end
      {"<x>a<x>b</x></x>", "a<x>b"},  // first opening, next closing
      {"<y>v</y>", ""},
      {"<x> a &amp; b </x>", " a &amp; b "},  // nothing unescaped, white space kept
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TagText(c.szXml), c.szText) << c.szXml;
}

TEST(XmlGetTagText, NullArgumentsGiveEmptyText) {
  EXPECT_EQ(TagText(nullptr), "");
  EXPECT_EQ(TagText("<x>v</x>", nullptr, "</x>"), "");
  EXPECT_EQ(TagText("<x>v</x>", "<x>", nullptr), "");
  OsXmlGetTagText("<x>v</x>", "<x>", "</x>", nullptr, 10);  // must not crash
}

TEST(XmlGetTagText, TruncatesAtTheCapacity) {
  char sz[8];
  std::memset(sz, '#', sizeof(sz));
  OsXmlGetTagText("<x>abcdef</x>", "<x>", "</x>", sz, 4);
  EXPECT_STREQ(sz, "abc");
  EXPECT_EQ(sz[4], '#');  // nothing written past the capacity

  std::memset(sz, '#', sizeof(sz));
  OsXmlGetTagText("<x>abc</x>", "<x>", "</x>", sz, 4);  // exactly fits
  EXPECT_STREQ(sz, "abc");

  std::memset(sz, '#', sizeof(sz));
  OsXmlGetTagText("<x>abc</x>", "<x>", "</x>", sz, 1);
  EXPECT_EQ(sz[0], '\0');
  EXPECT_EQ(sz[1], '#');

  std::memset(sz, '#', sizeof(sz));
  OsXmlGetTagText("<x>abc</x>", "<x>", "</x>", sz, 0);  // capacity 0 writes nothing
  EXPECT_EQ(sz[0], '#');
}
