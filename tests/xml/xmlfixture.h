// What the XML tests share: a memory manager and a log capture for the length
// of a test, and a document's atoms written as one line.
//
// Atoms read "name@depth{data}" for a tag and "name@depth='value'" for a
// property, separated by one blank.
#pragma once

#include "mem/os_cosmem.h"
#include "support/oslogcapture.h"
#include "xml/os_cosxmlimpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace xmltest {

class XmlTest : public ::testing::Test {
protected:
  XmlTest() : m_osmem(OS_MEM_METHOD_MALLOC, true), m_logcapture("xml", 1) {}

  // Loads a_szText (a std::string may hold zero bytes) into m_osxml.
  EOSSTS Load(const std::string& a_szText) { return m_osxml.DocumentLoad(a_szText.data(), a_szText.size()); }

  std::string Atoms() const {
    const OsXmlPod& pod = m_osxml.ImplGet()->Pod();
    std::string sz;
    for (int32_t l = 0; l < pod.m_lAtomsInUse; ++l) {
      const OsXmlAtom& atom = pod.m_posxmlatom[l];
      if (!sz.empty()) sz += ' ';
      sz.append(pod.m_szDocument + atom.szName, static_cast<size_t>(atom.lName));
      sz += '@' + std::to_string(atom.lDepth);
      const std::string szData(pod.m_szDocument + atom.szData, static_cast<size_t>(atom.lData));
      sz += atom.eosxmltype == OS_XML_TYPE_TAG ? "{" + szData + "}" : "='" + szData + "'";
    }
    return sz;
  }

  // The document copy as it stands.
  std::string Copy() const {
    const OsXmlPod& pod = m_osxml.ImplGet()->Pod();
    return pod.m_szDocument ? std::string(pod.m_szDocument, pod.m_sizetDocumentAllocated) : std::string();
  }

  COsMem m_osmem;
  ostest::LogCapture m_logcapture;
  COsXml m_osxml;
};

}  // namespace xmltest
