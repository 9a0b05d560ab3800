// The language table. Row 0 is empty, row 1 stands for automatic selection
// (it uses English, so that a user language of 0 never leaves a row without a
// code page current), rows 2..115 are the languages, row 116 ends the table.
#include "locale/os_coslocaleplatform.h"

namespace {
// Turns a row number into EOSLANGUAGE, so that the first column of each row can name its target
// row as a plain index. Being constexpr, it keeps the whole table a constant initialiser. Most
// rows map to row 49 (English, USA). Some rows point at themselves (37 Czech, 64 Greek, 74
// Japanese, 97 Russian). Regional variants point at a head row of their language: rows 30, 34 and
// 35 at 34, rows 31 to 33 at 29, and rows 43 to 48 at 48. Row 116 points at itself, and it is the
// row a walk stops at.
constexpr EOSLANGUAGE OsL(int a_i) { return static_cast<EOSLANGUAGE>(a_i); }
}  // namespace

// clang-format off
const OsLanguageLookup s_oslanguagelookup[OS_LANGUAGE_END + 1] = {
    {OsL(0), "0", 0, 0, "0", "0", "0"},  // 0
    {OsL(49), "", 0, 0, "0", "0", "0"},  // 1: automatic selection
    {OsL(49), "L_AF_XXX", 0x0036, 1252, "TWLG_AFRIKAANS", "afrikaans", "???"},  // 2
    {OsL(49), "L_SQ_ALB", 0x001C, 1250, "TWLG_ALBANIA", "albanian", "alb"},  // 3
    {OsL(49), "L_AR_XXX", 0x0001, 1256, "TWLG_ARABIC", "arabic", "???"},  // 4
    {OsL(49), "L_AR_DZA", 0x1401, 1256, "TWLG_ARABIC_ALGERIA", "arabic", "dza"},  // 5
    {OsL(49), "L_AR_BHR", 0x3C01, 1256, "TWLG_ARABIC_BAHRAIN", "arabic", "bhr"},  // 6
    {OsL(49), "L_AR_EGY", 0x0C01, 1256, "TWLG_ARABIC_EGYPT", "arabic", "egy"},  // 7
    {OsL(49), "L_AR_IRQ", 0x0801, 1256, "TWLG_ARABIC_IRAQ", "arabic", "irq"},  // 8
    {OsL(49), "L_AR_JOR", 0x2C01, 1256, "TWLG_ARABIC_JORDAN", "arabic", "jor"},  // 9
    {OsL(49), "L_AR_KWT", 0x3401, 1256, "TWLG_ARABIC_KUWAIT", "arabic", "kwt"},  // 10
    {OsL(49), "L_AR_LBN", 0x3001, 1256, "TWLG_ARABIC_LEBANON", "arabic", "lbn"},  // 11
    {OsL(49), "L_AR_LBY", 0x1001, 1256, "TWLG_ARABIC_LIBYA", "arabic", "lby"},  // 12
    {OsL(49), "L_AR_MAR", 0x1801, 1256, "TWLG_ARABIC_MOROCCO", "arabic", "mar"},  // 13
    {OsL(49), "L_AR_OMN", 0x2001, 1256, "TWLG_ARABIC_OMAN", "arabic", "omn"},  // 14
    {OsL(49), "L_AR_QAT", 0x4001, 1256, "TWLG_ARABIC_QATAR", "arabic", "qat"},  // 15
    {OsL(49), "L_AR_SAU", 0x0401, 1256, "TWLG_ARABIC_SAUDIARABIA", "arabic", "sau"},  // 16
    {OsL(49), "L_AR_SYR", 0x2801, 1256, "TWLG_ARABIC_SYRIA", "arabic", "syr"},  // 17
    {OsL(49), "L_AR_TUN", 0x1C01, 1256, "TWLG_ARABIC_TUNISIA", "arabic", "tun"},  // 18
    {OsL(49), "L_AR_ARE", 0x3801, 1256, "TWLG_ARABIC_UAE", "arabic", "are"},  // 19
    {OsL(49), "L_AR_YEM", 0x2401, 1256, "TWLG_ARABIC_YEMEN", "arabic", "yem"},  // 20
    {OsL(49), "L_EU_ZZZ", 0x004D, 1252, "TWLG_ASSAMESE", "assamese", "???"},  // 21
    {OsL(49), "L_EU_XXX", 0x002D, 1252, "TWLG_BASQUE", "basque", "???"},  // 22
    {OsL(49), "L_EU_ZZZ", 0x0045, 1252, "TWLG_BENGALI", "bengali", "???"},  // 23
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_BIHARI", "bihari", "???"},  // 24
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_BODO", "bodo", "???"},  // 25
    {OsL(49), "L_BG_BGR", 0x0002, 1251, "TWLG_BULGARIAN", "bulgarian", "bgr"},  // 26
    {OsL(49), "L_XX_XXX", 0x0023, 1251, "TWLG_BELARUSIAN", "belarusian", "???"},  // 27
    {OsL(49), "L_CA_XXX", 0x0003, 1252, "TWLG_CATALAN", "catalan", "???"},  // 28
    {OsL(29), "L_CH_CHN", 0x0004, 936, "TWLG_CHINESE", "chinese", "chn"},  // 29
    {OsL(34), "L_CH_HKG", 0x0C04, 950, "TWLG_CHINESE_HONGKONG", "chinese", "hkg"},  // 30
    {OsL(29), "L_CH_PRC", 0x0804, 936, "TWLG_CHINESE_PRC", "chinese", "prc"},  // 31
    {OsL(29), "L_CH_CHN", 0x0804, 936, "TWLG_CHINESE_SIMPLIFIED", "chinese", "chn"},  // 32
    {OsL(29), "L_CH_SGP", 0x1004, 936, "TWLG_CHINESE_SINGAPORE", "chinese", "sgp"},  // 33
    {OsL(34), "L_CH_TWN", 0x0404, 950, "TWLG_CHINESE_TAIWAN", "chinese", "twn"},  // 34
    {OsL(34), "L_CH_TWN", 0x0404, 950, "TWLG_CHINESE_TRADITIONAL", "chinese", "twn"},  // 35
    {OsL(49), "L_HR_HRV", 0x001A, 1250, "TWLG_CROATIA", "croatian", "hrv"},  // 36
    {OsL(37), "L_CS_CZE", 0x0405, 1250, "TWLG_CZECH", "czech", "cze"},  // 37
    {OsL(49), "L_DA_DNK", 0x0006, 1252, "TWLG_DANISH", "danish", "dnk"},  // 38
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_DOGRI", "dogri", "???"},  // 39
    {OsL(40), "L_NL_NLD", 0x0413, 1252, "TWLG_DUTCH", "dutch", "nld"},  // 40
    {OsL(40), "L_NL_BEL", 0x0813, 1252, "TWLG_DUTCH_BELGIAN", "dutch", "bel"},  // 41
    {OsL(49), "L_EN_USA", 0x0009, 1252, "TWLG_ENGLISH", "english", "usa"},  // 42
    {OsL(48), "L_EN_AUS", 0x0C09, 1252, "TWLG_ENGLISH_AUSTRALIAN", "english", "aus"},  // 43
    {OsL(48), "L_EN_CAN", 0x1009, 1252, "TWLG_ENGLISH_CANADIAN", "english", "can"},  // 44
    {OsL(48), "L_EN_IRL", 0x1809, 1252, "TWLG_ENGLISH_IRELAND", "english", "irl"},  // 45
    {OsL(48), "L_EN_NZL", 0x1409, 1252, "TWLG_ENGLISH_NEWZEALAND", "english", "nzl"},  // 46
    {OsL(48), "L_EN_ZAF", 0x1C09, 1252, "TWLG_ENGLISH_SOUTHAFRICA", "english", "zaf"},  // 47
    {OsL(48), "L_EN_GBR", 0x0809, 1252, "TWLG_ENGLISH_UK", "english", "gbr"},  // 48
    {OsL(49), "L_EN_USA", 0x0409, 1252, "TWLG_ENGLISH_USA", "english", "usa"},  // 49
    {OsL(49), "L_ET_EST", 0x0025, 1257, "TWLG_ESTONIAN", "estonian", "est"},  // 50
    {OsL(49), "L_FO_FRO", 0x0038, 1250, "TWLG_FAEROESE", "faeroese", "fro"},  // 51
    {OsL(49), "L_XX_XXX", 0x0029, 1256, "TWLG_FARSI", "farsi", "???"},  // 52
    {OsL(49), "L_FI_FIN", 0x000B, 1252, "TWLG_FINNISH", "finnish", "fin"},  // 53
    {OsL(54), "L_FR_FRA", 0x040C, 1252, "TWLG_FRENCH", "french", "fra"},  // 54
    {OsL(54), "L_FR_BEL", 0x080C, 1252, "TWLG_FRENCH_BELGIAN", "french", "bel"},  // 55
    {OsL(54), "L_FR_CAN", 0x0C0C, 1252, "TWLG_FRENCH_CANADIAN", "french", "can"},  // 56
    {OsL(54), "L_FR_LUX", 0x140C, 1252, "TWLG_FRENCH_LUXEMBOURG", "french", "lux"},  // 57
    {OsL(54), "L_FR_CHE", 0x100C, 1252, "TWLG_FRENCH_SWISS", "french", "che"},  // 58
    {OsL(59), "L_DE_DEU", 0x0407, 1252, "TWLG_GERMAN", "german", "deu"},  // 59
    {OsL(59), "L_DE_AUT", 0x0C07, 1252, "TWLG_GERMAN_AUSTRIAN", "german", "aut"},  // 60
    {OsL(59), "L_DE_LIE", 0x1407, 1252, "TWLG_GERMAN_LIECHTENSTEIN", "german", "lie"},  // 61
    {OsL(59), "L_DE_LUX", 0x1007, 1252, "TWLG_GERMAN_LUXEMBOURG", "german", "lux"},  // 62
    {OsL(59), "L_DE_CHE", 0x0807, 1252, "TWLG_GERMAN_SWISS", "german", "che"},  // 63
    {OsL(64), "L_EL_GRC", 0x0408, 1253, "TWLG_GREEK", "greek", "grc"},  // 64
    {OsL(49), "L_EU_ZZZ", 0x0047, 1252, "TWLG_GUJARATI", "gujarati", "???"},  // 65
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_HARYANVI", "haryanvi", "???"},  // 66
    {OsL(49), "L_HE_ISR", 0x000D, 1255, "TWLG_HEBREW", "hebrew", "isr"},  // 67
    {OsL(49), "L_EU_ZZZ", 0x0039, 1252, "TWLG_HINDI", "hindi", "???"},  // 68
    {OsL(49), "L_HU_HUN", 0x000E, 1250, "TWLG_HUNGARIAN", "hungarian", "hun"},  // 69
    {OsL(49), "L_IS_ISL", 0x000F, 1252, "TWLG_ICELANDIC", "icelandic", "isl"},  // 70
    {OsL(49), "L_ID_IDN", 0x0021, 1252, "TWLG_INDONESIAN", "indonesian", "idn"},  // 71
    {OsL(72), "L_IT_ITA", 0x0410, 1252, "TWLG_ITALIAN", "italian", "ita"},  // 72
    {OsL(72), "L_IT_CHE", 0x0810, 1252, "TWLG_ITALIAN_SWISS", "italian", "che"},  // 73
    {OsL(74), "L_JA_JPN", 0x0411, 932, "TWLG_JAPANESE", "japanese", "jpn"},  // 74
    {OsL(49), "L_EU_ZZZ", 0x004B, 1252, "TWLG_KANNADA", "kannada", "???"},  // 75
    {OsL(49), "L_EU_ZZZ", 0x0060, 1252, "TWLG_KASHMIRI", "kashmiri", "???"},  // 76
    {OsL(77), "L_KO_KOR", 0x0412, 949, "TWLG_KOREAN", "korean", "kor"},  // 77
    {OsL(49), "L_KO_XXX", 0x0412, 1361, "TWLG_KOREAN_JOHAB", "korean", "???"},  // 78
    {OsL(49), "L_LV_LVA", 0x0026, 1257, "TWLG_LATVIAN", "latvian", "lva"},  // 79
    {OsL(49), "L_LT_LTU", 0x0027, 1257, "TWLG_LITHUANIAN", "lithuanian", "ltu"},  // 80
    {OsL(49), "L_EU_ZZZ", 0x004C, 1252, "TWLG_MALAYALAM", "malayalam", "???"},  // 81
    {OsL(49), "L_EU_ZZZ", 0x004E, 1252, "TWLG_MARATHI", "marathi", "???"},  // 82
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_MARWARI", "marwari", "???"},  // 83
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_MEGHALAYAN", "meghalayan", "???"},  // 84
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_MIZO", "mizo", "???"},  // 85
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_NAGA", "naga", "???"},  // 86
    {OsL(49), "L_NO_NOR", 0x0014, 1252, "TWLG_NORWEGIAN", "norwegian", "nor"},  // 87
    {OsL(49), "L_NB_NOR", 0x0414, 1252, "TWLG_NORWEGIAN_BOKMAL", "norwegian", "nor"},  // 88
    {OsL(49), "L_NN_NOR", 0x0814, 1252, "TWLG_NORWEGIAN_NYNORSK", "norwegian", "nor"},  // 89
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_ORISSI", "orissi", "???"},  // 90
    {OsL(91), "L_PL_POL", 0x0015, 1250, "TWLG_POLISH", "polish", "pol"},  // 91
    {OsL(92), "L_PT_PRT", 0x0816, 1250, "TWLG_PORTUGUESE", "portuguese", "prt"},  // 92
    {OsL(93), "L_PT_BRA", 0x0416, 1252, "TWLG_PORTUGUESE_BRAZIL", "portuguese", "bra"},  // 93
    {OsL(49), "L_EU_ZZZ", 0x0046, 1252, "TWLG_PUNJABI", "punjabi", "???"},  // 94
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_PUSHTU", "pushtu", "???"},  // 95
    {OsL(49), "L_RO_ROU", 0x0018, 1250, "TWLG_ROMANIAN", "romanian", "rou"},  // 96
    {OsL(97), "L_RU_RUS", 0x0419, 1251, "TWLG_RUSSIAN", "russian", "rus"},  // 97
    {OsL(49), "L_EU_ZZZ", 0x0C1A, 1252, "TWLG_SERBIAN_CYRILLIC", "serbian", "???"},  // 98
    {OsL(49), "L_SR_YUG", 0x081A, 1250, "TWLG_SERBIAN_LATIN", "serbian", "yug"},  // 99
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_SIKKIMI", "sikkimi", "???"},  // 100
    {OsL(49), "L_SK_SVK", 0x001B, 1250, "TWLG_SLOVAK", "slovak", "svk"},  // 101
    {OsL(49), "L_SL_SVN", 0x0024, 1250, "TWLG_SLOVENIAN", "slovenian", "svn"},  // 102
    {OsL(103), "L_ES_ESP", 0x040A, 1252, "TWLG_SPANISH", "spanish", "esp"},  // 103
    {OsL(103), "L_ES_MEX", 0x080A, 1252, "TWLG_SPANISH_MEXICAN", "spanish", "mex"},  // 104
    {OsL(103), "L_ES_ESP", 0x0C0A, 1252, "TWLG_SPANISH_MODERN", "spanish", "esp"},  // 105
    {OsL(49), "L_SV_SWE", 0x041D, 1252, "TWLG_SWEDISH", "swedish", "swe"},  // 106
    {OsL(49), "L_EU_ZZZ", 0x081D, 1252, "TWLG_SWEDISH_FINLAND", "swedish", "???"},  // 107
    {OsL(49), "L_EU_ZZZ", 0x0049, 1252, "TWLG_TAMIL", "tamil", "???"},  // 108
    {OsL(49), "L_EU_ZZZ", 0x004A, 1252, "TWLG_TELUGU", "telugu", "???"},  // 109
    {OsL(49), "L_TH_THA", 0x001E, 874, "TWLG_THAI", "thai", "tha"},  // 110
    {OsL(49), "L_EU_ZZZ", 0x270F, 1252, "TWLG_TRIPURI", "tripuri", "???"},  // 111
    {OsL(112), "L_TR_TUR", 0x041F, 1254, "TWLG_TURKISH", "turkish", "tur"},  // 112
    {OsL(49), "L_UK_UKR", 0x0022, 1251, "TWLG_UKRANIAN", "ukranian", "ukr"},  // 113
    {OsL(49), "L_EU_ZZZ", 0x0020, 1252, "TWLG_URDU", "urdu", "???"},  // 114
    {OsL(49), "L_EU_ZZZ", 0x002A, 1252, "TWLG_VIETNAMESE", "vietnamese", "???"},  // 115
    {OsL(116), "", 0, 0, "0", "0", "0"},  // 116: end of the table
};
// clang-format on
