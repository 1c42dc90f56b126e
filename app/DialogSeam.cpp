#include "app/DialogSeam.h"

#include <commdlg.h>
#include <shlobj.h>
#include <userenv.h>

#include <vector>

#include "classlib/SysUtils.h"
#include "public/ShellHelpers.h"

namespace DialogSeam {

namespace {
// The window a standard dialog belongs to. A window that is disabled has a modal dialog of ours in
// front of it (the settings dialog over the main window): the standard dialog belongs to that one.
// Owned by the disabled window, it would enable that window when it closes and bring it over the
// dialog in front, which then stays hidden behind it with its modal loop still running.
HWND UsableOwner(HWND owner) {
    if (!owner || IsWindowEnabled(owner)) return owner;
    auto usable = [](HWND w) { return w && IsWindowEnabled(w) && IsWindowVisible(w); };
    if (HWND popup = GetLastActivePopup(owner); popup != owner && usable(popup)) return popup;
    if (HWND active = GetActiveWindow(); usable(active)) return active;
    return owner;
}

THandler& Handler() {
    static THandler handler;
    return handler;
}

// The hook of a file dialog that comes up centred: once the dialog is laid out, it is moved over the
// rectangle the caller handed over (lCustData).
UINT_PTR CALLBACK CentringHook(HWND hook, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lParam);
        SetWindowLongPtrW(hook, GWLP_USERDATA, ofn ? ofn->lCustData : 0);
        return 0;
    }
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_INITDONE) {
        const auto* over = reinterpret_cast<const RECT*>(GetWindowLongPtrW(hook, GWLP_USERDATA));
        HWND dialog = GetParent(hook);
        RECT r{};
        if (over && dialog && GetWindowRect(dialog, &r)) {
            const POINT at = CentredOver(*over, SIZE{r.right - r.left, r.bottom - r.top});
            SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    return 0;
}

// Runs the system's open (or save) dialog with Flags added to the explorer look; Buf holds the
// initial path and gets the dialog's answer. Filter is "Name|pattern|..." as the pages write it.
// With Over, the dialog comes up centred over that window rectangle.
bool SystemFileDialog(HWND owner, const std::wstring& filter, std::vector<wchar_t>& buf, DWORD flags, bool save,
                      const std::wstring& initialFolder = L"", const RECT* over = nullptr) {
    std::wstring f = filter;
    for (auto& c : f)
        if (c == L'|') c = 0;
    f.push_back(0);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = UsableOwner(owner);
    ofn.lpstrFilter = f.c_str();
    ofn.lpstrFile = buf.data();
    ofn.nMaxFile = static_cast<DWORD>(buf.size());
    ofn.Flags = OFN_EXPLORER | flags;
    if (!initialFolder.empty()) ofn.lpstrInitialDir = initialFolder.c_str();
    if (over) {
        // A hooked dialog keeps its sizing grip only when asked for.
        ofn.Flags |= OFN_ENABLEHOOK | OFN_ENABLESIZING;
        ofn.lpfnHook = CentringHook;
        ofn.lCustData = reinterpret_cast<LPARAM>(over);
    }
    return (save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn)) != FALSE;
}

bool FileDialog(HWND owner, const std::wstring& filter, std::wstring& path, bool save) {
    TDialogRequest req;
    req.Kind = save ? TDialogKind::SaveFile : TDialogKind::OpenFile;
    req.Filter = filter;
    req.InitialPath = path;
    TDialogAnswer ans;
    if (Intercept(req, ans)) {
        if (ans.Result == 1) path = ans.Path;
        return ans.Result == 1;
    }
    std::vector<wchar_t> buf(32768, 0);
    path.copy(buf.data(), std::min(path.size(), buf.size() - 1));
    if (!SystemFileDialog(owner, filter, buf, save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST, save)) return false;
    path = buf.data();
    return true;
}
}  // namespace

void SetHandler(THandler handler) { Handler() = std::move(handler); }

bool Intercept(const TDialogRequest& request, TDialogAnswer& answer) {
    auto& h = Handler();
    return h && h(request, answer);
}

