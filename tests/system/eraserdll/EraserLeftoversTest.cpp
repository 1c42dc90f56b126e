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

// The run's filler folder is held from its making to its removal: any user may change a folder made
// in a drive's root that keeps the root's access list, so without the hold it could be renamed and a
// link put in its place while the run writes its fillers. The platform's rule for a folder held
// without delete sharing is shown first.
TEST(EraserLeftovers, TheRunsFolderIsHeldUntilItIsRemoved) {
    testsupport::TempDir root;
    {
        const std::wstring probe = MakeFolder(root.Path() + L"\\probe");
        HANDLE h = CreateFileW(probe.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const bool renamed = MoveFileW(probe.c_str(), (root.Path() + L"\\probe2").c_str()) != FALSE;
        CloseHandle(h);
        if (renamed) GTEST_SKIP() << "this platform renames a folder held without delete sharing";
    }
    EraserLeftovers::TFillerFolder folder;
    ASSERT_TRUE(folder.Make(root.Path()));
    const std::wstring made = folder.Path();
    EXPECT_TRUE(EraserLeftovers::IsOwnFolderName(classlib::ExtractFileName(made))) << classlib::WideToUtf8(made);
    EXPECT_FALSE(MoveFileW(made.c_str(), (root.Path() + L"\\moved").c_str())) << "the folder was renamed while held";
    const std::wstring fillerPath = made + L"\\fill00000.tmp";
    HANDLE filler = folder.NewFile(L"fill00000.tmp");
    ASSERT_NE(filler, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(testsupport::PathExists(fillerPath));
    EXPECT_EQ(folder.NewFile(L"fill00000.tmp"), INVALID_HANDLE_VALUE) << "a name that is there is never opened";
    CloseHandle(filler);
    EXPECT_FALSE(testsupport::PathExists(fillerPath)) << "a filler goes when its handle closes";
    {
        // A new file whose final path leaves the held folder (this Wine makes no links: the seam
        // reports it elsewhere) is not kept.
        testsupport::ScopedFakePathAtUse paths;
        paths.fake->Redirect(made, L"C:\\windows\\system32");
        EXPECT_EQ(folder.NewFile(L"fill00001.tmp"), INVALID_HANDLE_VALUE);
    }
    EXPECT_FALSE(testsupport::PathExists(made + L"\\fill00001.tmp"));
    EXPECT_TRUE(folder.Remove());
    EXPECT_FALSE(testsupport::PathExists(made));
}

// The folders whose deleted entries a run overwrites are named by the raw scanner, by path, on volumes
// where any process may rename and make folders. A folder is taken only as the path shows it (no link
// on the way: this Wine makes none, the seam reports the folder's final path in the system folder) and
// held, and its small files are made in it through its handle: new names only, each gone when its
// handle closes, never in a folder made under its name since.
TEST(EraserLeftovers, TraceFilesAreMadeOnlyInTheFolderThatWasHeld) {
    testsupport::TempDir root;
    const std::wstring docs = MakeFolder(root.Path() + L"\\Docs");
    const std::wstring taken = Plant(docs + L"\\~VE00001.TMP");
    {
        testsupport::ScopedFakePathAtUse paths;
        paths.fake->Redirect(docs, L"C:\\windows\\system32");
        EraserLeftovers::TTraceFolder elsewhere;
        EXPECT_FALSE(elsewhere.Open(docs + L"\\"));
        EXPECT_EQ(elsewhere.NewFile(L"~VE00000.TMP"), INVALID_HANDLE_VALUE);
    }
    EraserLeftovers::TTraceFolder notAFolder;
    EXPECT_FALSE(notAFolder.Open(taken));

    EraserLeftovers::TTraceFolder folder;
    ASSERT_TRUE(folder.Open(docs + L"\\"));
    const std::wstring tracePath = docs + L"\\~VE00000.TMP";
    HANDLE trace = folder.NewFile(L"~VE00000.TMP");
    ASSERT_NE(trace, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(testsupport::PathExists(tracePath));
    EXPECT_EQ(folder.NewFile(L"~VE00001.TMP"), INVALID_HANDLE_VALUE) << "a name that is there is never opened";
    EXPECT_EQ(testsupport::ReadBytes(taken), "left");
    EXPECT_EQ(folder.NewFile(L"..\\~VE00002.TMP"), INVALID_HANDLE_VALUE);
    CloseHandle(trace);
    EXPECT_FALSE(testsupport::PathExists(tracePath)) << "a trace file goes when its handle closes";

    // Renamed while held (where this platform lets it) and another folder made under its name.
    if (MoveFileW(docs.c_str(), (docs + L"-moved").c_str())) {
        MakeFolder(docs);
        HANDLE late = folder.NewFile(L"~VE00003.TMP");
        if (late != INVALID_HANDLE_VALUE) CloseHandle(late);
        EXPECT_EQ(testsupport::NamesIn(docs), std::vector<std::wstring>{}) << "nothing made in the new folder";
    }
}
