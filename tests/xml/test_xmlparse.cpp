// The parser: the dialect's accept and reject cases, limits, growth, reloads
// and the declaration properties.
#include "xmlfixture.h"

#include <cstdio>
#include <string>

using namespace std::string_literals;

using xmltest::XmlTest;

namespace {

std::string Nested(int a_iLevels, const std::string& a_szTag = "t") {
  std::string sz;
  for (int i = 0; i < a_iLevels; ++i) sz += "<" + a_szTag + ">";
  for (int i = 0; i < a_iLevels; ++i) sz += "</" + a_szTag + ">";
  return sz;
}

}  // namespace

using XmlParse = XmlTest;

TEST_F(XmlParse, AcceptedDocumentsGiveTheirAtoms) {
  const struct {
    std::string szText;
    std::string szAtoms;
  } cases[] = {
      {"<a><b x='1' y='2'/></a>", "a@0{<b x='1' y='2'/>} b@1{} x@1='1' y@1='2'"},
      {"<a x=' '>t</a>", "a@0{t} x@0=' '"},
      {"<a  x='1'>t</a>", "a@0{t}  x@0='1'"},  // two blanks: the second belongs to the name
      {"<a x='1'>t</a y>", "a@0{t} x@0='1'"},  // a longer closing name that begins with the opening one
      {"<a>t</ab>", "a@0{t}"},
      {"<settings9>t</settings9>", "settings9@0{t}"},  // names compared a word at a time, and the rest
      {"<abcdefgh>t</abcdefghij>", "abcdefgh@0{t}"},
      {"<a><![CDATA[x<y]]></a>", "a@0{x<y}"},
      {"<a>pre<![CDATA[x]]>post</a>", "a@0{x}"},
      {"<a><![CDATA[x]]]></a>", "a@0{x]}"},
      {"<a><![CDATA[x]]><![CDATA[yz]]></a>", "a@0{yz}"},  // the last section wins
      {"<a><![CDATA[x]]><b>u</b></a>", "a@0{x} b@1{u}"},
      {"<a>t</a><b>u</b>", "a@0{t} b@0{u}"},
      {"<a\tb>t</a\tb>", "a\tb@0{t}"},
      {" \t\r\n<a>t</a>", "a@0{t}"},
      {"<a> <b/> x </a>", "a@0{ <b/> x } b@1{}"},
      {"<abcde/", "abcde@0{}"},  // a "/" at the very end ends there
      {"<a x='1'/>", "a@0{} x@0='1'"},
      {"<a x='p q=r'></a>", "a@0{} x@0='p q=r'"},
      {"<?xml version='1.0'?>\n <a>t</a>", "a@0{t}"},
      {"<a>x\0y</a>"s, "a@0{x\0y}"s},  // a zero byte is text
      {"<a k='\0'>t</a>"s, "a@0{t} k@0='\0'"s},
      {"<1 x='2'>t</1>", "1@0{t} x@0='2'"},  // a name that starts below the marks
      // Values around the lengths the searches compare one by one.
      {"<a x='" + std::string(31, 'v') + "' y='" + std::string(32, 'w') + "'/>",
       "a@0{} x@0='" + std::string(31, 'v') + "' y@0='" + std::string(32, 'w') + "'"},
      {"<a x='" + std::string(100, 'v') + "'>t</a>", "a@0{t} x@0='" + std::string(100, 'v') + "'"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Load(c.szText), OS_STS_SUCCESS) << c.szText;
    EXPECT_EQ(Atoms(), c.szAtoms) << c.szText;
    EXPECT_EQ(m_osxml.StateGet(), OS_XML_STATE_LOADED);
  }
}

