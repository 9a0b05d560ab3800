// language: tells the installer which of its languages fits the current user.
//
// Prints the installer code of the user's default language on standard output
// and returns it as the exit code. On POSIX an exit status keeps only 8 bits,
// so there the printed line is the whole answer.
#include "languagetable.h"
#include "platform/oslangid.h"

int main() { return LanguageRun(OsUserDefaultLangId(), stdout); }
