// The library's XML dialect. OsXmlGetTagText needs no document object: it
// pulls one value out of a small tag-and-text document by plain substring
// search, writes no log line and allocates nothing, so it works before any
// service exists.
#pragma once

#include <cstddef>

// Copies the text between the first a_szOpen in a_szXml and the next a_szClose
// after it into a_szText (capacity a_sizetText, terminator included). A text
// wrapped in <![CDATA[ ... ]]> loses the wrapping. Nothing found, a missing
// closing marker or a null argument leave "". A longer text is cut to
// a_sizetText - 1 characters and terminated; a capacity of 0 writes nothing.
void OsXmlGetTagText(const char* a_szXml, const char* a_szOpen, const char* a_szClose, char* a_szText,
                     size_t a_sizetText);
