// Where a file dialog of the pages is expected to start: the user's documents folder, found here on
// its own (through the known folder) rather than through the code under test.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "app/DialogSeam.h"

namespace apptest {

inline std::wstring UsersDocuments(const std::wstring& name = L"") {
    PWSTR known = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT_PATH, nullptr, &known)) && known) folder = known;
    CoTaskMemFree(known);
    return name.empty() ? folder : folder + L"\\" + name;
}

// The file the last save dialog among the requests proposed (its InitialPath); "(none)" without one.
inline std::wstring LastSaveProposal(const std::vector<DialogSeam::TDialogRequest>& requests) {
    for (auto r = requests.rbegin(); r != requests.rend(); ++r)
        if (r->Kind == DialogSeam::TDialogKind::SaveFile) return r->InitialPath;
    return L"(none)";
}

}  // namespace apptest
