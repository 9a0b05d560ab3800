// The names of the configuration items: how the configuration file and the
// report spell the sections and tags that programs address by number.
#include "cfg/os_coscfg.h"

#include "cfg/os_coscfgimpl.h"

#include <climits>
#include <cstdlib>

namespace {

// Sections. dsIdentity and dsFiles are two names of section 1.
// clang-format off
constexpr OsCfgName kaoscfgnameSection[] = {
    {"dsIdentity", 1}, {"dsFiles", 1}, {"Brand", 2}, {"Simulation", 3}, {"SupportedSizes", 4}, {"ZOR_ALL.DS", 5},
    {nullptr, 0},
};
// clang-format on

// Tags. One table serves all five sections; tag 159 has no name.
// clang-format off
constexpr OsCfgName kaoscfgnameTag[] = {
    // Directories and files
    {"HomeDirectory", 1}, {"HomeName", 2}, {"RootCommonDirectory", 3}, {"CommonDirectory", 4},
    {"DesktopDirectory", 5}, {"UserDirectory", 6}, {"DriverDirectory", 7}, {"RootPath", 8}, {"LogDirectory", 9},
    {"UserRootDirectory", 10}, {"ModelDirectory", 11}, {"ModelDirectoryReal", 12}, {"MultimediaDirectory", 13},
    {"DriverName", 14}, {"DriverPath", 15}, {"SystemDirectory", 16}, {"TmpDirectory", 17},
    {"PrettyFamilyName", 18}, {"OsName", 19}, {"OsPlatform", 20}, {"OsVersion", 21}, {"OsBuild", 22},
    {"DefaultLanguage", 23}, {"CONST.INI", 24}, {"ZOR.LOG", 25}, {"SETUP001.INI", 26}, {"RAMSCAN.TXT", 27},
    // Debugging
    {"Debug", 28}, {"DebugFilter", 29}, {"DebugRequest", 30}, {"DebugDisplayLength", 31},
    // Simulation
    {"simflatbed", 32}, {"simmodel", 33}, {"simulation", 34}, {"simprinter", 35}, {"simprinterhires", 36},
    {"simiasupported", 37}, {"simbackgroundwhite", 38}, {"simaddborder", 39}, {"simallowsmallerbwres", 40},
    // Version and identity
    {"Version.MajorNum", 41}, {"Version.MinorNum", 42}, {"Version.PatchNum", 43}, {"Version.BuildNum", 44},
    {"Version.Day", 45}, {"Version.Month", 46}, {"Version.Year", 47}, {"Version.Info", 48},
    {"Manufacturer", 49}, {"ZeduVuvivVersion", 50},
    // Component logging
    {"FW_LOGDEBUG", 51}, {"FW_LOGFILTER", 52}, {"FW_LOGFLUSH", 53}, {"FW_LOGPATH", 54},
    {"PELOX_LOGDEBUG", 55}, {"PELOX_LOGFILTER", 56}, {"PELOX_LOGFLUSH", 57}, {"PELOX_LOGPATH", 58},
    {"UI_LOGDEBUG", 59}, {"UI_LOGFILTER", 60}, {"UI_LOGFLUSH", 61}, {"UI_LOGPATH", 62}, {"UI_TIMEOUT", 63},
    {"LogBackup", 64},
    // Events and device
    {"EventsSaved", 65}, {"EventsFilename", 66}, {"EventsLogpath", 67}, {"EventsRelativeTime", 68},
    {"FirmwareDirectory", 69}, {"FirmwareFilename", 70}, {"FixTwBool", 71}, {"ForceGUI", 72},
    {"ForceGuiModal", 73}, {"ForceGuiSockets", 74}, {"ForceImageCacheMemory", 75}, {"ForceImageCacheSize", 76},
    {"ForceInquiryProduct", 77}, {"ForceInquiryVendor", 78}, {"Magic", 79}, {"OldPolarity", 80},
    {"Orientation", 81}, {"UndefinedImageSize", 82},
    // Forced behaviours
    {"ForceAccess", 83}, {"ForceAllowCrash", 84}, {"ForceAllowRearOnly", 85}, {"ForceAutoScanTrue", 86},
    {"ForceCompression", 87}, {"ForceDesktop", 88}, {"ForceDeviceFilename", 89}, {"ForceDeviceSelect", 90},
    {"ForceDisconnectPass", 91}, {"ForceDisplayWarmupProgress", 92}, {"ForceDownloadCallBacks", 93},
    {"ForceFeederLoaded", 94}, {"ForcePeloxCall", 95}, {"ForcePeloxOff", 96}, {"ForceImageDump", 97},
    {"ForceImageDump2", 98}, {"ForceLanguage", 99}, {"ForceTarvinMaxMemory", 100}, {"ForceMaxChunkUsb", 101},
    {"ForceMaxChunkSocket", 102}, {"ForceMaxChunk1394", 103}, {"ForceMemoryAllocateHeight", 104},
    {"ForceMemoryMap", 105}, {"ForceMemSetAccess", 106}, {"ForceModelName", 107}, {"ForceModelNumber", 108},
    {"ForceNetRetry", 109}, {"ForceNetTimeoutCommand", 110}, {"ForceNetTimeoutImageFirstCcd", 111},
    {"ForceNetTimeoutImageFirstCis", 112}, {"ForceNetTimeoutImageNext", 113}, {"ForceOasisStream", 114},
    {"ForcePlaySound", 115}, {"ForcePortData", 116}, {"ForcePortGui", 117}, {"ForcePortNegotiate", 118},
    {"ForcePortTwain", 119}, {"ForceProductName", 120}, {"ForceProgramName", 121}, {"ForceRawTiffFiles", 122},
    {"ForceRememberPageCount", 123}, {"ForceRepeatPlaten", 124}, {"ForceSetup001", 125}, {"ForceShowUi", 126},
    {"ForceSimulatePattern", 127}, {"SkipIAValidation", 128}, {"ForceSkipUsbStrings", 129},
    {"ForceSocketMonitorTimeout", 130}, {"ForceStartDelay", 131}, {"ForceTiffVersion", 132},
    {"ForceUnitsBehavior", 133}, {"ForceUnitsInches", 134}, {"ForceUsbMonitorTimeout", 135},
    {"ForceUsbPipeBulkIn", 136}, {"ForceUsbPipeBulkOut", 137}, {"ForceUsbPipeInterrupt", 138},
    {"ForceUsbWire", 139}, {"ForceVersion", 140}, {"ForceMeasurement", 141},
    // Calling application and brand
    {"Application", 142}, {"ApplicationMarlo", 143}, {"ApplicationQuellin", 144}, {"ApplicationZortst", 145},
    {"ApplicationVorsk", 146}, {"ApplicationWhql", 147}, {"ApplicationHarrow", 148}, {"ApplicationPsp", 149},
    {"ApplicationTessel", 150}, {"ApplicationOrfin", 151}, {"ApplicationPhotoshop", 152},
    {"ApplicationXsane", 153}, {"CompanyName", 154}, {"CompanyNameShort", 155}, {"Copyright", 156},
    {"ProductFamily", 157}, {"ProductName", 158},
    // JPEG quantisation tables (section 5): luminance and chrominance per quality step of 5
    {"JpegQuantization_Y_0", 160}, {"JpegQuantization_CbCr_0", 161},
    {"JpegQuantization_Y_5", 162}, {"JpegQuantization_CbCr_5", 163},
    {"JpegQuantization_Y_10", 164}, {"JpegQuantization_CbCr_10", 165},
    {"JpegQuantization_Y_15", 166}, {"JpegQuantization_CbCr_15", 167},
    {"JpegQuantization_Y_20", 168}, {"JpegQuantization_CbCr_20", 169},
    {"JpegQuantization_Y_25", 170}, {"JpegQuantization_CbCr_25", 171},
    {"JpegQuantization_Y_30", 172}, {"JpegQuantization_CbCr_30", 173},
    {"JpegQuantization_Y_35", 174}, {"JpegQuantization_CbCr_35", 175},
    {"JpegQuantization_Y_40", 176}, {"JpegQuantization_CbCr_40", 177},
    {"JpegQuantization_Y_45", 178}, {"JpegQuantization_CbCr_45", 179},
    {"JpegQuantization_Y_50", 180}, {"JpegQuantization_CbCr_50", 181},
    {"JpegQuantization_Y_55", 182}, {"JpegQuantization_CbCr_55", 183},
    {"JpegQuantization_Y_60", 184}, {"JpegQuantization_CbCr_60", 185},
    {"JpegQuantization_Y_65", 186}, {"JpegQuantization_CbCr_65", 187},
    {"JpegQuantization_Y_70", 188}, {"JpegQuantization_CbCr_70", 189},
    {"JpegQuantization_Y_75", 190}, {"JpegQuantization_CbCr_75", 191},
    {"JpegQuantization_Y_80", 192}, {"JpegQuantization_CbCr_80", 193},
    {"JpegQuantization_Y_85", 194}, {"JpegQuantization_CbCr_85", 195},
    {"JpegQuantization_Y_90", 196}, {"JpegQuantization_CbCr_90", 197},
    {"JpegQuantization_Y_95", 198}, {"JpegQuantization_CbCr_95", 199},
    {"JpegQuantization_Y_100", 200}, {"JpegQuantization_CbCr_100", 201},
    // Supported sizes (section 4)
    {"N0", 202}, {"N1", 203}, {"N2", 204}, {"N3", 205}, {"N4", 206}, {"N5", 207}, {"N6", 208}, {"N7", 209},
    {"N8", 210}, {"N9", 211}, {"N10", 212}, {"N11", 213}, {"N12", 214}, {"N13", 215}, {"N14", 216},
    {"N15", 217}, {"N16", 218}, {"N17", 219}, {"N18", 220}, {"N19", 221}, {"N20", 222}, {"N21", 223},
    {"N22", 224}, {"N23", 225}, {"N24", 226}, {"N25", 227}, {"N26", 228}, {"N27", 229}, {"N28", 230},
    {"N29", 231}, {"N30", 232}, {"N31", 233}, {"N32", 234}, {"N33", 235}, {"N34", 236}, {"N35", 237},
    {"N36", 238}, {"N37", 239}, {"N38", 240}, {"N39", 241}, {"N40", 242}, {"N41", 243}, {"N42", 244},
    {"N43", 245}, {"N44", 246}, {"N45", 247}, {"N46", 248}, {"N47", 249}, {"N48", 250}, {"N49", 251},
    {"N50", 252},
    {nullptr, 0},
};
// clang-format on

// The static tables end with the number 0, a program's tables with a null name.
bool IsEnd(const OsCfgName& a_oscfgname) { return !a_oscfgname.szName || a_oscfgname.lNumber == 0; }

}  // namespace

