#include "engines/RegCleaner.h"

#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "engines/RegBackupRecords.h"
#include "engines/RegExport.h"
#include "engines/RegFindingState.h"
#include "engines/RegScanDefine.h"
#include "public/Messages.h"
#include "public/PublicFuns.h"
#include "public/WowRegistry.h"
#include "public/ChangeDoor.h"
#include "public/DataFolder.h"
#include "classlib/FileForWriting.h"

namespace RegCleaner {

class TCleanThread : public classlib::TThread {
public:
    explicit TCleanThread(TRegCleaner& cleaner) : cleaner_(cleaner) {}
    ~TCleanThread() override { Stop(); }
protected:
    void Execute() override { cleaner_.Run(); }
private:
    TRegCleaner& cleaner_;
};

namespace {

std::mutex gStarterLock;
ThreadStarter gStarter;

void StartThread(classlib::TThread& thread) {
    ThreadStarter starter;
    {
        std::lock_guard<std::mutex> lock(gStarterLock);
        starter = gStarter;
    }
    if (starter)
        starter(thread);
    else
        thread.Start();
}

std::wstring WithoutTrailingBackslash(std::wstring key) {
    if (!key.empty() && key.back() == L'\\') key.pop_back();
    return key;
}

// The key that a finding of Kind 2 removes: the text before the last backslash.
std::wstring ParentKey(const std::wstring& key) {
    std::wstring k = WithoutTrailingBackslash(key);
    size_t p = k.rfind(L'\\');
    return p == std::wstring::npos ? std::wstring() : k.substr(0, p);
}

// The unnamed value is named by the default-value label in findings.
std::wstring RealValueName(const std::wstring& valueName) {
    return valueName == RegScanDefine::DefaultValueText() ? std::wstring() : valueName;
}

std::wstring LongTimeText() {
    wchar_t buf[128] = {};
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, buf, 128) == 0) return {};
    return buf;
}

}  // namespace

// ---- Routines -----------------------------------------------------------------------------------

void SetThreadStarter(ThreadStarter starter) {
    std::lock_guard<std::mutex> lock(gStarterLock);
    gStarter = std::move(starter);
}

std::wstring EntryText(const TResultData& entry) {
    std::wstring text = RegExport::RegRootName(entry.RootKey) + L"\\" + WithoutTrailingBackslash(entry.Key);
    if (entry.Kind == kRemoveValue) {
        std::wstring name = RealValueName(entry.ValueName);
        if (!name.empty()) text += L"\\" + name;
    }
    return text;
}

std::wstring UniqueBackupName(const std::wstring& folder, const std::wstring& base) {
    std::wstring name = base;
    for (int n = 2; GetFileAttributesW((folder + name + L".reg").c_str()) != INVALID_FILE_ATTRIBUTES; ++n)
        name = base + L" (" + std::to_wstring(n) + L")";
    return name;
}

bool DeleteKeyPath(HKEY rootKey, const std::wstring& keyPath) {
    if (classlib::Trim(keyPath).empty()) return false;
    return WowRegistry::DeleteKeyPath(rootKey, keyPath, RegScanDefine::ViewAccess(keyPath, KEY_ALL_ACCESS),
                                      WowRegistry::KeyPathTrim::TrailingBackslash);
}

bool DeleteValueAt(HKEY rootKey, const std::wstring& key, const std::wstring& valueName) {
    return WowRegistry::DeleteValue(rootKey, key, valueName, RegScanDefine::ViewAccess(key, KEY_ALL_ACCESS));
}

