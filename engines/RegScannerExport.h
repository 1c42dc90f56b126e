// The registry scan as the registry cleaner page and the checkup engine drive it: one scanner for
// the whole run, made on first use and freed (after its worker ended) when the program ends; the
// hives of other users that the scans loaded are unloaded then too.
#pragma once
#include "engines/RegScanTypes.h"

namespace RegScanner {
class TRegScanner;
}

namespace RegScannerExport {

// The scanner, or nullptr before the first SetupRegScan. The page adds skip entries to its Excluded.
RegScanner::TRegScanner* RegScannerObj();

// Prepares the scanner from Config: selects the other profiles to scan and loads their hives, takes
// the thread settings, categories, level, window and exclusions. False when the category list
// cannot be read (a missing entry).
bool SetupRegScan(const TRegScanConfig& config);
void StartRegScan();                        // when idle: starts a new scan
void StopRegScan();                         // when busy or paused: stops the scan
void PauseRegScan();                        // when busy: pauses the scan
void ResumeRegScan();                       // when paused: resumes the scan
TJobStatus GetRegScanStatus();              // SStop without a scanner
int32_t GetRegScanProgress();               // the KeyCount's lower half; 0 when negative or no scanner
void GetRegScanCurrentKey(std::wstring& text);
// Copies the finding being reported (only while 1125/2029 is handled); Checked := Safe.
void GetRegScanResult(TResultData* data);
// True while a scan runs or is paused.
bool IsRegBusy();

// Frees the scanner (waiting for its worker) and unloads the hives the scans loaded. Runs when the
// program ends; callable earlier.
void FinalizeRegScan();

}  // namespace RegScannerExport