// Compares two strings without regard to case. It walks both strings while a_sz1 has characters
// and their OsCfgLowerAscii forms match, then compares the characters where the walk stopped. The
// strings are equal only when both reach their terminators together, so "brand" matches "Brand"
// but not "Brands" or "Bran". Neither pointer may be null.
bool OsCfgEqualNoCase(const char* a_sz1, const char* a_sz2) {
  for (; *a_sz1 && OsCfgLowerAscii(*a_sz1) == OsCfgLowerAscii(*a_sz2); ++a_sz1, ++a_sz2) {
  }
  // If a_sz2 ended first, its terminator differed from a_sz1's character and stopped the loop, so
  // this check fails. If a_sz1 ended first, the check fails unless a_sz2 also ended.
  return OsCfgLowerAscii(*a_sz1) == OsCfgLowerAscii(*a_sz2);
}

// Parses an item's text as a number with base 0, so "12" gives 12, "0x1F" gives 31 and "017" gives
// 15 as octal. Text after the digits is ignored, and text with no number gives 0.
int32_t OsCfgItemNumber(const char* a_szText) {
  // A missing item counts as 0.
  if (!a_szText) return 0;
  const long long ll = std::strtoll(a_szText, nullptr, 0);
  // Clamps to the int32_t range: "5000000000" gives INT32_MAX and "-5000000000" gives INT32_MIN.
  return static_cast<int32_t>(ll < INT32_MIN ? INT32_MIN : ll > INT32_MAX ? INT32_MAX : ll);
}

