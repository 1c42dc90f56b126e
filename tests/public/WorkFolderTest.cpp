// The programs' work folder: what the elevated programs make for a while (the version file for the
// updater, a screen capture to send, the folder a registry export is packed from) is made new in it
// (the built-in junk types, read from memory, are tested with them),
// never in the temporary folder the starter names (TEMP and TMP, and with them GetTempPath); where the
// folder is not the administrators' alone, nothing is made anywhere and the caller fails. Wine keeps
// no access lists, so the final-path seam reports the lists a test gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/SkinApply.h"
#include "app/dialogs/uExportFolder.h"
#include "app/online/uCheckUpdate.h"
#include "app/online/uSupport.h"
#include "classlib/Bitmap32.h"
#include "classlib/SysUtils.h"
#include "public/PathAtUse.h"
#include "public/WorkFolder.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

using testsupport::TempDir;

namespace {

const wchar_t* const kEveryoneWrites = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)";

// The work folder at a test's own place, and the temporary folder pointed at another of its own.
struct TPlaces {
    TempDir base, temp;
    testsupport::ScopedTempFolder tempFolder{temp.Path()};
    testsupport::ScopedFakePathAtUse paths;   // every object reads as the administrators' alone
    std::wstring saved = WorkFolder::Place();
    std::wstring work = base.File(L"Work");
    TPlaces() { WorkFolder::SetPlace(work); }
    ~TPlaces() { WorkFolder::SetPlace(saved); }
};

// True when path lies directly in folder.
bool DirectlyIn(const std::wstring& path, const std::wstring& folder) {
    return PathAtUse::IsSamePlace(classlib::ExtractFileDir(PathAtUse::Canonical(path)), folder);
}

// A 2 x 2 picture as a 24-bit BMP file's bytes.
std::string SmallBmp() {
    std::string b(54 + 16, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    b[26] = 1;
    b[28] = 24;
    put32(34, 16);
    for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<char>(0x40 + i % 7);
    return b;
}

}  // namespace

TEST(WorkFolder, NewFilesAreMadeDirectlyInTheAdministratorsOnlyFolderUnderNamesOfTheirOwn) {
    TPlaces places;
    WorkFolder::TWorkFolder work;
    ASSERT_TRUE(work.Valid()) << classlib::WideToUtf8(work.Reason());
    EXPECT_TRUE(PathAtUse::IsSamePlace(work.Path(), places.work));
    std::wstring a, b;
    HANDLE ha = work.NewFile(L"t-", L".bin", GENERIC_WRITE, 0, a);
    HANDLE hb = work.NewFile(L"t-", L".bin", GENERIC_WRITE, 0, b);
    ASSERT_NE(ha, INVALID_HANDLE_VALUE);
    ASSERT_NE(hb, INVALID_HANDLE_VALUE);
    EXPECT_NE(a, b);
    EXPECT_TRUE(DirectlyIn(a, places.work));
    EXPECT_TRUE(classlib::StartsText(L"t-", classlib::ExtractFileName(a)));
    EXPECT_TRUE(classlib::SameText(classlib::ExtractFileExt(a), L".bin"));
    // Held without sharing: nobody else opens it while it is written.
    const HANDLE other = CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    CloseHandle(ha);
    CloseHandle(hb);
    std::wstring folder;
    HANDLE hf = work.NewFolder(L"f-", folder);
    ASSERT_NE(hf, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DirectlyIn(folder, places.work));
    EXPECT_TRUE(classlib::DirectoryExists(folder));
    CloseHandle(hf);
    EXPECT_TRUE(testsupport::NamesIn(places.temp.Path()).empty()) << "nothing is made in the temporary folder";
}

// A name the folder picks may be taken already (a file or a folder of an earlier run): the folder
// never makes anything over it, nor hands out that name, but picks the next one. The letters of the
// names come from the test here.
TEST(WorkFolder, ANameThatIsThereIsNeverWrittenOver) {
    TPlaces places;
    WorkFolder::TWorkFolder work;
    ASSERT_TRUE(work.Valid()) << classlib::WideToUtf8(work.Reason());
    const std::wstring taken = places.work + L"\\t-TAKEN.bin";
    ASSERT_TRUE(classlib::WriteFileBytes(taken, "earlier"));
    ASSERT_TRUE(CreateDirectoryW((places.work + L"\\f-TAKEN").c_str(), nullptr));
    const struct {
        const char* what;
        const wchar_t* name;                                // the name it must get
        std::function<std::wstring(std::wstring&)> make;   // the new object's path, empty when none was made
    } cases[] = {
        {"a new file", L"t-FRESHA.bin",
         [&](std::wstring& path) {
             const HANDLE h = work.NewFile(L"t-", L".bin", GENERIC_WRITE, 0, path);
             if (h == INVALID_HANDLE_VALUE) return std::wstring();
             DWORD written = 0;
             WriteFile(h, "new", 3, &written, nullptr);
             CloseHandle(h);
             return path;
         }},
        {"a new folder", L"f-FRESHB",
         [&](std::wstring& path) {
             const HANDLE h = work.NewFolder(L"f-", path);
             if (h == INVALID_HANDLE_VALUE) return std::wstring();
             CloseHandle(h);
             return path;
         }},
        {"a free name for the system to make", L"t-FRESHC.bin", [&](std::wstring&) { return work.FreeName(L"t-", L".bin"); }},
    };
    wchar_t next = L'A';   // each case's fresh name is its own
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        const std::wstring fresh = std::wstring(L"FRESH") + next++;
        WorkFolder::SetNameLetters([&asked, fresh] { return ++asked == 1 ? std::wstring(L"TAKEN") : fresh; });
        std::wstring path;
        const std::wstring made = c.make(path);
        WorkFolder::SetNameLetters(nullptr);
        EXPECT_EQ(asked, 2) << "the taken name is passed over for the next";
        EXPECT_EQ(classlib::ExtractFileName(made), c.name) << classlib::WideToUtf8(made);
        EXPECT_TRUE(DirectlyIn(made, places.work));
    }
    EXPECT_EQ(testsupport::ReadBytes(taken), "earlier") << "the file that was there is as it was";
    EXPECT_TRUE(classlib::DirectoryExists(places.work + L"\\f-TAKEN"));
}