namespace {

enum class TKeyState { Present, Absent, Unreadable };

int RootCode(HKEY rootKey) {
    if (rootKey == HKEY_CLASSES_ROOT) return 1;
    if (rootKey == HKEY_CURRENT_USER) return 2;
    if (rootKey == HKEY_LOCAL_MACHINE) return 3;
    if (rootKey == HKEY_USERS) return 5;
    return 0;
}

// The key opened for reading in the view the export and the removal use, so that what is removed
// is what was saved: itself (a registry link not followed) for a finding that removes the key, as
// the path leads for one that removes a value. Another root counts as unreadable.
TKeyState BackupKeyState(HKEY rootKey, const std::wstring& key, bool itself) {
    if (RootCode(rootKey) == 0) return TKeyState::Unreadable;
    std::wstring k = WithoutTrailingBackslash(key);
    HKEY h = nullptr;
    LONG rc = RegOpenKeyExW(rootKey, k.c_str(), itself ? REG_OPTION_OPEN_LINK : 0,
                            RegScanDefine::ViewAccess(k, KEY_READ), &h);
    if (rc == ERROR_SUCCESS) {
        RegCloseKey(h);
        return TKeyState::Present;
    }
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND ? TKeyState::Absent : TKeyState::Unreadable;
}

}  // namespace

int BackupRootCode(HKEY rootKey, const std::wstring& key) {
    return BackupKeyState(rootKey, key, true) == TKeyState::Present ? RootCode(rootKey) : 0;
}

