// Private window messages and codes that cross units or programs. Each block belongs to the unit
// named above it; append new blocks, keep the numbers as they are.
#pragma once
#include <cstdint>

namespace msg {

// --- System-file cleaner (ChkExport) -> system slimming page -------------------------------------
inline constexpr unsigned WM_SYSCLEAN_NOTIFY = 1324;   // wParam one of the codes below
inline constexpr unsigned SYSCLEAN_SCAN_START = 1325;
inline constexpr unsigned SYSCLEAN_SCAN_END = 1326;
inline constexpr unsigned SYSCLEAN_CLEAN_START = 1327;
inline constexpr unsigned SYSCLEAN_ITEM_CLEANED = 1328;  // lParam: index in the shown list, or the end mark
inline constexpr unsigned SYSCLEAN_CLEAN_END_MARK = 1001;  // lParam of the last 1328

// --- Secure eraser (EventHandler_File) -> shredder page ------------------------------------------
inline constexpr unsigned WM_ERASE_PROGRESS = 5140;   // wParam percent
inline constexpr unsigned WM_ERASE_START = 5141;
inline constexpr unsigned WM_ERASE_CANCEL = 5142;
inline constexpr unsigned WM_ERASE_END = 5143;
inline constexpr unsigned WM_ERASE_ITEMDONE = 5145;   // wParam the TDirFileInfo*

// --- Boot speed-up worker (TTuneupThread) -> boot speed-up tab, sent ---------------------------
inline constexpr unsigned WM_TUNEUP_START = 1725;
inline constexpr unsigned WM_TUNEUP_DONE = 1726;     // wParam the number of items that could not be switched off

// --- Disk-wiping library (VuskEraser.dll) -> disk eraser page ----------------------------------
inline constexpr unsigned WM_DISKERASE_PROGRESS = 5150;   // wParam percent of the run
inline constexpr unsigned WM_DISKERASE_START = 5151;
inline constexpr unsigned WM_DISKERASE_STOP = 5152;       // the run was stopped or cut short
inline constexpr unsigned WM_DISKERASE_FINISHED = 5153;   // every drive of the run was wiped
inline constexpr unsigned WM_DISKERASE_ERROR = 5154;      // wParam an error code of the library, lParam the drive letter
inline constexpr unsigned WM_DISKERASE_DONE = 5155;
inline constexpr unsigned WM_DISKERASE_DISK_CHANGED = 5160;   // a drive record changed
inline constexpr unsigned WM_DISKERASE_ANALYSE_DONE = 5161;

// --- Waiting popup (TKelmHintForm) and the workers that close it ---------------------------------
// A worker ends the popup by posting WM_CLOSE with wParam = its result and lParam = this code; the
// popup closes only when lParam carries it.
inline constexpr std::uint32_t POPUP_CLOSE_CODE = 0x4B484331u;   // the Kelm wait box's code

// --- Security checks (uExamBase.TVuskSafeCheck) -> checkup window --------------------------------
inline constexpr unsigned WM_SAFECHECK_NOTIFY = 2024;   // wParam one of the codes below
inline constexpr unsigned SAFECHECK_STEP = 2025;        // lParam SAFECHECK_RUN_MARK at run start, else the check's index
inline constexpr unsigned SAFECHECK_END = 2026;         // lParam SAFECHECK_RUN_MARK
inline constexpr unsigned SAFECHECK_RUN_MARK = 1001;

// --- Checkup tune-up area -> checkup window ------------------------------------------------------
inline constexpr unsigned WM_EXAM_TUNEUP_NOTIFY = 1924;  // wParam one of the codes below
inline constexpr unsigned EXAM_TUNEUP_DONE = 1925;
inline constexpr unsigned EXAM_TUNEUP_STEP = 1927;

}  // namespace msg

// --- Registry scanner (RegScanner.TRegScanner) -> registry cleaner page, checkup engine ---------
namespace msg {
inline constexpr unsigned WM_REGSCAN_NOTIFY = 1125;   // sent, never posted; wParam one of the codes below
inline constexpr unsigned REGSCAN_KEY = 2025;         // lParam 1: one progress tick, 0: text only
inline constexpr unsigned REGSCAN_CATEGORY = 2026;    // lParam the category that begins
inline constexpr unsigned REGSCAN_STARTED = 2027;
inline constexpr unsigned REGSCAN_ENDED = 2028;       // finished or stopped (status tells)
inline constexpr unsigned REGSCAN_FINDING = 2029;     // the finding is in CurData while handled
// --- Cleaning engine (TTrashHelper) -> its window; every report is sent, not posted --------------
inline constexpr unsigned WM_TRASH_NOTIFY = 3024;     // wParam one of the codes below
inline constexpr unsigned TRASH_SCAN_BEGIN = 3025;    // lParam TRASH_RUN_MARK or the item index
inline constexpr unsigned TRASH_SCAN_END = 3026;      // lParam TRASH_RUN_MARK or the item index
inline constexpr unsigned TRASH_PROGRESS = 3027;      // lParam the item index
inline constexpr unsigned TRASH_CLEAN_BEGIN = 3028;   // lParam TRASH_RUN_MARK or the item index
inline constexpr unsigned TRASH_CLEAN_END = 3029;     // lParam TRASH_RUN_MARK or the item index
inline constexpr unsigned TRASH_SCAN_ITEM = 3030;     // lParam the index of a ticked item about to be handled
inline constexpr unsigned TRASH_RUN_MARK = 1001;

}  // namespace msg