// A work folder that others may write, or that leads elsewhere than its name (a link on the way, stood
// in for by the seam), is refused with the reason, and nothing is made, there or elsewhere.
TEST(WorkFolder, AFolderThatIsNotTheAdministratorsAloneIsRefused) {
    enum class Change { OthersWrite, LeadsElsewhere, NoListReadable };
    const struct {
        const char* what;
        Change change;
    } cases[] = {
        {"everyone may write", Change::OthersWrite},
        {"the folder leads elsewhere", Change::LeadsElsewhere},
        {"its access list cannot be read", Change::NoListReadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir elsewhere;   // made before the temporary folder is pointed elsewhere
        TPlaces places;
        switch (c.change) {
        case Change::OthersWrite: places.paths.fake->SetSecurity(kEveryoneWrites); break;
        case Change::LeadsElsewhere:
            ASSERT_TRUE(CreateDirectoryW(places.work.c_str(), nullptr));
            places.paths.fake->Redirect(places.work, elsewhere.File(L"Work"));
            break;
        case Change::NoListReadable: places.paths.fake->SetSecurity(L""); break;
        }
        WorkFolder::TWorkFolder work;
        EXPECT_FALSE(work.Valid());
        EXPECT_FALSE(work.Reason().empty());
        std::wstring path = L"unchanged";
        EXPECT_EQ(work.NewFile(L"t-", L".bin", GENERIC_WRITE, 0, path), INVALID_HANDLE_VALUE);
        EXPECT_TRUE(path.empty());
        EXPECT_EQ(work.NewFolder(L"f-", path), INVALID_HANDLE_VALUE);
        EXPECT_TRUE(testsupport::NamesIn(places.work).empty());
        EXPECT_TRUE(testsupport::NamesIn(places.temp.Path()).empty());
    }
}

// Each file an elevated program makes for a while: made in the work folder, nothing in the temporary
// folder; with the work folder refused, the caller fails and nothing is made anywhere.
TEST(WorkFolder, TheProgramsMakeTheirFilesThereAndNowhereElse) {
    httptest::TestHttpServer server;
    ASSERT_TRUE(server.Running());
    server.SetFile("/ver.htm", "[VerInfo]\r\nBuild=500\r\n");
    struct Caller {
        const char* what;
        // Makes the caller's file; its path, empty when the caller failed.
        std::function<std::wstring()> make;
    };
    std::vector<std::unique_ptr<uExportFolder::TExportFolder>> exports;
    const Caller callers[] = {
        {"the version file for the updater",
         [&] { return uCheckUpdate::FetchVersionInfo(server.Url("/ver.htm"), 400, L"").VersionFile; }},
        {"a screen capture to send", [] { return uSupport::SaveCaptureFile("\x89PNG capture"); }},
        {"the folder a registry export is packed from",
         [&] {
             exports.push_back(std::make_unique<uExportFolder::TExportFolder>());
             if (!exports.back()->Make()) return std::wstring();
             const std::wstring file = exports.back()->File(L"FullReg.cut");
             HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
             if (h == INVALID_HANDLE_VALUE) return std::wstring();
             CloseHandle(h);
             return classlib::ExtractFileDir(file);
         }},
    };
    for (const bool refused : {false, true}) {
        for (const Caller& c : callers) {
            SCOPED_TRACE(std::string(c.what) + (refused ? ", the work folder refused" : ""));
            TPlaces places;
            if (refused) places.paths.fake->SetSecurity(kEveryoneWrites);
            const std::wstring made = c.make();
            if (refused) {
                EXPECT_TRUE(made.empty());
                EXPECT_TRUE(testsupport::NamesIn(places.work).empty()) << "nothing is made in a refused folder";
            } else {
                ASSERT_FALSE(made.empty());
                EXPECT_TRUE(DirectlyIn(made, places.work)) << classlib::WideToUtf8(made);
                EXPECT_TRUE(classlib::FileExists(made) || classlib::DirectoryExists(made));
            }
            EXPECT_TRUE(testsupport::NamesIn(places.temp.Path()).empty()) << "nothing is made in the temporary folder";
            exports.clear();
        }
    }
}

// A skin picture needs no file at all: read from memory, whatever the work folder is.
TEST(WorkFolder, SkinPicturesAreReadWithoutAFile) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the work folder refused" : "the work folder usable");
        TPlaces places;
        if (refused) places.paths.fake->SetSecurity(kEveryoneWrites);
        classlib::TBitmap32 picture;
        EXPECT_TRUE(SkinApply::DecodePictureBytes(SmallBmp(), L"back.bmp", picture));
        EXPECT_EQ(picture.Width(), 2);
        EXPECT_EQ(picture.Height(), 2);
        EXPECT_TRUE(testsupport::NamesIn(places.temp.Path()).empty()) << "nothing is made in the temporary folder";
        EXPECT_TRUE(testsupport::NamesIn(places.work).empty()) << "nor in the work folder";
    }
}
