#include "tests/support/FatVolume.h"

#include "classlib/SysUtils.h"

namespace testsupport {

void PlantFatTree(const std::wstring& folder, const std::vector<TNode>& nodes, std::map<std::wstring, size_t>& files) {
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const TNode& n : nodes) {
        const std::wstring path = folder + L"\\" + classlib::Utf8ToWide(n.Name);
        if (n.Folder) {
            PlantFatTree(path, n.Children, files);
            continue;
        }
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        if (!n.Data.empty()) WriteFile(h, n.Data.data(), DWORD(n.Data.size()), &written, nullptr);
        // The write time the volume image gives the file (2024-03-14 10:30 local): the real file is
        // the file the scan lists, and the clean knows it again by its size and that time.
        FILETIME local{}, utc{};
        DosDateTimeToFileTime(WORD(((2024 - 1980) << 9) | (3 << 5) | 14), WORD((10 << 11) | (30 << 5)), &local);
        LocalFileTimeToFileTime(&local, &utc);
        SetFileTime(h, nullptr, nullptr, &utc);
        CloseHandle(h);
        files[path] = n.Data.size();
    }
}

}  // namespace testsupport
