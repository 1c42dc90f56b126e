/*
 * Exports the whole registry into an archive, or imports one, by driving the registry editor as a
 * separate process. Run picks the direction, stores the outcome in Result and then posts it to the
 * popup window; Execute does the same on the worker thread. Termination is tested only between
 * steps, so a running editor is not interrupted. Status texts reach the popup through the main
 * thread.
 */
#include "app/pages/uBRThread.h"

#include <mutex>

#include "Controls/Kelm/KelmWindowHint.h"
#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
#include "public/LanguageTexts.h"
#include "public/ScheduleTask.h"
#include "public/ZipArchive.h"

namespace uBRThread {

namespace {

std::mutex g_runnerLock;
TRegeditRunner g_runner;

}  // namespace

int RunRegeditFor(const std::wstring& arguments) {
    // Copied under the lock but called outside it, so a long run does not block SetRegeditRunner.
    TRegeditRunner runner;
    {
        std::lock_guard<std::mutex> g(g_runnerLock);
        runner = g_runner;
    }
    if (runner) return runner(arguments);
    const std::wstring exe = RegeditPath();
    // The 64-bit registry editor from a 32-bit program: the system folder without redirection.
    RegScanDefine::DisableWowRedirection();
    // The command line repeats the quoted path as its first argument. No return may come between
    // switching the redirection off and on again.
    const int code = UTaskFunEx::RunAndWait(exe, L"\"" + exe + L"\" " + arguments, SW_HIDE);
    RegScanDefine::RevertWowRedirection();
    return code;
}

namespace {

// A new empty file of a unique name in the temporary folder ("FullReg" and a number, ".tmp").
std::wstring UniqueTempFile() {
    wchar_t dir[MAX_PATH + 1] = {}, name[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH, dir);
    // The number 0 makes Windows choose a unique one and create the file, which reserves the name;
    // the caller has to delete it.
    if (n == 0 || n > MAX_PATH || !GetTempFileNameW(dir, L"FRg", 0, name)) return {};
    return name;
}

std::wstring Tr(const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Message", key, def); }

std::int64_t FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    return (static_cast<std::int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

}  // namespace

void SetRegeditRunner(TRegeditRunner runner) {
    std::lock_guard<std::mutex> g(g_runnerLock);
    g_runner = std::move(runner);
}

std::wstring RegeditPath() {
    wchar_t buf[MAX_PATH + 1] = {};
    // A length above MAX_PATH is the size needed, not the characters written, so the buffer is not
    // read then.
    const UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
    return classlib::IncludeTrailingBackslash(std::wstring(buf, n <= MAX_PATH ? n : 0)) + L"regedit.exe";
}

TBackThread::TBackThread(const std::wstring& folder, const std::wstring& fileName, bool backup)
    : Folder(folder), FileName(fileName), Backup(backup) {}

void TBackThread::Execute() { Run(); }

DWORD TBackThread::Run() {
    Result = Backup ? DoBackup() : DoRestore();
    // Posted rather than sent, so the worker does not wait for the popup; the result travels as
    // the first message parameter.
    if (PopupWnd) PostMessageW(PopupWnd, WM_CLOSE, Result, kelm::kKelmHintCloseCode);
    return Result;
}

void TBackThread::SetStatus(const std::wstring& text) {
    StatusText = text;
    if (!Popup) return;
    kelm::TKelmWindowHint* popup = Popup;
    // Popup and text are captured by value because the queued call can run after this method has
    // returned. The popup must still exist then.
    auto show = [popup, text] {
        popup->RestoreHint = text;
        popup->BuildImage(text);
    };
    if (classlib::IsMainThread())
        show();
    else
        Queue(show);
}

DWORD TBackThread::DoBackup() {
    // FileName itself becomes the full path, so one object serves one backup: Folder "C:\Bak" and
    // FileName "day1" give "C:\Bak\day1.rbk". The comparison ignores case, so ".RBK" gets no
    // second extension.
    FileName = classlib::IncludeTrailingBackslash(Folder) + FileName;
    if (!classlib::SameText(classlib::ExtractFileExt(FileName), L".rbk")) FileName += L".rbk";
    if (!classlib::DirectoryExists(Folder) && !classlib::ForceDirectories(Folder)) return ERROR_PATH_NOT_FOUND;
    if (Terminated()) return ERROR_CANCELLED;
    const std::wstring temp = UniqueTempFile();
    if (temp.empty()) return ERROR_CANNOT_MAKE;
    SetStatus(Tr(L"CreateBackup", L"Create backup file.."));
    DWORD result = 0;
    // The registry editor reports nothing useful in its exit code: the export is judged by its file.
    RunRegeditFor(L"/e \"" + temp + L"\"");
    // The temporary file starts with 0 bytes, so a size still at 0 means nothing was exported; -1
    // means it could not be read.
    if (FileSize(temp) <= 0)
        result = ERROR_FUNCTION_FAILED;
    else if (Terminated())
        result = ERROR_CANCELLED;
    else {
        SetStatus(Tr(L"Compress", L"Compressing..."));
        if (!ZipArchive::WriteArchive(FileName, {{temp, kEntryName}}, 9)) result = ERROR_WRITE_FAULT;
    }
    DeleteFileW(temp.c_str());
    return result;
}

DWORD TBackThread::DoRestore() {
    if (Terminated()) return ERROR_CANCELLED;
    if (FileName.empty()) return ERROR_FILE_NOT_FOUND;
    SetStatus(Tr(L"Extracte", L"Extract..."));
    const std::wstring temp = UniqueTempFile();
    if (temp.empty()) return ERROR_CANNOT_MAKE;
    DWORD result = 0;
    std::vector<std::string> entries;
    if (!ZipArchive::ListEntries(FileName, entries))
        result = ERROR_FILE_CORRUPT;
    else if (!ZipArchive::ExtractEntry(FileName, kEntryName, temp))
        // No "FullReg.rbk" in the archive, or a damaged one: nothing is imported.
        result = ERROR_FILE_CORRUPT;
    else if (Terminated())
        result = ERROR_CANCELLED;
    else {
        // Past this point the import runs to its end. There is no output file to judge it by, so
        // here the exit code decides, and any value but 0 becomes ERROR_FUNCTION_FAILED.
        SetStatus(Tr(L"RestoreReg", L"Restore Registry, this may take a few minutes.."));
        if (RunRegeditFor(L"/s \"" + temp + L"\"") != 0) result = ERROR_FUNCTION_FAILED;
    }
    DeleteFileW(temp.c_str());
    return result;
}

}  // namespace uBRThread