bool OpenFileDialog(HWND owner, const std::wstring& filter, std::wstring& path) {
    return FileDialog(owner, filter, path, false);
}
POINT CentredOver(const RECT& over, SIZE size) {
    return POINT{over.left + (over.right - over.left - size.cx) / 2, over.top + (over.bottom - over.top - size.cy) / 2};
}

bool OpenFilesDialog(HWND owner, const std::wstring& filter, std::vector<std::wstring>& paths, DWORD extraFlags,
                     const std::wstring& initialFolder, bool centred) {
    paths.clear();
    const DWORD flags = OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | extraFlags;
    TDialogRequest req;
    req.Kind = TDialogKind::OpenFile;
    req.Filter = filter;
    req.InitialPath = initialFolder;
    req.MultiSelect = true;
    req.Flags = flags;
    req.Owner = UsableOwner(owner);
    // Centred over the window it belongs to, as that window stands now.
    if (centred && req.Owner) GetWindowRect(req.Owner, &req.CentreOver);
    TDialogAnswer ans;
    if (Intercept(req, ans)) {
        if (ans.Result != 1) return false;
        paths = ans.Paths;
        if (paths.empty() && !ans.Path.empty()) paths.push_back(ans.Path);
        return !paths.empty();
    }
    std::vector<wchar_t> buf(65536, 0);
    const bool over = req.CentreOver.right > req.CentreOver.left && req.CentreOver.bottom > req.CentreOver.top;
    if (!SystemFileDialog(owner, filter, buf, flags, false, initialFolder, over ? &req.CentreOver : nullptr))
        return false;
    // One file: its full path. Several: the folder, then each name, each ended by a null.
    std::vector<std::wstring> parts;
    for (const wchar_t* p = buf.data(); *p; p += wcslen(p) + 1) parts.emplace_back(p);
    if (parts.size() == 1) {
        paths = parts;
    } else if (parts.size() > 1) {
        std::wstring folder = parts[0];
        if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
        for (size_t i = 1; i < parts.size(); ++i) paths.push_back(folder + parts[i]);
    }
    return !paths.empty();
}
bool SaveFileDialog(HWND owner, const std::wstring& filter, std::wstring& path) {
    return FileDialog(owner, filter, path, true);
}

bool FolderDialog(HWND owner, const std::wstring& title, std::wstring& folder) {
    TDialogRequest req;
    req.Kind = TDialogKind::Folder;
    req.Caption = title;
    req.InitialPath = folder;
    TDialogAnswer ans;
    if (Intercept(req, ans)) {
        if (ans.Result == 1) folder = ans.Path;
        return ans.Result == 1;
    }
    return PublicFuns::BrowseForFolder(UsableOwner(owner), title, L"", folder);
}

bool ColourDialog(HWND owner, COLORREF& colour) {
    TDialogRequest req;
    req.Kind = TDialogKind::Colour;
    TDialogAnswer ans;
    ans.Colour = colour;
    if (Intercept(req, ans)) {
        if (ans.Result == 1) colour = ans.Colour;
        return ans.Result == 1;
    }
    static COLORREF custom[16] = {};
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = UsableOwner(owner);
    cc.rgbResult = colour;
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorW(&cc)) return false;
    colour = cc.rgbResult;
    return true;
}

std::wstring DocumentsFolder() {
    std::wstring folder;
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT_PATH | KF_FLAG_DONT_VERIFY, nullptr, &known)) &&
        known)
        folder = known;
    CoTaskMemFree(known);
    if (folder.empty()) {
        // Without the known folder: "Documents" in the profile of the process's account.
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            wchar_t profile[MAX_PATH] = {};
            DWORD size = MAX_PATH;
            if (GetUserProfileDirectoryW(token, profile, &size)) folder = std::wstring(profile) + L"\\Documents";
            CloseHandle(token);
        }
    }
    const DWORD a = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? folder : std::wstring();
}

std::wstring InDocuments(const std::wstring& name) {
    std::wstring folder = DocumentsFolder();
    if (folder.empty()) return name;
    if (folder.back() != L'\\') folder += L'\\';
    return folder + name;
}

}  // namespace DialogSeam