// --- Registry cleaner (RegCleaner.TRegCleaner) -> registry cleaner page, checkup engine ---------
namespace msg {
inline constexpr unsigned WM_REGCLEAN_NOTIFY = 1126;  // sent, never posted; wParam one of the codes below
inline constexpr unsigned REGCLEAN_STARTED = 2030;
inline constexpr unsigned REGCLEAN_ENDED = 2031;      // counters, failed entries and backup name are final
inline constexpr unsigned REGCLEAN_STAGE = 2032;      // lParam one of the stages below
inline constexpr unsigned REGCLEAN_STAGE_BACKUP = 0;
inline constexpr unsigned REGCLEAN_STAGE_REMOVE = 1;

// --- Hardware aggregate (THardware) -> the window given to its update thread ---------------------
inline constexpr unsigned WM_HARDWARE_REFRESHED = 3122;  // wParam the THardware, lParam 0; sent after each refresh
}  // namespace msg

// --- Registry hive compaction (uDefragHelper.THivesHelper) -> registry defragmenter page ---------
namespace msg {
inline constexpr unsigned WM_HIVE_NOTIFY = 2025;      // sent, never posted; wParam one of the codes below
inline constexpr unsigned HIVE_PASS_STARTED = 1125;   // lParam the mode (0 analysis, 1 replacement)
inline constexpr unsigned HIVE_PASS_FINISHED = 1126;  // lParam the mode
inline constexpr unsigned HIVE_DONE = 1127;           // lParam the index of the hive
inline constexpr unsigned HIVE_ERROR = 1128;          // the text is in LastError
}  // namespace msg

// --- Between the programs of the suite: main window, tray program, notice program ---------------
// Window classes the programs find each other by (top-level windows, any caption).
namespace msg {
inline constexpr const wchar_t* kMainWindowClass = L"TFrmKQMain";     // the main program's main window
inline constexpr const wchar_t* kTrayWindowClass = L"TFrmTrayMain";   // the tray program's hidden main form
inline constexpr const wchar_t* kPeerWindowClass = L"TFrmPeerMain";   // the second receiver of the language change
// The single-instance mutex of the main program (local name space).
inline constexpr const wchar_t* kMainMutexName = L"VuskOrbixMutex2012";

// To the main window (all use wParam only, lParam 0).
inline constexpr unsigned WM_KQ_RESTORE = 2026;        // sent by the tray program: restore and bring to front
inline constexpr unsigned WM_KQ_TRAY_EXIT = 2028;      // sent by the tray program: it exits, close the main window
inline constexpr unsigned WM_KQ_ONEKEY_CHECKUP = 2029; // posted: bring to front, select Checkup, start the checkup
inline constexpr unsigned WM_KQ_UNUSED_2030 = 2030;    // 2030 to 2033 have no handler
inline constexpr unsigned WM_KQ_BOOT_CHECK = 2035;     // posted by the tray's boot-time check; no handler
inline constexpr unsigned WM_KQ_SETTINGS = 2041;       // wParam SETTINGS_TRAY_PAGE or SETTINGS_STARTUP_PAGE
inline constexpr unsigned SETTINGS_TRAY_PAGE = 0;
inline constexpr unsigned SETTINGS_STARTUP_PAGE = 1;
inline constexpr unsigned WM_KQ_SHOW_PAGE = 3025;      // wParam one of the page codes below
inline constexpr unsigned WM_KQ_SUPPORT_REDRAW = 3476; // the support centre's unread messages changed
// From the main window.
inline constexpr unsigned WM_KQ_LANGUAGE_CHANGED = 2038;  // sent to the tray and peer windows
inline constexpr unsigned WM_KQ_SYS_PROTECT = 2044;       // posted to the tray window, wParam 1 on, 0 off
inline constexpr unsigned WM_TRAY_SETTINGS_CHANGED = 2041; // posted to the tray window after every save of the settings
// To the tray window: the boot-time check (no sender in the suite); the others without sender or handler.
inline constexpr unsigned WM_TRAY_BOOT_CHECK = 2040;
inline constexpr unsigned WM_TRAY_UNUSED_2027 = 2027;
inline constexpr unsigned WM_TRAY_UNUSED_2042 = 2042;
// Counts the pages post to their section shell; the shells ignore them.
inline constexpr unsigned WM_SECTION_COUNT_FIRST = 11025;  // 11025..11028 cleaner, 11029 tune-up
inline constexpr unsigned WM_SECTION_COUNT_LAST = 11029;
inline constexpr unsigned WM_TUNE_COUNT = 2036;

// Page codes of WM_KQ_SHOW_PAGE: section * 1000 + 25 + sub-page.
inline constexpr unsigned PAGE_REG_CLEAN = 4025, PAGE_COMMON_CLEAN = 4026, PAGE_ADV_CLEAN = 4027,
                          PAGE_SYS_SLIMMING = 4028, PAGE_BIG_FILE = 4029;
inline constexpr unsigned PAGE_TUNEUP = 5025, PAGE_DISK_DEFRAG = 5026, PAGE_REG_DEFRAG = 5027,
                          PAGE_STARTUP = 5028, PAGE_CONTEXT_MENU = 5029;
inline constexpr unsigned PAGE_PRIVACY_ERASE = 6025, PAGE_DISK_ERASE = 6026, PAGE_FILE_SHREDDER = 6027,
                          PAGE_PASSWORD = 6028;
inline constexpr unsigned PAGE_PROCESS_MONITOR = 7025, PAGE_HARDWARE = 7026;
// The code the "-privacyclean" switch sends: no page, only brings the window to the front.
inline constexpr unsigned PAGE_PRIVACY_NONE = 2032;

// A later start of the main program hands its command line to the running one as WM_COPYDATA with
// this dwData; the data is the command line as UTF-16 without its terminating zero.
inline constexpr unsigned long kCopyDataCommandLine = 0x4B51434Cu;
}  // namespace msg