TEST_F(XmlParse, RejectedDocumentsNameTheirFaultAndPosition) {
  const struct {
    std::string szText;
    const char* szMessage;
  } cases[] = {
      {"<a x=''>t</a>", "XML abort...can't find closing ' in property data.  pos=<6>"},
      {"<a x='1>t</a>", "XML abort...can't find closing ' in property data.  pos=<13>"},
      {"<a x=\"1\">t</a>", "XML abort...can't find ' after '=' in property (spaces after = not allowed). pos=<5>"},
      {"<a x = '1'>t</a>", "XML abort...can't find ' after '=' in property (spaces after = not allowed). pos=<6>"},
      {"<a x='1' >t</a>", "XML abort...can't find '=' in property. pos=<9>"},
      {"<a x>t</a>", "XML abort...can't find '=' in property. pos=<3>"},
      {"<a bcd=", "XML abort...can't find ' after '=' in property (spaces after = not allowed). pos=<7>"},
      {"<a b c", "XML abort...can't find '=' in property. pos=<3>"},
      {"<a x='1'y='2'>t</a>", "XML abort...expected closing bracket '>' or '/>'.  pos=<8>"},
      {"<ab>t</a>", "XML abort...tags out of synch (closing doesn't match opening) 1 7 9 <ab>t</a>"},
      {"<abc><d/></a>", "XML abort...tags out of synch (closing doesn't match opening) 1 11 13 <abc><d/></a>"},
      {"<settings9>t</settings8>",
       "XML abort...tags out of synch (closing doesn't match opening) 1 14 24 <settings9>t</settings8>"},
      {"<settings9>t</xettings9>",
       "XML abort...tags out of synch (closing doesn't match opening) 1 14 24 <settings9>t</xettings9>"},
      {"<a><b></a></b>", "XML abort...tags out of synch (closing doesn't match opening) 4 8 14 <a><b></a></b>"},
      {"<!-- note --><a></a>", "XML abort...invalid CDATA section. pos=<9>"},
      {"<![CDATA[x]]><a></a>", "XML abort...invalid CDATA section. pos=<1>"},
      {"<a><!x>abc</a>", "XML abort...invalid CDATA section. pos=<12>"},
      {"<a>xyz<!", "XML abort...invalid CDATA section. pos=<7>"},
      {"<a><![CDATA[x</a>", "XML abort...nesting problem in document."},
      {"<a>text", "XML abort...nesting problem in document."},
      {"abc<a></a>", "XML abort...first char not <"},
      {"       ", "XML abort...first char not <"},
      {"<a>t</a", "XML abort...didn't find '>' in closing tag.  pos=<6>"},
      {"<a></>xx", "XML abort...didn't find '>' in closing tag.  pos=<5>"},
      {"<a></a></b>", "XML abort...more closing tags than opens. pos=<9>"},
      {"<>abcde", "XML abort...can't find ' ' or '>' or '/>' in tag. pos=<1>"},
      {"<abcdefg", "XML abort...can't find ' ' or '>' or '/>' in tag. pos=<1>"},
      {"<a></a><", "XML abort...can't find ' ' or '>' or '/>' in tag. pos=<8>"},
      {"<?xml?><a/>", "XML abort...didn't find '=' in property name. pos=<11>"},
      {"<?a=1?><a/>", "XML abort...expected single quote. pos=<4>"},
      {"<?a=''?><a/>", "XML abort...didn't find ending single quote in property. pos=<5>"},
      {"<?a='1'x<a/>", "XML abort...expected '?' character. pos=<7>"},
      {"<?a='1'?x<a/>", "XML abort...expected '>'. pos=<8>"},
      {"<a></a>\0<b"s, "XML abort...can't find ' ' or '>' or '/>' in tag. pos=<9>"},  // read past the zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load(c.szText), OS_STS_FAILURE) << c.szText;
    EXPECT_TRUE(m_logcapture.Has(c.szMessage)) << c.szText << " should log " << c.szMessage;
    EXPECT_EQ(m_osxml.NodeGetDepth(), -1) << c.szText;  // not loaded
  }
}

TEST_F(XmlParse, BadArgumentsChangeNothing) {
  ASSERT_EQ(Load("<a>t</a>"), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.DocumentLoad(nullptr), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.DocumentLoad(nullptr, 10), OS_STS_FAILURE);
  EXPECT_TRUE(m_logcapture.Has("a_szDocument is null..."));
  EXPECT_EQ(Load("<a></a"), OS_STS_FAILURE);  // 6 characters
  EXPECT_TRUE(m_logcapture.Has("a_lDocumentLength is too small..."));
  EXPECT_EQ(m_osxml.DocumentLoad("<a>t</a>", OS_XML_MAX_DOCUMENT), OS_STS_FAILURE);  // never read
  EXPECT_EQ(Atoms(), "a@0{t}");
  EXPECT_EQ(m_osxml.NodeGetDepth(), 0);
}

TEST_F(XmlParse, ReadsExactlyTheGivenLength) {
  // A reused buffer: older text after the terminator must not be parsed.
  const std::string szText = "<a>t</a><b>open";
  EXPECT_EQ(m_osxml.DocumentLoad(szText.data(), 8), OS_STS_SUCCESS);
  EXPECT_EQ(Atoms(), "a@0{t}");
  // A long closing name followed by a short final close stays inside the text.
  EXPECT_EQ(m_osxml.DocumentLoad("<abcdefgh></a>", 14), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.DocumentLoad("<abcdefgh></abcdefgh><x></x", 24), OS_STS_FAILURE);
  // An open value at the end of a shorter text: the quotes that the longer
  // one left in the copy after it are never found.
  const std::string szQuotes = "<a x='1'>" + std::string(200, '\'') + "</a>";
  ASSERT_EQ(m_osxml.DocumentLoad(szQuotes.data(), szQuotes.size()), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.DocumentLoad("<a x='12345678", 14), OS_STS_FAILURE);
  EXPECT_TRUE(m_logcapture.Has("XML abort...can't find closing ' in property data.  pos=<14>"));
}

