// Opening a file by its name for writing without ever writing through a link placed at that name.
#pragma once
#include <windows.h>

#include <string>

namespace classlib {

// CreateFileW for writing a file by its name, opened on itself: a link at the name, or a file that was
// there and has another name as well (a hard link), is refused (INVALID_HANDLE_VALUE,
// ERROR_CANT_ACCESS_FILE), never written through. CREATE_ALWAYS and TRUNCATE_EXISTING empty the file
// only once it is known to be no link.
HANDLE CreateFileForWriting(const std::wstring& p, DWORD access, DWORD share, DWORD disposition,
                            DWORD attributes = FILE_ATTRIBUTE_NORMAL);

// A check the program sets at its start: every file opened by CreateFileForWriting is passed to it
// (the open handle and the name it was opened by) before anything is written or emptied; false
// refuses the file (ERROR_ACCESS_DENIED), and a file the open itself made is taken away again (while
// it is still that file, and empty). nullptr (the default) checks nothing.
using TWriteCheck = bool (*)(HANDLE file, const std::wstring& path);
void SetWriteCheck(TWriteCheck check);

}  // namespace classlib
