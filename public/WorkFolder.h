// The programs' own work folder: where the elevated programs make the files they need for a while
// (a version file handed to the updater, a screen capture to send, a folder an export is written to).
// The user's temporary folder is no place for them: any process of the user names it (TEMP and TMP
// are its starter's to set) and writes in it. The work folder is "Work" in the program's own folder,
// made with the administrators-only access list, opened as written (no link, no link on the way) and
// held without delete sharing while it is used, its owner and access list checked at every open
// (PathAtUse::OpenAdminFolder). Files and folders are made in it new (never over a name that is
// there), relative to the held folder's handle, under names the program picks. When the folder
// cannot be had, nothing is made anywhere else: the caller says it cannot do the work.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "public/PathAtUse.h"

namespace WorkFolder {

// The work folder's path: "Work" in the running program's folder, or the folder a test set.
std::wstring Place();
// Sets the work folder's path for this process; empty restores the program's own. Tests only (the
// test programs live where no test may write).
void SetPlace(const std::wstring& folder);

// The letters in the names the folder gives (between a prefix and an extension): random ones, or
// those a test's source gives (a name that is there already, to show it is never written over).
// Empty restores the random ones. Tests only.
using TNameLetters = std::function<std::wstring()>;
void SetNameLetters(TNameLetters letters);

// The work folder, held while this lives.
class TWorkFolder {
public:
    TWorkFolder();
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;
    // False when the folder could not be made or opened, or is not one only administrators write.
    bool Valid() const { return held_.Open(); }
    // Why it could not be had (empty when valid).
    const std::wstring& Reason() const { return reason_; }
    // The held folder's final path, without a trailing backslash.
    const std::wstring& Path() const { return held_.FinalPath(); }
    HANDLE Handle() const { return held_.Handle(); }

    // Makes a new file in the folder, named prefix + letters the program picks + extension, and gives
    // it open with the access asked for (DELETE and SYNCHRONIZE added) and the sharing given
    // (FILE_SHARE_*); path receives its full path. INVALID_HANDLE_VALUE when none could be made.
    HANDLE NewFile(const std::wstring& prefix, const std::wstring& extension, DWORD access, DWORD share,
                   std::wstring& path) const;
    // Makes a new folder in it the same way, with the administrators-only access list, and gives it
    // held open without delete sharing (FILE_LIST_DIRECTORY, FILE_TRAVERSE, READ_CONTROL, DELETE); path
    // receives its full path. INVALID_HANDLE_VALUE when none could be made.
    HANDLE NewFolder(const std::wstring& prefix, std::wstring& path) const;
    // A full path in the folder under a name nothing holds now (prefix + letters + extension), for a
    // file the system makes itself by name and only when the name is free (a saved hive); empty
    // when none could be found.
    std::wstring FreeName(const std::wstring& prefix, const std::wstring& extension) const;

private:
    HANDLE MakeNew(const std::wstring& prefix, const std::wstring& extension, bool folder, DWORD access, DWORD share,
                   std::wstring& path) const;
    PathAtUse::THeld held_;
    std::wstring reason_;
};

// What a feature tells the user when the work folder could not be had.
std::wstring RefusedText();

}  // namespace WorkFolder
