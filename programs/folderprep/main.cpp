// folderprep: prepares the suite's shared data folders for a brand.
//
//   folderprep [brand]
//
// Start-up of the services derives the brand's directory set and creates the
// shared folders; folderprep asks beforehand that the data root be opened to
// all users, and afterwards removes the per-program tree that start-up made
// for folderprep itself. Arguments after the brand are ignored. The exit code
// is always 0.
#include "folderprep.h"

#include "platform/osplatform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> vArgs = OsPlatformArguments(argc, argv);
  FolderPrepRun(vArgs.size() > 1 ? vArgs[1].c_str() : nullptr);
  return 0;
}
