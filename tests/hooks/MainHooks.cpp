/*
 * Reads environment variables at start and, for those that are set, replaces parts of the main
 * program with test versions. One replacement wraps the current path system so that a chosen
 * folder counts as writable by administrators only. The other answers dialogs and logs each
 * request.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/DialogSeam.h"
#include "classlib/SysUtils.h"
#include "public/PathAtUse.h"
#include "tests/hooks/ProgramTestHooks.h"
#include "tests/support/AdminOnlyFolder.h"

namespace ProgramTestHooks {

namespace {
const wchar_t* KindName(DialogSeam::TDialogKind k) {
    using K = DialogSeam::TDialogKind;
    switch (k) {
    case K::MessageBox: return L"MessageBox";
    case K::OpenFile: return L"OpenFile";
    case K::SaveFile: return L"SaveFile";
    case K::Folder: return L"Folder";
    case K::Colour: return L"Colour";
    }
    // A kind outside the list leaves its column empty, and the line keeps its tab count.
    return L"";
}
}  // namespace

void InstallMainHooks() {
    wchar_t folder[MAX_PATH] = {};
    wchar_t users[MAX_PATH] = {};
    // Stays empty when unset, and is used only if the folder variable below is set as well.
    GetEnvironmentVariableW(L"CORVANE_USERS_FOLDER", users, MAX_PATH);
    if (GetEnvironmentVariableW(L"CORVANE_ADMIN_ONLY_FOLDER", folder, MAX_PATH))
        PathAtUse::SetSystem(std::make_shared<testsupport::TAdminOnlyFolderSystem>(PathAtUse::System(), folder, users));
    wchar_t buf[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"CORVANE_DIALOG_LOG", buf, MAX_PATH)) return;
    const std::wstring log = buf;
    // The handler copies the log path because it is called after this function has returned.
    DialogSeam::SetHandler([log](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
        // Opened and closed for each request, so finished lines can be read while the program
        // runs. If opening fails, the dialog is still answered.
        if (FILE* f = _wfopen(log.c_str(), L"ab")) {
            const std::string line = classlib::WideToUtf8(std::wstring(KindName(r.Kind)) + L"\t" +
                                                          classlib::IntToStr(r.Type) + L"\t" +
                                                          classlib::IntToStr(r.Buttons) + L"\t" + r.Caption + L"\t" +
                                                          r.Text + L"\n");
            fwrite(line.data(), 1, line.size(), f);
            fclose(f);
        }
        a.Result = r.Kind == DialogSeam::TDialogKind::MessageBox ? (r.Buttons == 3 ? 7 : 1) : 2;
        return true;
    });
}

}  // namespace ProgramTestHooks
