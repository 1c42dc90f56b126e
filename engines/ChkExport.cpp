#include "engines/ChkExport.h"

#include <atomic>
#include <memory>

#include "classlib/OsFacts.h"
#include "classlib/Thread.h"
#include "engines/InstallerChecker.h"
#include "engines/SysCleanFuns.h"
#include "public/ChangeDoor.h"
#include "public/Messages.h"

namespace ChkExport {

namespace {

// The facade's worker: one job (0 scan, 1 clean) per object.
class TWorkThread : public classlib::TThread {
public:
    explicit TWorkThread(int mode) : mode_(mode) {}
    ~TWorkThread() override { Stop(); }
    // Busy until the job's end has been reported: a page that starts the next job as soon as it
    // reads the end message is heard, not silently ignored.
    bool Busy() const { return busy_ && !reported_; }
    bool Running() const { return busy_; }
    void MarkReported() { reported_ = true; }
protected:
    void Execute() override;
private:
    int mode_;
    std::atomic<bool> busy_{true};   // from creation to the end of the job
    std::atomic<bool> reported_{false};
};

thread_local TWorkThread* t_worker = nullptr;   // the facade worker running on this thread

struct State {
    std::unique_ptr<USysClean::TSysCleaner> cleaner;
    std::unique_ptr<UInstallerChecker::TInstallerChecker> checker;
    HWND wnd = nullptr;
    bool threaded = false;
    std::unique_ptr<TWorkThread> worker;
    // Workers that reported their end and may still be returning from that message; joined once
    // they have ended (never from inside their own end message, which the page may be handling).
    std::vector<std::unique_ptr<TWorkThread>> retired;
    std::vector<USysClean::TSysClsItem*> shown;
    std::unique_ptr<USysClean::TSysClsItem> installerItem;
    std::uint64_t cleanedSize = 0;
};

State& S() {
    static State state;
    return state;
}

void Notify(WPARAM code, LPARAM lParam) {
    if (S().wnd) SendMessageW(S().wnd, msg::WM_SYSCLEAN_NOTIFY, code, lParam);
}

// The last message of a job: from here on a new job may start.
void NotifyEnd(WPARAM code, LPARAM lParam) {
    if (t_worker) t_worker->MarkReported();
    Notify(code, lParam);
}

void RunScan() {
    Notify(msg::SYSCLEAN_SCAN_START, 0);
    if (S().cleaner) S().cleaner->Scan();
    if (S().checker && !S().checker->Busy()) S().checker->Start();
    NotifyEnd(msg::SYSCLEAN_SCAN_END, 0);
}

void CleanItem(USysClean::TSysClsItem& item) {
    if (item.Files.empty()) return;
    try {
        {
            // The files of one folder come one after another: the folder is opened and checked once
            // and held for them, then let go before emptied folders are removed.
            ChangeDoor::TListedDeletes batch;
            for (size_t i = item.Files.size(); i-- > 0;) {
                const auto& file = item.Files[i];
                // Only the file the scan listed, still in the rule's place: a folder on the way swapped
                // for a link since the scan, or another file under the name, is left alone. Space is
                // freed only when the file's last name goes: a name of a file other hard links keep
                // frees nothing.
                bool freed = false;
                if (SysCleanFuns::DeleteListedFile(batch, file.FileName, file.Seen, file.Place, &freed) && freed &&
                    file.Size > 0)
                    S().cleanedSize += static_cast<std::uint64_t>(file.Size);
            }
        }
        // Only what the clean emptied goes: a file that came after the scan, a link or an excluded
        // folder keeps its folder.
        const auto excluded = [&item](const std::wstring& folder) {
            const size_t slash = folder.find_last_of(L'\\');
            return slash != std::wstring::npos &&
                   USysClean::TSysCleaner::IsExcluded(item, folder.substr(0, slash), folder.substr(slash + 1));
        };
        for (const auto& folder : item.RemoveFolders) SysCleanFuns::RemoveEmptiedFolderTree(folder, excluded);
    } catch (...) {
    }
}

void RunClean() {
    Notify(msg::SYSCLEAN_CLEAN_START, 0);
    S().cleanedSize = 0;
    auto& shown = S().shown;
    for (size_t i = shown.size(); i-- > 0;) {
        USysClean::TSysClsItem* item = shown[i];
        if (!item || !item->Checked) continue;
        CleanItem(*item);
        Notify(msg::SYSCLEAN_ITEM_CLEANED, static_cast<LPARAM>(i));
        shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(i));
    }
    NotifyEnd(msg::SYSCLEAN_ITEM_CLEANED, msg::SYSCLEAN_CLEAN_END_MARK);
}

void TWorkThread::Execute() {
    t_worker = this;
    try {
        if (mode_ == 0) RunScan();
        else RunClean();
    } catch (...) {
    }
    busy_ = false;
}

void StartJob(int mode) {
    State& s = S();
    if (!s.cleaner) return;
    if (!s.threaded) {
        if (mode == 0) RunScan();
        else RunClean();
        return;
    }
    if (s.worker && s.worker->Busy()) return;
    std::erase_if(s.retired, [](const std::unique_ptr<TWorkThread>& w) { return !w->Running(); });
    if (s.worker) s.retired.push_back(std::move(s.worker));
    s.worker = std::make_unique<TWorkThread>(mode);
    s.worker->Start();
}

}  // namespace

