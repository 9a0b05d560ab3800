// The directory model: what each backend answers (os_coscfgdirs_posix.cpp,
// os_coscfgdirs_win32.cpp), and the test seam in front of it. Internal to
// the cfg module.
#pragma once

#include "cfg/os_coscfg.h"

// The machine's folders the data tree is built from.
enum EOSCFGFOLDER : int32_t {
  OS_CFG_FOLDER_COMMONAPPDATA = 0,  // below it lie the brand roots
  OS_CFG_FOLDER_COMMONDESKTOP = 1,  // DesktopDirectory
  OS_CFG_FOLDER_SYSTEM = 2,         // SystemDirectory is built on it
  OS_CFG_FOLDER_WINDOWS = 3,        // MultimediaDirectory is its "media"
  OS_CFG_FOLDERS = 4,
};

// Copies the folder (library form: '\', UTF-8): 0; 1 when the shell's
// folder library or its entry is missing ("LoadLibrary failed..."); 257 when
// the system cannot tell that folder or it does not fit (logged).
EOSSTS OsCfgDirsPlatformFolder(EOSCFGFOLDER a_eoscfgfolder, char* a_szPath, size_t a_sizetPath);

// The file of the module whose folders the tree is derived from: the program,
// or for a dll entity the module that holds this library's code. As the
// system names it (not made absolute): 0, or 1 when it cannot be told.
EOSSTS OsCfgDirsPlatformModule(EOSCFGENTITY a_eoscfgentity, char* a_szPath, size_t a_sizetPath);

// Brings a module path to the case the rules compare in: lower case where
// the file system ignores case (Win32), unchanged where it does not (POSIX),
// so that the path still names the module's file.
void OsCfgDirsPlatformFoldCase(char* a_szPath);

// --- Test seam ----------------------------------------------------------------
// Tests derive trees for modules and machines other than their own. Each
// text given stands for the system's answer: szModule for the module file,
// aszFolder[f] for folder f, an empty text for a missing folder library;
// abUnknown[f] for a folder the system cannot tell. A null text asks the
// system. Only tests set it; null removes it.
struct OsCfgDirsSeam {
  const char* szModule;
  const char* aszFolder[OS_CFG_FOLDERS];
  bool abUnknown[OS_CFG_FOLDERS];  // the system answers that it cannot tell folder f
};
void OsCfgDirsSeamSet(const OsCfgDirsSeam* a_poscfgdirsseam);
