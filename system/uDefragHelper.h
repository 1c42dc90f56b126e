// Registry hive compaction: the analysis saves a fresh, compact copy of every loaded hive (extension
// ".rhk") and measures it; the replacement hands each copy to Windows, which swaps it in at the next
// start and keeps the old hive as ".bak" beside its file. Progress goes to the page's window as
// message 2025 (public/Messages.h).
//
// The copies are made in the programs' work folder (administrators only), never beside a hive's own
// file: a user's hives lie in folders the user writes, and a copy there could be rewritten before
// the system loads it (with keys the access lists keep from the user). The replacement saves every
// hive again right before handing it over, so no registry change made after the analysis is rolled
// back, and hands over only a copy that loads as a hive, holds the live hive's top-level keys and is
// still the very file the save made (its volume and index, read through a handle, as at the save).
// A hive without a usable copy is left as it is and the others still go on; every hive says
// afterwards whether it was replaced and, if not, why. Destroying the helper stops and joins a
// running analysis before the caller's array is emptied, and removes the copies not handed over.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/Thread.h"

namespace uDefragHelper {

struct THiveInfo {
    std::wstring Name;          // "\REGISTRY\MACHINE\..." or "\REGISTRY\USER\..."
    std::wstring FileName;      // the hive file, drive path
    std::int32_t Size = 0;      // low 32 bits of its size
    std::wstring CompactFile;   // the saved copy (in the work folder); empty when there is none
    std::uint32_t CompactVolume = 0;   // the saved copy's volume and index, read through a handle
    std::uint64_t CompactIndex = 0;    // right after the save made it
    std::int32_t CompactSize = -1;   // -1 before analysis, 0 when the copy was discarded
    bool Replaced = false;      // the last replacement handed this hive's copy to Windows
    std::wstring Result;        // why it was not replaced (empty when it was, or before a replacement)
};
using THiveInfos = std::vector<THiveInfo>;

// The system calls of the compaction. The real one uses the core hive routines; tests replace parts
// (Wine's hive list is empty and its replacement call does nothing).
class IHiveSystem {
public:
    virtual ~IHiveSystem() = default;
    virtual void GetHiveList(classlib::TStringList& list);
    virtual bool OpenKey(HKEY root, const std::wstring& subKey, HKEY& key);   // READ_CONTROL (64-bit view)
    virtual bool KeyExists(HKEY root, const std::wstring& subKey);
    virtual bool SaveHive(HKEY key, const std::wstring& fileName);           // false: GetLastError tells
    virtual LONG ReplaceHive(HKEY key, const std::wstring& newFile, const std::wstring& oldFile);
    // The names of the top-level keys of a saved hive file, loaded as an application hive
    // (RegLoadAppKey) for reading; false when it does not load as a hive.
    virtual bool TopKeysOfCopy(const std::wstring& fileName, std::vector<std::wstring>& names);
    // The names of the subkeys of the live key (64-bit view); false when it cannot be listed.
    virtual bool TopKeysOfKey(HKEY root, const std::wstring& subKey, std::vector<std::wstring>& names);
};

// Whether a saved copy is the hive it was saved from: it loads as a hive and has the live key's
// top-level keys (compared without regard to case or order). False with the reason in Reason.
bool CopyMatchesHive(IHiveSystem& system, const std::wstring& copy, HKEY root, const std::wstring& subKey,
                     std::wstring* reason = nullptr);

// The SOFTWARE guard: a copy of the machine's SOFTWARE hive that would shrink it by more than 30 %, or
// a copy of such a hive of no size, is discarded (its file removed). Other hives stay as they are.
void ApplySoftwareGuard(THiveInfo& hive);

class THivesHelper;

class TProcessHiveThread : public classlib::TThread {
public:
    explicit TProcessHiveThread(THivesHelper* helper) : helper_(helper) {}
    ~TProcessHiveThread() override { Stop(); }
protected:
    void Execute() override;
private:
    THivesHelper* helper_;
};

class THivesHelper {
public:
    // Hives is the caller's array and is filled from the hive list at once; without one, LastError
    // says so and message 1128 goes out.
    THivesHelper(bool threaded, THiveInfos* hives, std::shared_ptr<IHiveSystem> system = nullptr);
    ~THivesHelper();   // stops and joins a running analysis, then empties the caller's array
    THivesHelper(const THivesHelper&) = delete;
    THivesHelper& operator=(const THivesHelper&) = delete;

    void Analyze();
    void ReplaceHives();
    void Stop() { Stopped = true; }
    // Stops a running analysis and waits (handling sent messages) until its worker has ended.
    void StopAndWait();
    bool KeyExists(HKEY root, const std::wstring& key);
    // "Replaced: <name>" / "Not replaced: <name> (<reason>)", one line per hive.
    std::wstring ReplaceReport() const;

    std::atomic<bool> Busy{false};
    std::wstring LastError;
    bool Threaded = false;
    std::atomic<int> Mode{0};
    int Current = -1;
    HWND Wnd = nullptr;
    std::atomic<bool> Stopped{false};

private:
    friend class TProcessHiveThread;
    void LoadHives();
    void RunAnalysis();
    void SaveCopy(THiveInfo& hive);
    void Finish();
    void Notify(WPARAM code, LPARAM value);
    void Error(const std::wstring& text);

    THiveInfos* Hives;
    std::shared_ptr<IHiveSystem> system_;
    std::unique_ptr<TProcessHiveThread> Thread;
};

}  // namespace uDefragHelper
