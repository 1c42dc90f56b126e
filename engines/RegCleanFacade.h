// The registry clean as the registry cleaner page and the checkup engine drive it: one cleaner for
// the whole run, made on first use and freed (after its clean ended) when the program ends.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "engines/RegScanTypes.h"

namespace RegCleaner {
class TRegCleaner;
}

namespace RegCleanFacade {

struct TRegCleanStats {
    int32_t ProcessedCount = 0;
    int32_t RemovedSafeCount = 0;
    int32_t RemovedUnsafeCount = 0;
    int32_t FailedCount = 0;
    // Ticked entries that were already gone; ProcessedCount is the sum of the other four.
    int32_t GoneCount = 0;
};

// The cleaner, or nullptr before the first InitRegClean.
RegCleaner::TRegCleaner* RegCleanerObj();

// Makes the cleaner when there is none and sets it up; Reserved is not used. Always true.
// The findings stay owned by the caller and must outlive the clean.
bool InitRegClean(HWND window, const std::wstring& dataFolder, const std::vector<TResultData*>& entries,
                  bool threaded, bool reserved, bool makeBackup);
// Starts the clean unless a scan or a clean runs.
void StartRegClean();
bool IsRegCleaning();
int32_t GetRegCleanedCount();
void GetRegCleanCurrent(TRegData& data);
void GetRegCleanStats(TRegCleanStats& stats);
void GetRegBackupName(std::wstring& name);
// Appends the entries of the last clean whose removal failed.
void GetRegCleanedList(classlib::TStringList* list);
// A scan runs or is paused, or a clean runs.
bool IsRegBusy();

// Frees the cleaner after its clean ended. Runs when the program ends; callable earlier.
void FinalizeRegClean();

}  // namespace RegCleanFacade