bool AppendErrorLog(const std::wstring& fileName, const std::wstring& entryText, const std::wstring& reason) {
    if (PublicFuns::IsFileLocked(fileName)) return false;
    std::wstring lines = L"Time: " + LongTimeText() + L" Problems:\r\n" + std::wstring(71, L'=') + L"\r\n" +
                         L"Key: " + entryText + L"\r\n" + L"Reason: " + reason + L"\r\n" + std::wstring(71, L'-') +
                         L"\r\n";
    std::string bytes = classlib::WideToAnsi(lines);
    // Opened on itself: a link placed at the name is refused, never written through.
    HANDLE h = classlib::CreateFileForWriting(fileName, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    CloseHandle(h);
    return ok;
}

// ---- TRegCleaner --------------------------------------------------------------------------------

TRegCleaner::TRegCleaner() = default;

TRegCleaner::~TRegCleaner() {
    WaitFor();
    thread_.reset();
    CloseValueKey();   // a clean that ended early leaves none open
}

void TRegCleaner::WaitFor() {
    if (thread_) thread_->WaitFor();
}

TRegData TRegCleaner::Current() const {
    std::lock_guard<std::mutex> lock(lock_);
    return current_;
}

std::wstring TRegCleaner::BackupName() const {
    std::lock_guard<std::mutex> lock(lock_);
    return backupName_;
}

classlib::TStringList TRegCleaner::FailedEntries() const {
    std::lock_guard<std::mutex> lock(lock_);
    return failedEntries_;
}

void TRegCleaner::SetCurrent(const TRegData& data) {
    std::lock_guard<std::mutex> lock(lock_);
    current_ = data;
}

void TRegCleaner::Send(WPARAM code, LPARAM value) {
    if (Window) SendMessageW(Window, msg::WM_REGCLEAN_NOTIFY, code, value);
}

void TRegCleaner::NotifyStarted() {
    busy_.store(true);
    Send(msg::REGCLEAN_STARTED, 0);
}

void TRegCleaner::NotifyStage() { Send(msg::REGCLEAN_STAGE, stage_.load()); }

void TRegCleaner::NotifyFinished() {
    busy_.store(false);
    Send(msg::REGCLEAN_ENDED, 0);
}

void TRegCleaner::Start() {
    if (busy_.load()) return;
    if (DataFolder.empty() || !classlib::DirectoryExists(DataFolder)) return;
    if (thread_) {             // the previous clean's thread has sent its end message already
        thread_->WaitFor();
        thread_.reset();
    }
    cleaned_ = 0;
    processed_ = 0;
    removedSafe_ = 0;
    removedUnsafe_ = 0;
    gone_ = 0;
    failed_ = 0;
    DataFolder = classlib::IncludeTrailingBackslash(DataFolder);
    NotifyStarted();
    if (!Threaded) {
        Run();
        return;
    }
    try {
        thread_ = std::make_unique<TCleanThread>(*this);
        StartThread(*thread_);
        return;
    } catch (...) {
        thread_.reset();
    }
    // No thread: nothing was removed, and the run still ends with its end message.
    {
        std::lock_guard<std::mutex> lock(lock_);
        backupName_.clear();
        failedEntries_.Clear();
    }
    FailAll(L"The clean could not start.");
    NotifyFinished();
}

void TRegCleaner::Run() {
    {
        // The name always belongs to this clean: none when it wrote no backup.
        std::lock_guard<std::mutex> lock(lock_);
        backupName_.clear();
        failedEntries_.Clear();
    }
    refused_.clear();
    try {
        if (MakeBackup && !Backup())
            FailAll(L"Backup failed.");
        else
            Clean();
    } catch (...) {
        // Whatever went wrong, the owner hears the end and is not left waiting on a busy cleaner.
    }
    NotifyFinished();
}

bool TRegCleaner::Backup() {
    stage_ = 0;
    NotifyStage();
    std::wstring folder = DataFolder + L"Backup\\";
    ::DataFolder::MakeFolder(folder);
    std::wstring computer = RegScanDefine::GetComputerNameText();
    std::wstring stamp = RegScanDefine::GetTimeStampText();
    std::wstring name = UniqueBackupName(folder, computer.empty() ? stamp : computer + L" " + stamp);
    std::wstring fileName = folder + name + L".reg";

    // A buffer of its own: the bytes are written and recorded from memory, never read back from
    // the user-writable folder.
    RegExport::TRegExportBuffer buffer;
    bool anySaved = false, complete = true;
    HKEY lastRoot = nullptr;
    std::wstring lastKey;
    bool haveLast = false, lastItself = false, lastRefused = false;
    refused_.clear();
    for (size_t i = entries_.size(); i-- > 0;) {
        const TResultData* e = entries_[i];
        if (!e || !e->Checked) continue;
        SetCurrent(*e);
        std::wstring key = e->Key;
        if (e->Kind == kRemoveParentKey) {
            std::wstring parent = ParentKey(key);
            key = classlib::Trim(parent).empty() ? e->Key : parent;
        }
        key = WithoutTrailingBackslash(key);
        // A key finding removes the key itself (a link as the link); a value finding removes the
        // value the path leads to, so that is what gets saved.
        const bool itself = e->Kind != kRemoveValue;
        if (haveLast && lastRoot == e->RootKey && lastItself == itself && classlib::SameText(lastKey, key)) {
            if (lastRefused) refused_.insert(e);
            continue;
        }
        haveLast = true;
        lastRoot = e->RootKey;
        lastKey = key;
        lastItself = itself;
        lastRefused = false;
        // Any key that is there and not saved in full makes the whole backup fail; a key that is
        // not there has nothing to save.
        switch (BackupKeyState(e->RootKey, key, itself)) {
        case TKeyState::Present:
            if (buffer.AppendKey(e->RootKey, key, !itself)) {
                anySaved = true;
            } else if (buffer.NameRefused()) {
                // A name the backup's text cannot carry (a line break, a header's end): the finding
                // cannot be saved, so it stays where it is and is reported; the others go on.
                refused_.insert(e);
                lastRefused = true;
            } else {
                complete = false;
            }
            break;
        case TKeyState::Absent:
            break;
        case TKeyState::Unreadable:
            complete = false;
            break;
        }
    }
    // An incomplete backup is no backup: no file is left. A backup whose record cannot be written
    // counts as none too (the restore refuses it): nothing is removed.
    bool written = false;
    if (complete && anySaved) {
        const std::wstring text = L"\xFEFF" + buffer.Text();
        const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
        // The keys it holds are recorded with it: a restore writes nothing else.
        const bool fileWritten = RegBackupRecords::WriteNewFile(fileName, bytes);
        written = fileWritten && RegBackupRecords::RecordBackupKeys(fileName, buffer.Keys()) &&
                  RegBackupRecords::RecordBackup(fileName, RegBackupRecords::Sha256Of(bytes));
        // Its file and whatever part of its record was written go with it.
        if (fileWritten && !written) {
            RegBackupRecords::ForgetBackup(fileName);
            ChangeDoor::DeleteAsWritten(fileName);
        }
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        backupName_ = written ? name : std::wstring();
    }
    return complete && (written || !anySaved);
}

void TRegCleaner::FailAll(const wchar_t* reason) {
    for (size_t i = entries_.size(); i-- > 0;) {   // in the order the removal would have taken
        const TResultData* e = entries_[i];
        if (!e || !e->Checked) continue;
        ++processed_;
        Fail(*e, reason);
    }
}

void TRegCleaner::Clean() {
    stage_ = 1;
    {
        std::lock_guard<std::mutex> lock(lock_);
        failedEntries_.Clear();
    }
    NotifyStage();
    // The keys this clean removed: an entry found gone inside one (a value of it, a key below it)
    // went with it, by this clean, and counts as removed; one gone before the clean came, or the
    // same key named again by another finding, is counted apart (each entry counts once).
    std::vector<std::pair<HKEY, std::wstring>> removedKeys;
    const auto keyOf = [](const TResultData& e) {
        std::wstring key = WithoutTrailingBackslash(e.Key);
        if (e.Kind == kRemoveParentKey) key = ParentKey(key);
        return classlib::LowerCase(key);
    };
    const auto wentWithARemovedKey = [&](const TResultData& e) {
        const std::wstring key = keyOf(e);
        for (const auto& [root, removed] : removedKeys)
            if (root == e.RootKey && ((e.Kind == kRemoveValue && key == removed) || key.rfind(removed + L"\\", 0) == 0))
                return true;
        return false;
    };
    for (size_t i = entries_.size(); i-- > 0;) {
        const TResultData* e = entries_[i];
        if (!e || !e->Checked) continue;
        SetCurrent(*e);
        ++cleaned_;
        ++processed_;
        if (refused_.count(e)) {
            Fail(*e, L"A name in it cannot be saved in a backup: kept.");
            continue;
        }
        TRemoval removal = RemoveEntry(*e);
        if (removal == TRemoval::Removed && e->Kind != kRemoveValue) removedKeys.emplace_back(e->RootKey, keyOf(*e));
        if (removal == TRemoval::Gone && wentWithARemovedKey(*e)) removal = TRemoval::Removed;
        switch (removal) {
        case TRemoval::Removed:
            if (e->Safe)
                ++removedSafe_;
            else
                ++removedUnsafe_;
            break;
        case TRemoval::Gone:
            ++gone_;
            break;
        case TRemoval::Failed:
            break;   // counted by Fail
        }
    }
    CloseValueKey();
}

HKEY TRegCleaner::ValueKey(HKEY root, const std::wstring& key, LONG& rc) {
    rc = ERROR_SUCCESS;
    if (valueKey_.Opened && valueKey_.Root == root && valueKey_.Key == key) return valueKey_.Opened;
    CloseValueKey();
    HKEY h = nullptr;
    rc = RegFindingState::OpenFindingKey(root, key, false, KEY_READ | KEY_SET_VALUE, h);
    if (rc != ERROR_SUCCESS) return nullptr;
    valueKey_ = {root, key, h};
    return h;
}

void TRegCleaner::CloseValueKey() {
    if (valueKey_.Opened) RegCloseKey(valueKey_.Opened);
    valueKey_ = {};
}

TRegCleaner::TRemoval TRegCleaner::RemoveEntry(const TResultData& entry) {
    if (entry.Kind != kRemoveValue) CloseValueKey();   // no key goes while a handle below it is kept
    if (entry.HasSeen && (entry.Kind == kRemoveValue || entry.Kind == kRemoveKey || entry.Kind == kRemoveParentKey))
        return RemoveIfUnchanged(entry);
    switch (entry.Kind) {
    case kRemoveValue: {
        std::wstring name = RealValueName(entry.ValueName);
        if (DeleteValueAt(entry.RootKey, entry.Key, name)) return TRemoval::Removed;
        if (RegScanDefine::WowRegValueExists(entry.RootKey, entry.Key, name, true)) {
            Fail(entry, L"Remove value failed.");
            return TRemoval::Failed;
        }
        return TRemoval::Gone;
    }
    case kRemoveKey:
    case kRemoveParentKey: {
        std::wstring key = WithoutTrailingBackslash(entry.Key);
        if (entry.Kind == kRemoveParentKey) key = ParentKey(key);
        if (DeleteKeyPath(entry.RootKey, key)) return TRemoval::Removed;
        if (RegScanDefine::WowRegKeyExists(entry.RootKey, key, true)) {
            Fail(entry, L"Remove Key failed.");
            return TRemoval::Failed;
        }
        return TRemoval::Gone;
    }
    default:
        // Nothing this cleaner knows how to remove: the entry stays, and says so.
        Fail(entry, L"Unknown kind of entry.");
        return TRemoval::Failed;
    }
}

namespace {

bool IsMissing(LONG rc) { return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND; }

// Removes the key h was opened on (itself), with its subkeys, through that handle.
bool DeleteOpenedKey(HKEY h, const std::vector<std::wstring>& subKeys, REGSAM subKeyAccess) {
    for (const std::wstring& sub : subKeys) WowRegistry::DeleteKeyTree(h, sub, subKeyAccess);
    using Fn = LONG(NTAPI*)(HANDLE);
    static Fn deleteKey = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    return deleteKey && deleteKey(h) == 0;
}

}  // namespace

// The key is opened once; what it holds now is compared with what the scan saw, and the entry is
// removed through that same handle only when they match. A changed entry stays and fails.
TRegCleaner::TRemoval TRegCleaner::RemoveIfUnchanged(const TResultData& entry) {
    const bool isValue = entry.Kind == kRemoveValue;
    std::wstring key = WithoutTrailingBackslash(entry.Key);
    if (entry.Kind == kRemoveParentKey) key = ParentKey(key);
    if (classlib::Trim(key).empty()) {   // never the root itself
        Fail(entry, L"Remove Key failed.");
        return TRemoval::Failed;
    }
    // A value is read and removed through its key's handle, kept for the next values of that key;
    // a key is opened on itself, alone.
    HKEY h = nullptr;
    LONG rc = ERROR_SUCCESS;
    if (isValue) {
        h = ValueKey(entry.RootKey, key, rc);
    } else {
        rc = RegFindingState::OpenFindingKey(entry.RootKey, key, true, KEY_READ | DELETE, h);
    }
    if (rc != ERROR_SUCCESS) {
        // A key already gone is gone; a value whose key went before it fails, as without a record.
        if (IsMissing(rc) && !isValue) return TRemoval::Gone;
        Fail(entry, isValue ? L"Remove value failed." : L"Remove Key failed.");
        return TRemoval::Failed;
    }
    const std::wstring name = RealValueName(entry.ValueName);
    uint64_t now = 0;
    std::vector<std::wstring> subKeys;
    TRemoval result = TRemoval::Removed;
    const LONG read = isValue ? RegFindingState::HashValue(h, name, now)
                              : RegFindingState::HashKey(h, now, &subKeys) ? ERROR_SUCCESS : ERROR_READ_FAULT;
    if (isValue && read == ERROR_FILE_NOT_FOUND) {
        result = TRemoval::Gone;
    } else if (isValue && read == ERROR_KEY_DELETED) {   // its key went after it was opened
        Fail(entry, L"Remove value failed.");
        result = TRemoval::Failed;
    } else if (read != ERROR_SUCCESS || now != entry.Seen) {
        Fail(entry, L"Changed since the scan: kept.");
        result = TRemoval::Failed;
    } else if (!(isValue ? RegDeleteValueW(h, name.c_str()) == ERROR_SUCCESS
                         : DeleteOpenedKey(h, subKeys, RegScanDefine::ViewAccess(key, KEY_ALL_ACCESS)))) {
        Fail(entry, isValue ? L"Remove value failed." : L"Remove Key failed.");
        result = TRemoval::Failed;
    }
    if (!isValue) RegCloseKey(h);
    return result;
}

void TRegCleaner::Fail(const TResultData& entry, const wchar_t* reason) {
    ++failed_;
    std::wstring text = EntryText(entry);
    {
        std::lock_guard<std::mutex> lock(lock_);
        failedEntries_.Add(text);
    }
    AppendErrorLog(DataFolder + L"Errorlog.txt", text, reason);
}

}  // namespace RegCleaner