TEST_F(XmlParse, NestingUpTo64Tags) {
  EXPECT_EQ(Load(Nested(64)), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.ImplGet()->Pod().m_posxmlatom[63].lDepth, 63);
  EXPECT_EQ(Load(Nested(65)), OS_STS_FAILURE);
  EXPECT_TRUE(m_logcapture.Has("XML abort...exceeded max tag depth. pos=<193>"));
}

TEST_F(XmlParse, AtomArrayGrowsGeometrically) {
  // A tag whose properties fill the array past its first growth: the tag's
  // data and the sibling links on both sides of the move stay right.
  std::string sz = "<r>";
  for (int i = 0; i < 250; ++i) sz += "<t/>";
  sz += "<p";
  for (int i = 0; i < 20; ++i) sz += " a" + std::to_string(i) + "='1'";
  sz += ">d</p><q/></r>";
  ASSERT_EQ(Load(sz), OS_STS_SUCCESS);
  const OsXmlAtom* posxmlatom = m_osxml.ImplGet()->Pod().m_posxmlatom;
  EXPECT_GT(m_osxml.ImplGet()->Pod().m_lAllocatedAtoms, 256);  // grown past the first 256
  EXPECT_EQ(posxmlatom[250].lNext, 251);                       // the last <t/> and <p>
  EXPECT_EQ(posxmlatom[251].eosxmltype, OS_XML_TYPE_TAG);
  EXPECT_EQ(std::string(m_osxml.ImplGet()->Pod().m_szDocument + posxmlatom[251].szData, posxmlatom[251].lData), "d");
  EXPECT_EQ(posxmlatom[251].lNext, 272);  // <q/>, after the 20 properties
  EXPECT_EQ(posxmlatom[271].lIndex, 271);
  EXPECT_EQ(posxmlatom[272].lNext, -1);

  for (int iAtoms : {255, 256, 257, 512, 513, 100000}) {
    std::string sz = "<r>";
    for (int i = 1; i < iAtoms; ++i) sz += "<t/>";
    sz += "</r>";
    ASSERT_EQ(Load(sz), OS_STS_SUCCESS) << iAtoms;
    const OsXmlPod& pod = m_osxml.ImplGet()->Pod();
    EXPECT_EQ(pod.m_lAtomsInUse, iAtoms);
    EXPECT_GE(pod.m_lAllocatedAtoms, iAtoms);
    EXPECT_LE(pod.m_lAllocatedAtoms, 2 * iAtoms + 256) << iAtoms;
    EXPECT_EQ(pod.m_posxmlatom[iAtoms - 1].lIndex, iAtoms - 1);
  }
  // A long document of like parts is sized from its start at the first
  // growth, not doubled past its size (131072 here).
  EXPECT_LE(m_osxml.ImplGet()->Pod().m_lAllocatedAtoms, 100000 + 100000 / 4);
  // The step is a minimum: a larger one is taken, a smaller one refused.
  EXPECT_EQ(m_osxml.GrowAtomsSet(1000), 256);
  EXPECT_EQ(m_osxml.GrowAtomsSet(255), 1000);
  EXPECT_EQ(m_osxml.GrowTemplateSet(300), 256);
  EXPECT_EQ(m_osxml.GrowTemplateSet(0), 300);
}

TEST_F(XmlParse, ReloadsReplaceTheDocument) {
  const std::string szSmall = "<a>1</a>";
  const std::string szLarge = "<b x='" + std::string(600, 'x') + "'>" + std::string(600, 'y') + "</b>";
  ASSERT_EQ(Load(szSmall), OS_STS_SUCCESS);
  ASSERT_EQ(Load(szLarge), OS_STS_SUCCESS);
  EXPECT_EQ(Atoms(), "b@0{" + std::string(600, 'y') + "} x@0='" + std::string(600, 'x') + "'");
  ASSERT_EQ(Load(szSmall), OS_STS_SUCCESS);
  EXPECT_EQ(Atoms(), "a@0{1}");
  ASSERT_EQ(Load(szLarge + "<c/>"), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.ImplGet()->Pod().m_lAtomsInUse, 3);

  // A failed load leaves nothing loaded and no copy behind; the next load
  // (shorter than the last capacity) makes its own.
  EXPECT_EQ(Load("<a x='1'>" + std::string(100, 'z')), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.ImplGet()->Pod().m_szDocument, nullptr);
  EXPECT_EQ(m_osxml.StateGet(), OS_XML_STATE_LOADED);  // the state of the last good load
  EXPECT_EQ(m_osxml.NodeReset(), OS_STS_FAILURE);
  ASSERT_EQ(Load(szSmall), OS_STS_SUCCESS);
  EXPECT_EQ(Atoms(), "a@0{1}");

  m_osxml.DocumentFree();
  EXPECT_EQ(m_osxml.StateGet(), OS_XML_STATE_FREE);
  EXPECT_EQ(m_osxml.NodeChild(), OS_STS_FAILURE);
  ASSERT_EQ(Load(szLarge), OS_STS_SUCCESS);
}

