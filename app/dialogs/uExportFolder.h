// A fresh folder for a registry export that another process of the user must not touch: made in
// the program's work folder (public/WorkFolder) with the administrators as owner and only the administrators and the system
// allowed to write, held open without delete sharing for as long as it is used (so it cannot be
// renamed, removed or swapped), its owner and access list checked through that handle.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace uExportFolder {

// Whether an open folder is the administrators' alone: owner Administrators (or the system), and no
// one but the administrators and the system may write into it. Read through the final-path seam, so
// tests stand in for the access lists Wine does not keep.
bool IsAdministratorsFolder(HANDLE folder);

class TExportFolder {
public:
    TExportFolder() = default;
    TExportFolder(const TExportFolder&) = delete;
    TExportFolder& operator=(const TExportFolder&) = delete;
    // Removes the files named through File and the folder.
    ~TExportFolder();
    // Makes the folder and opens it; false when it cannot be made or opened as a plain folder.
    bool Make();
    // Make failed because the work folder is not one only administrators write.
    bool Refused() const { return refused_; }
    // The folder is still the one made, held, and the administrators' alone (the check above).
    bool StillPrivate() const;
    // The path of a file in the folder, removed again with the folder.
    std::wstring File(const std::wstring& name);

private:
    std::wstring path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::vector<std::wstring> files_;
    bool refused_ = false;
};

}  // namespace uExportFolder
