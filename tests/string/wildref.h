// The reference the wildcard compare is checked against (by the tests and by
// the fuzzer): the matching rule written as plain recursion, remembered per
// (pattern position, text position) so that runs of stars stay cheap.
#pragma once

#include <string_view>
#include <vector>

inline bool WildRefMatch(std::string_view a_szPattern, std::string_view a_szText) {
  const size_t sizetColumns = a_szText.size() + 1;
  std::vector<signed char> vMemo((a_szPattern.size() + 1) * sizetColumns, -1);
  auto match = [&](auto& a_self, size_t i, size_t j) -> bool {
    signed char& cMemo = vMemo[i * sizetColumns + j];
    if (cMemo >= 0) return cMemo != 0;
    bool bMatch;
    if (i == a_szPattern.size()) {
      bMatch = j == a_szText.size();
    } else if (a_szPattern[i] == '*') {
      // The star takes nothing, or one more character.
      bMatch = a_self(a_self, i + 1, j) || (j < a_szText.size() && a_self(a_self, i, j + 1));
    } else {
      bMatch = j < a_szText.size() && (a_szPattern[i] == '?' || a_szPattern[i] == a_szText[j]) &&
               a_self(a_self, i + 1, j + 1);
    }
    cMemo = bMatch ? 1 : 0;
    return bMatch;
  };
  return match(match, 0, 0);
}
