// What a cut-short run of the disk-wiping library left, removed in a test folder that stands for the
// root of a drive (the library passes the drive's root).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "classlib/SysUtils.h"
#include "outside/VuskEraser/EraserDisk.h"
#include "system/EraserLeftovers.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/TestSupport.h"

namespace {

std::wstring MakeFolder(const std::wstring& path) {
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

std::wstring Plant(const std::wstring& path) {
    classlib::WriteFileBytes(path, "left");
    return path;
}

}  // namespace

// Only the library's own names go: its fillers and trace files in folders of its own name, and such a
// folder once empty; a file of another name keeps its folder, and a folder of another name keeps
// files of the library's names.
TEST(EraserLeftovers, OnlyTheLibrarysOwnNamesGo) {
    testsupport::TempDir root;
    const std::wstring prefix = root.Path() + L"\\" + VuskEraser::kFillerFolderPrefix;
    const std::wstring emptied = MakeFolder(prefix + L"0A1B2C3D");
    const std::wstring kept = MakeFolder(prefix + L"99999999");
    const std::wstring misnamed = MakeFolder(prefix + L"0A1B2C3");
    const std::wstring other = MakeFolder(root.Path() + L"\\Reports");
    const struct {
        std::wstring path;
        bool gone;
    } files[] = {
        {Plant(emptied + L"\\fill00000.tmp"), true},  {Plant(emptied + L"\\~VE00001.TMP"), true},
        {Plant(kept + L"\\fill00001.tmp"), true},     {Plant(kept + L"\\report.docx"), false},
        {Plant(kept + L"\\fill0001.tmp"), false},     {Plant(misnamed + L"\\fill00000.tmp"), false},
        {Plant(other + L"\\fill00000.tmp"), false},
    };
    EraserLeftovers::RemoveIn(root.Path());
    for (const auto& f : files) EXPECT_EQ(!testsupport::PathExists(f.path), f.gone) << classlib::WideToUtf8(f.path);
    EXPECT_FALSE(testsupport::PathExists(emptied));
    EXPECT_TRUE(testsupport::PathExists(kept));
    EXPECT_TRUE(testsupport::PathExists(misnamed));
}

// Any process of the user may make a folder of the library's name in the root of a drive and swap it
// for a junction to a folder of the system once it is listed: what the folder shows then is not the
// library's, and stays. This Wine makes no junctions: the seam reports the folder's final path in the
// system folder (nothing is opened there).
TEST(EraserLeftovers, AFolderLeadingElsewhereKeepsWhatItShows) {
    testsupport::TempDir root;
    const std::wstring folder = MakeFolder(root.Path() + L"\\" + VuskEraser::kFillerFolderPrefix + L"0A1B2C3D");
    const std::wstring filler = Plant(folder + L"\\fill00000.tmp");
    const std::wstring trace = Plant(folder + L"\\~VE00001.TMP");
    {
        testsupport::ScopedFakePathAtUse paths;
        paths.fake->Redirect(folder, L"C:\\windows\\system32");
        EraserLeftovers::RemoveIn(root.Path());
        EXPECT_TRUE(testsupport::PathExists(filler));
        EXPECT_TRUE(testsupport::PathExists(trace));
        EXPECT_TRUE(testsupport::PathExists(folder));
    }
    // Where the folder is what its name says, its files and then the folder go.
    EraserLeftovers::RemoveIn(root.Path());
    EXPECT_FALSE(testsupport::PathExists(filler));
    EXPECT_FALSE(testsupport::PathExists(trace));
    EXPECT_FALSE(testsupport::PathExists(folder));
}