bool InitSysClean(const std::wstring& rulesText, HWND wnd, bool threaded) {
    State& s = S();
    if (s.cleaner || s.checker) return false;
    s.wnd = wnd;
    s.threaded = threaded;
    s.cleaner = std::make_unique<USysClean::TSysCleaner>(rulesText);
    s.checker = std::make_unique<UInstallerChecker::TInstallerChecker>();
    return true;
}

void StartSysScan() { StartJob(0); }
void StartSysClean() { StartJob(1); }

std::vector<USysClean::TSysClsItem*>& GetSysCleanItems() {
    State& s = S();
    s.shown.clear();
    if (!s.cleaner) return s.shown;
    const int major = static_cast<int>(classlib::OsFacts().ReportedVersion().Major);
    for (int i = 0; i < s.cleaner->GetCount(); ++i) {
        USysClean::TSysClsItem* item = s.cleaner->GetItem(i);
        if (item->Size > 0 && item->OS <= major) s.shown.push_back(item);
    }
    s.installerItem.reset();
    if (s.checker && s.checker->GetCount() > 0) {
        auto item = std::make_unique<USysClean::TSysClsItem>();
        item->ShortTranName = L"Installer";
        item->ShortTitle = L"Obsolete Windows Installer";
        item->LongTranName = L"LongInstaller";
        item->LongTitle = L"Obsolete Windows Installer is useless files. They can be removed to free disk space.";
        item->Folders.Add(SysCleanFuns::IncludeSlash(SysCleanFuns::GetWindowsFolder()) + L"Installer\\");
        item->Kind = 0;
        const std::wstring installer = item->Folders[0];
        for (const auto& p : s.checker->Packages()) {
            USysClean::TFileInfo file{p.FileName, p.Size, {}, installer};
            if (!ChangeDoor::ReadIdentity(p.FileName, file.Seen)) file.Seen.Size = p.Size;
            item->Files.push_back(std::move(file));
            if (p.Size > 0) item->Size += static_cast<std::uint64_t>(p.Size);
        }
        item->Img = 10;
        item->Checked = item->IsRecommended = true;
        s.shown.push_back(item.get());
        s.installerItem = std::move(item);
    }
    return s.shown;
}

std::uint64_t GetSysCleanedSize() { return S().cleanedSize; }

bool IsSysCleanBusy() { return S().worker && S().worker->Busy(); }

void FinalizeSysClean() {
    State& s = S();
    s.worker.reset();
    s.retired.clear();
    s.checker.reset();
    s.cleaner.reset();
    s.installerItem.reset();
    s.shown.clear();
    s.wnd = nullptr;
    s.cleanedSize = 0;
}

}  // namespace ChkExport