TEST_F(XmlParse, DeclarationProperties) {
  char sz[16] = "#";
  EXPECT_EQ(m_osxml.DocumentGetProperty("encoding", sz, sizeof(sz)), OS_STS_FAILURE);  // nothing loaded
  EXPECT_TRUE(m_logcapture.Has("Must call COsXmlImpl::Load first..."));

  ASSERT_EQ(Load("<a>t</a>"), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.DocumentGetProperty("encoding", sz, sizeof(sz)), OS_STS_NOTFOUND);  // never had any

  ASSERT_EQ(Load("<?xml version='1.0' encoding='UTF-8'?><a>t</a>"), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.DocumentGetProperty("encoding", sz, sizeof(sz)), OS_STS_SUCCESS);
  EXPECT_STREQ(sz, "UTF-8");
  EXPECT_EQ(m_osxml.DocumentGetProperty("xml versions", sz, sizeof(sz)), OS_STS_SUCCESS);  // a prefix answers
  EXPECT_STREQ(sz, "1.0");
  EXPECT_EQ(m_osxml.DocumentGetProperty("version", sz, sizeof(sz)), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.DocumentGetProperty("xml", sz, sizeof(sz)), OS_STS_FAILURE);  // shorter than the name
  EXPECT_EQ(m_osxml.DocumentGetProperty("encoding", sz, 5), OS_STS_RESOURCE);
  EXPECT_STREQ(sz, "");
  EXPECT_EQ(m_osxml.DocumentGetProperty("encoding", sz, 0), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.DocumentGetProperty(nullptr, sz, sizeof(sz)), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.DocumentGetProperty("encoding", nullptr, sizeof(sz)), OS_STS_FAILURE);

  // Another document keeps only its own declarations.
  ASSERT_EQ(Load("<?other='x'?><a>t</a>"), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.DocumentGetProperty("encoding", sz, sizeof(sz)), OS_STS_FAILURE);
  EXPECT_EQ(m_osxml.DocumentGetProperty("other", sz, sizeof(sz)), OS_STS_SUCCESS);

  // A declaration alone loads: its properties can be read, no node is current.
  ASSERT_EQ(Load("<?a='1' b='2'?>\n"), OS_STS_SUCCESS);
  EXPECT_EQ(m_osxml.DocumentGetProperty("b", sz, sizeof(sz)), OS_STS_SUCCESS);
  EXPECT_STREQ(sz, "2");
  EXPECT_EQ(m_osxml.NodeChild(), OS_STS_NOTFOUND);
  EXPECT_EQ(m_osxml.NodeGetDepth(), -1);
}

TEST_F(XmlParse, StateAndMissingImplementation) {
  EXPECT_EQ(m_osxml.StateGet(), OS_XML_STATE_FREE);
  m_osxml.StateSetSkip();
  EXPECT_EQ(m_osxml.StateGet(), OS_XML_STATE_SKIP);
  EXPECT_FALSE(m_logcapture.Has("Setting to skip something that wasn't free..."));
  m_osxml.StateSetSkip();
  EXPECT_TRUE(m_logcapture.Has("Setting to skip something that wasn't free..."));
}

TEST_F(XmlParse, DumpPrintsEveryAtom) {
  ASSERT_EQ(Load("<a x='1'>t</a>"), OS_STS_SUCCESS);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  m_osxml.DocumentDump();
  std::fflush(stdout);
  const std::string szDump = testing::internal::GetCapturedStdout();
  EXPECT_NE(szDump.find("pod.m_lAtomsInUse=2\n"), std::string::npos);
  EXPECT_NE(szDump.find("eosxmltype=OS_XML_TYPE_PROPERTY\nlDepth=0 lIndex=1\nszName,lName=3,1 \"x\"\n"
                        "szData,lData=6,1 \"1\"\npCallbacks=null\n"),
            std::string::npos);
}
