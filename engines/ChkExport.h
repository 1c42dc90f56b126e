// Facade of the system-file cleaner for the system slimming page: one cleaner, one installer
// checker, the list of items shown and one worker, reporting by message 1324 to the page's window.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/SysCleaner.h"

namespace ChkExport {

// Creates the cleaner from the rule text and the installer checker. False when they exist already.
bool InitSysClean(const std::wstring& rulesText, HWND wnd, bool threaded);
// Scans (1325 ... 1326). While a threaded job runs, a new request is ignored.
void StartSysScan();
// Cleans the ticked items of the shown list (1327, 1328 per item, 1328/1001).
void StartSysClean();
// The items with something found that are shown on this Windows, in rule order, plus the obsolete
// installer packages item last when there are any.
std::vector<USysClean::TSysClsItem*>& GetSysCleanItems();
std::uint64_t GetSysCleanedSize();
// True while the worker runs a job.
bool IsSysCleanBusy();
// Waits for the worker (pumping messages) and frees the cleaner, checker, items and worker; a new
// InitSysClean is possible afterwards. Program end and tests.
void FinalizeSysClean();

}  // namespace ChkExport
