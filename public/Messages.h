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

// --- Waiting popup (TKelmHintForm) and the workers that close it ---------------------------------
// A worker ends the popup by posting WM_CLOSE with wParam = its result and lParam = this code; the
// popup closes only when lParam carries it.
inline constexpr std::uint32_t POPUP_CLOSE_CODE = 0x4B4C4D43u;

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