// Both tables are static constants ending in {nullptr, 0}. Their pointers stay valid for the whole
// run and can be passed to OsCfgNameNumber and OsCfgNameText.
const OsCfgName* OsCfgSectionNames() { return kaoscfgnameSection; }
const OsCfgName* OsCfgTagNames() { return kaoscfgnameTag; }

// Looks a name up without regard to case by a linear scan and returns the first matching entry's
// number. For example, "brand" gives 2, "zor_all.ds" gives 5, and both "dsIdentity" and "dsFiles"
// give 1. A name not in the table, a null table or a null name gives 0. Since 0 ends the tables,
// it never matches a real entry.
int32_t OsCfgNameNumber(const OsCfgName* a_poscfgname, const char* a_szName) {
  if (!a_poscfgname || !a_szName) return 0;
  // IsEnd stops at a null name or at number 0, so both the static tables and tables that end only
  // in a null name are handled.
  for (; !IsEnd(*a_poscfgname); ++a_poscfgname) {
    // The entry's name is passed first. It is never null here, because IsEnd stops at a null name,
    // and a_szName was checked above.
    if (OsCfgEqualNoCase(a_poscfgname->szName, a_szName)) return a_poscfgname->lNumber;
  }
  return 0;
}

// Does the reverse lookup: returns the name of the first entry with the number, so section 1 gives
// "dsIdentity", never "dsFiles". Tag 159 has no entry and gives null, as do 0, negative numbers
// and numbers past the table.
const char* OsCfgNameText(const OsCfgName* a_poscfgname, int32_t a_lNumber) {
  if (!a_poscfgname) return nullptr;
  for (; !IsEnd(*a_poscfgname); ++a_poscfgname) {
    if (a_poscfgname->lNumber == a_lNumber) return a_poscfgname->szName;
  }
  // Callers must handle null for a number with no name.
  return nullptr;
}
