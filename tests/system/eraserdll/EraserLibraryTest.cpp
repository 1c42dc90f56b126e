// The disk-wiping library through its binding, on two small FAT volumes that wipe-volume.sh mounts
// and maps to the drive letters W: (the volume the wipe test erases, checked afterwards by Sleuth
// Kit) and V: (the cap, stop and refusal cases). The wipe test's check unmounts W:; the volume script
// makes it anew and mounts it again before it answers, so the tests run in any order.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <sstream>
#include <string>

#include "app/privacy/uDiskErase.h"
#include "classlib/SysUtils.h"
#include "outside/VuskEraser/EraserDisk.h"
#include "public/Messages.h"
#include "system/uDiskEraserLib.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/MessageWindow.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace VuskEraser;
using testsupport::MessageWindow;
using uDiskEraserLib::Eraser;

std::wstring TestsFolder() { return classlib::GetModuleFolder(); }
std::wstring VolumesFolder() { return TestsFolder() + L"eraser\\"; }
std::wstring LibraryFolder() { return VolumesFolder() + L"lib\\"; }

std::string ReadText(const std::wstring& path) { return testsupport::ReadBytes(path); }

// What the volume script says: "mounted", or why the volumes could not be mounted.
std::string VolumeState() {
    std::string s = ReadText(VolumesFolder() + L"state.txt");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The settings file the tests set: the letters denied and the write cap (none when 0).
void WriteSettings(const std::wstring& denied, long long cap) {
    const std::wstring ini = LibraryFolder() + kSettingsFile;
    DeleteFileW(ini.c_str());
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());   // drops the cached copy
    if (!denied.empty()) WritePrivateProfileStringW(kSettingsSection, L"DeniedDrives", denied.c_str(), ini.c_str());
    if (cap > 0) WritePrivateProfileStringW(kSettingsSection, L"MaxWriteBytes", std::to_wstring(cap).c_str(), ini.c_str());
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, ini.c_str());
}

// Every letter but the given ones, for a deny list that leaves only the test's volumes to the run.
std::wstring AllBut(const std::wstring& letters) {
    std::wstring out;
    for (wchar_t c = L'A'; c <= L'Z'; ++c)
        if (letters.find(c) == std::wstring::npos) out += c;
    return out;
}

long long FreeBytes(wchar_t letter) {
    ULARGE_INTEGER free{}, total{};
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (!GetDiskFreeSpaceExW(root.c_str(), &free, &total, nullptr)) return -1;
    return static_cast<long long>(free.QuadPart);
}

// Every folder of the drive, counted with its subfolders.
int FolderCount(const std::wstring& folder) {
    int n = 1;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return n;
    do {
        const std::wstring name = fd.cFileName;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..")
            n += FolderCount(folder + name + L"\\");
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return n;
}

// A wipe gives the volume its free space back. It overwrites the deleted entries of each folder with
// one file more than the folder has deleted entries, so a full folder may grow by a cluster, which a
// FAT folder keeps: at most one cluster per folder may be gone. (Which wipe meets a full folder
// depends on the wipes before it, so the exact figure depends on the order the tests run in.)
void ExpectFreeSpaceBack(wchar_t letter, long long before) {
    const std::wstring root = std::wstring(1, letter) + L":\\";
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters));
    const long long cluster = static_cast<long long>(sectorsPerCluster) * bytesPerSector;
    const long long after = FreeBytes(letter);
    EXPECT_LE(after, before) << char(letter);
    EXPECT_GE(after, before - cluster * FolderCount(root)) << char(letter) << ": more than the folders' growth is gone";
}

// The names in the root of the drive that the library's filler folder would have.
int FillerFolders(wchar_t letter) {
    WIN32_FIND_DATAW fd;
    const std::wstring pattern = std::wstring(1, letter) + L":\\" + kFillerFolderPrefix + L"*";
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return n;
}

const TEraserDiskRecord* Record(wchar_t letter) {
    for (int i = 0; i < Eraser().DiskCount(); ++i) {
        auto* r = static_cast<const TEraserDiskRecord*>(Eraser().DiskItems(i));
        if (r && r->Letter == letter) return r;
    }
    return nullptr;
}

class EraserLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        state_ = VolumeState();
        if (state_ != "mounted") return;
        // A copy of the library in a folder of its own, with its settings file beside it.
        CreateDirectoryW(LibraryFolder().c_str(), nullptr);
        const std::wstring dll = LibraryFolder() + L"VuskEraser.dll";
        if (!CopyFileW((TestsFolder() + L"bin\\VuskEraser.dll").c_str(), dll.c_str(), FALSE)) return;
        loaded_ = uDiskEraserLib::LoadEraserLibrary(dll);
    }

    void SetUp() override {
        // Without the mounted volumes nothing here can be shown; the reason is the script's.
        if (state_ != "mounted") GTEST_SKIP() << "the test volumes are not mounted: " << (state_.empty() ? "no state (wipe-volume.sh did not run)" : state_);
        ASSERT_TRUE(loaded_) << "the library is built into bin and loads";
        window_ = std::make_unique<MessageWindow>();
        Eraser().InitEraser(window_->Handle());
        ASSERT_NE(Record(L'W'), nullptr) << "W: is listed";
        ASSERT_NE(Record(L'V'), nullptr) << "V: is listed";
        // The letters must be the small test volumes: a letter whose volume is not mounted is a plain
        // folder of the machine's own disk, whose free space no test may fill.
        for (const wchar_t* root : {L"V:\\", L"W:\\"}) {
            ULARGE_INTEGER total{};
            ASSERT_TRUE(GetDiskFreeSpaceExW(root, nullptr, &total, nullptr));
            ASSERT_LE(total.QuadPart, 8ull << 20) << "the test volume is not mounted at " << classlib::WideToUtf8(root);
        }
    }

    // Runs the erase over Letters and waits for its end (stopped or finished).
    void Run(const wchar_t* letters, int passes, bool stopAtOnce = false) {
        window_->Clear();
        ASSERT_EQ(Eraser().StartEraseDisk(letters, passes), 1);
        if (stopAtOnce) Eraser().StopErase();
        WaitForEnd();
    }
    void WaitForEnd() {
        ASSERT_TRUE(window_->WaitUntil([&] {
            return window_->Has(msg::WM_DISKERASE_STOP, 0) || window_->Has(msg::WM_DISKERASE_FINISHED, 0);
        }, 600000)) << "the run ends";
        window_->WaitUntil([] { return false; }, 50);   // later posts, if any
        EXPECT_EQ(Eraser().GetCurAction(), eaIdle);
        EXPECT_EQ(Eraser().GetDiskObject(), nullptr);
    }

    bool Finished() const { return window_->Has(msg::WM_DISKERASE_FINISHED, 0); }
    bool Stopped() const { return window_->Has(msg::WM_DISKERASE_STOP, 0); }

    static inline std::string state_;
    static inline bool loaded_ = false;
    std::unique_ptr<MessageWindow> window_;
};

TEST_F(EraserLibrary, ListsTheMountedDrivesAndCountsTheirDeletedEntries) {
    for (wchar_t letter : {L'V', L'W'}) {
        const auto view = uDiskEraserLib::ReadDiskRecord(Record(letter));
        EXPECT_EQ(view.Letter, letter);
        EXPECT_GT(view.Size1, 3'000'000);
        EXPECT_LE(view.Size1, 4 << 20);
        EXPECT_GT(view.Size2, 2'000'000) << "the free size";
        EXPECT_LT(view.Size2, view.Size1);
        EXPECT_TRUE(view.DriveType == DRIVE_FIXED || view.DriveType == DRIVE_REMOVABLE) << view.DriveType;
        ASSERT_NE(view.Caption, nullptr);
        EXPECT_NE(std::wstring(view.Caption).find(letter), std::wstring::npos);
    }
    // The analysis reads beneath the file system; Wine opens \\.\W: as the image itself.
    HANDLE raw = CreateFileW(L"\\\\.\\W:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (raw == INVALID_HANDLE_VALUE) GTEST_SKIP() << "the raw volume of W: cannot be opened here (" << GetLastError() << ")";
    CloseHandle(raw);
    ASSERT_EQ(Eraser().GetAllDelCount(), 1);
    EXPECT_EQ(Eraser().GetCurAction(), eaAnalysing) << "the page keeps its Erase button off meanwhile";
    ASSERT_TRUE(window_->WaitFor(msg::WM_DISKERASE_ANALYSE_DONE, 0, 120000));
    EXPECT_EQ(Eraser().GetCurAction(), eaIdle);
    const TEraserDiskRecord* w = Record(L'W');
    EXPECT_EQ(w->FileSystemKind, 1) << "FAT12";
    EXPECT_EQ(w->State, dsAnalysed);
    EXPECT_EQ(w->Analysed, 1);
    EXPECT_GE(w->DeletedCount, 2) << "the two planted files were deleted";
    EXPECT_GT(w->SomeThreshold, 0);
    EXPECT_GT(w->ManyThreshold, w->SomeThreshold);
}

// A run that names a letter the settings deny is refused before anything is written.
TEST_F(EraserLibrary, RefusesLettersTheSettingsDeny) {
    struct Case {
        const wchar_t* denied;
        const wchar_t* letters;
        wchar_t refused;
    };
    for (const Case& c : {Case{L"W", L"W", L'W'}, Case{L"AW", L"VW", L'W'}, Case{L"V", L"wV", L'V'}}) {
        SCOPED_TRACE(classlib::WideToUtf8(std::wstring(L"denied ") + c.denied + L", run " + c.letters));
        WriteSettings(c.denied, 0);
        const long long freeV = FreeBytes(L'V'), freeW = FreeBytes(L'W');
        // The records keep the counts of the last run that worked on them (another test's, in a
        // shuffled run): a refused run leaves them as they are.
        const long long writtenV = Record(L'V')->BytesWritten, writtenW = Record(L'W')->BytesWritten;
        Run(c.letters, 1);
        EXPECT_TRUE(Stopped());
        EXPECT_FALSE(Finished()) << "a refused run is no finished wipe";
        EXPECT_TRUE(window_->Has(msg::WM_DISKERASE_ERROR, eeNotAllowed, c.refused));
        EXPECT_EQ(Eraser().GetCurStep(), esNone);
        EXPECT_EQ(Record(L'V')->BytesWritten, writtenV);
        EXPECT_EQ(Record(L'W')->BytesWritten, writtenW);
        for (wchar_t letter : {L'V', L'W'}) EXPECT_EQ(FillerFolders(letter), 0) << char(letter);
        EXPECT_EQ(FreeBytes(L'V'), freeV);
        EXPECT_EQ(FreeBytes(L'W'), freeW);
    }
}

TEST_F(EraserLibrary, CapEndsTheWipeBeforeTheVolumeIsFull) {
    constexpr long long cap = 300'000;
    WriteSettings(AllBut(L"V"), cap);
    const long long before = FreeBytes(L'V');
    ASSERT_GT(before, cap * 4);
    Run(L"V", 3);
    const TEraserDiskRecord* v = Record(L'V');
    EXPECT_GT(v->BytesWritten, 0);
    EXPECT_LE(v->BytesWritten, cap);
    EXPECT_EQ(v->PassesDone, 0);
    EXPECT_EQ(v->State, dsCancelled);
    EXPECT_TRUE(window_->Has(msg::WM_DISKERASE_ERROR, eeCapReached, L'V'));
    EXPECT_TRUE(Stopped());
    EXPECT_FALSE(Finished()) << "a wipe cut short by the cap is not reported as done";
    EXPECT_EQ(FillerFolders(L'V'), 0) << "the fillers and their folder are removed";
    ExpectFreeSpaceBack(L'V', before);
}

TEST_F(EraserLibrary, StopEndsTheRunAndRemovesTheFillers) {
    WriteSettings(AllBut(L"V"), 0);
    const long long before = FreeBytes(L'V');
    Run(L"V", 35, /*stopAtOnce=*/true);
    const TEraserDiskRecord* v = Record(L'V');
    EXPECT_TRUE(Stopped());
    EXPECT_FALSE(Finished());
    EXPECT_EQ(v->State, dsCancelled);
    EXPECT_EQ(v->PassesDone, 0);
    EXPECT_LT(v->BytesWritten, before) << "the stop came before the first pass filled the volume";
    EXPECT_EQ(FillerFolders(L'V'), 0);
    ExpectFreeSpaceBack(L'V', before);
    // The next run starts again after a stop.
    WriteSettings(AllBut(L"V"), 100'000);
    Run(L"V", 1);
    EXPECT_GT(Record(L'V')->BytesWritten, 0);
}

// A cap smaller than one trace file: no further file is made once it is reached, and only traces
// that got bytes count.
TEST_F(EraserLibrary, TracesCountOnlyWhatWasWrittenUpToTheCap) {
    WriteSettings(AllBut(L"V"), 700);
    Run(L"V", 1);
    const TEraserDiskRecord* v = Record(L'V');
    EXPECT_LE(v->BytesWritten, 700);
    EXPECT_LE(v->TracesOverwritten, 2);
    EXPECT_TRUE(Stopped());
    EXPECT_EQ(FillerFolders(L'V'), 0);
}

// A filler folder that a power loss left behind is found and removed by the next analysis.
TEST_F(EraserLibrary, AnalysisRemovesFillersLeftBehind) {
    WriteSettings(L"", 0);   // no drive denied (the settings file outlives the test before)
    const std::wstring folder = std::wstring(L"V:\\") + kFillerFolderPrefix + L"0BADF00D";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    HANDLE h = CreateFileW((folder + L"\\fill00000.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "left", 4, &written, nullptr);
    CloseHandle(h);
    ASSERT_EQ(FillerFolders(L'V'), 1);
    ASSERT_EQ(Eraser().GetAllDelCount(), 1);
    ASSERT_TRUE(window_->WaitFor(msg::WM_DISKERASE_ANALYSE_DONE, 0, 120000));
    EXPECT_EQ(FillerFolders(L'V'), 0);
}

// The leftover cleanup takes only what bears this library's own names (its folders, and in them its
// fillers and trace files), and never on a drive the settings deny.
TEST_F(EraserLibrary, LeftoverCleanupTakesOnlyItsOwnNamesOnPermittedDrives) {
    auto plant = [](const std::wstring& path) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << classlib::WideToUtf8(path);
        DWORD written = 0;
        WriteFile(h, "mine", 4, &written, nullptr);
        CloseHandle(h);
    };
    const std::wstring own = std::wstring(L"V:\\") + kFillerFolderPrefix + L"1234ABCD";
    const std::wstring users = std::wstring(L"V:\\") + kFillerFolderPrefix + L" notes";
    ASSERT_TRUE(CreateDirectoryW(own.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(users.c_str(), nullptr));
    plant(own + L"\\fill00000.tmp");
    plant(own + L"\\~VE00001.TMP");
    plant(own + L"\\report.docx");
    plant(users + L"\\fill00000.tmp");

    // V: denied: the analysis takes nothing there.
    WriteSettings(L"V", 0);
    ASSERT_EQ(Eraser().GetAllDelCount(), 1);
    ASSERT_TRUE(window_->WaitFor(msg::WM_DISKERASE_ANALYSE_DONE, 0, 120000));
    EXPECT_TRUE(testsupport::PathExists(own + L"\\fill00000.tmp")) << "nothing is taken from a denied drive";
    EXPECT_TRUE(testsupport::PathExists(own + L"\\~VE00001.TMP"));

    // V: permitted: the own fillers go; the user's file, its folder and the other folder stay.
    WriteSettings(L"", 0);
    window_->Clear();
    ASSERT_EQ(Eraser().GetAllDelCount(), 1);
    ASSERT_TRUE(window_->WaitFor(msg::WM_DISKERASE_ANALYSE_DONE, 0, 120000));
    EXPECT_FALSE(testsupport::PathExists(own + L"\\fill00000.tmp"));
    EXPECT_FALSE(testsupport::PathExists(own + L"\\~VE00001.TMP"));
    EXPECT_TRUE(testsupport::PathExists(own + L"\\report.docx"));
    EXPECT_TRUE(testsupport::PathExists(users + L"\\fill00000.tmp"));

    DeleteFileW((own + L"\\report.docx").c_str());
    DeleteFileW((users + L"\\fill00000.tmp").c_str());
    SetFileAttributesW(own.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(own.c_str());
    RemoveDirectoryW(users.c_str());
    EXPECT_EQ(FillerFolders(L'V'), 0);
}

// A drive letter that only names a folder (subst) is neither listed nor wiped.
TEST_F(EraserLibrary, AFolderAliasIsNeverWiped) {
    const std::wstring target = L"V:\\aliased";
    CreateDirectoryW(target.c_str(), nullptr);
    ASSERT_TRUE(DefineDosDeviceW(0, L"S:", target.c_str()));
    wchar_t device[512] = {};
    ASSERT_NE(QueryDosDeviceW(L"S:", device, 512), 0u);
    ASSERT_EQ(std::wstring(device).rfind(L"\\??\\", 0), 0u) << "the alias is reported as one";
    Eraser().InitEraser(window_->Handle());
    EXPECT_EQ(Record(L'S'), nullptr);
    WriteSettings(L"", 100'000);
    const long long before = FreeBytes(L'V');
    Run(L"S", 1);
    EXPECT_TRUE(window_->Has(msg::WM_DISKERASE_ERROR, eeAlias, L'S'));
    EXPECT_FALSE(Finished());
    EXPECT_EQ(FreeBytes(L'V'), before);
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, L"S:", nullptr);
    RemoveDirectoryW(target.c_str());
}

// The disk eraser page over the shipped library on V:: the ticked and confirmed drive is wiped, the
// time of the run is kept; a stop right after the start leaves no filler behind.
class TNoDisks : public uCheckDisk::IDiskSource {
public:
    std::unique_ptr<uCheckDisk::IDiskReader> Open(int) override { return nullptr; }
};

TEST_F(EraserLibrary, ThePageWipesTheConfirmedDriveAndStopsCleanly) {
    WriteSettings(AllBut(L"V"), 0);
    apptest::TTestPageWindow w(710, 485, LibraryFolder());
    auto* page = new TFrmDiskErase(&w.Window(), w.Host);
    page->DiskSourceFn = [] { return std::make_unique<TNoDisks>(); };
    page->PlaceIn(w.Window().frame);
    ASSERT_TRUE(page->LibraryLoaded());
    // The page's analysis runs first (it checks the drives it finds due); no erase starts while it does.
    page->StartAnalysis();
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return Eraser().GetCurAction() == eaIdle; }, 60000));
    kelmtest::Pump(100);
    int v = -1;
    for (int i = 0; i < page->lvdisk->GetItemCount(); ++i) {
        const auto view = uDiskEraserLib::ReadDiskRecord(page->lvdisk->GetItem(i)->Data);
        page->CheckRow(i, view.Letter == L'V');
        if (view.Letter == L'V') v = i;
    }
    ASSERT_GE(v, 0);
    const long long before = FreeBytes(L'V');

    // Stopped at once: nothing is left on the volume.
    w.Host.Answers.push_back(IDYES);
    page->StartErase();
    ASSERT_EQ(page->RunLetters(), L"V");
    page->RequestStop();
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !page->Running(); }, 60000));
    EXPECT_FALSE(w.Host.Busy);
    EXPECT_EQ(FillerFolders(L'V'), 0);
    ExpectFreeSpaceBack(L'V', before);
    EXPECT_EQ(w.Host.Ini()->ReadString(L"DiskErase", L"V", L""), L"");

    // A whole run.
    w.Host.Answers.push_back(IDYES);
    page->StartErase();
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !page->Running(); }, 120000));
    EXPECT_EQ(Record(L'V')->State, dsFinished);
    EXPECT_EQ(Record(L'V')->PassesDone, 1);
    EXPECT_NE(w.Host.Ini()->ReadString(L"DiskErase", L"V", L""), L"");
    EXPECT_FALSE(page->IsEraseDue(L'V'));
    EXPECT_NE(page->InfoText().find(L"The erasion has been finished."), std::wstring::npos);
    EXPECT_EQ(FillerFolders(L'V'), 0);
    ExpectFreeSpaceBack(L'V', before);
    kelmtest::Pump(100);
    kelmtest::SaveResult(*w.Window().frame->BackBuffer, L"eraser_page_finished.png");
    // The fixture's window hears the library again.
    Eraser().InitEraser(window_->Handle());
}

TEST_F(EraserLibrary, WipeLeavesNoMarkerInUnallocatedSpaceAndEveryFileIntact) {
    WriteSettings(AllBut(L"W"), 64LL << 20);
    const long long before = FreeBytes(L'W');
    ASSERT_GT(before, 0);
    // While the run lasts the page finds the drive being worked on and a busy action at each progress.
    const void* worked = nullptr;
    bool busy = false;
    window_->OnMessage = [&](const testsupport::RecordedMessage& m) -> LRESULT {
        if (m.Message == msg::WM_DISKERASE_PROGRESS && m.WParam < 100) {
            if (const void* d = Eraser().GetDiskObject()) worked = d;
            const int a = Eraser().GetCurAction();
            busy = busy || a == eaTraces || a == eaRemovingFillers || a == eaWritingFillers;
        }
        return 0;
    };
    Run(L"W", 2);
    window_->OnMessage = nullptr;
    const TEraserDiskRecord* w = Record(L'W');
    EXPECT_EQ(w->LastError, 0);
    EXPECT_EQ(worked, w);
    EXPECT_TRUE(busy) << "the page sees a busy action (it stops the run before closing)";
    EXPECT_TRUE(Finished());
    EXPECT_FALSE(Stopped());
    EXPECT_EQ(Eraser().GetCurStep(), esDone);
    EXPECT_EQ(w->State, dsFinished);
    EXPECT_EQ(w->PassesDone, 2);
    EXPECT_GE(w->BytesWritten, 2 * (before - 64 * 1024)) << "two passes over the free space";
    EXPECT_GT(w->TracesOverwritten, 0);
    EXPECT_EQ(FillerFolders(L'W'), 0);
    ExpectFreeSpaceBack(L'W', before);
    EXPECT_FALSE(window_->WParams(msg::WM_DISKERASE_PROGRESS).empty());

    // Sleuth Kit's view of the image, after the script unmounted it. The script then makes the image
    // anew, mounts it again and takes the request away: W: is as it was for any test after this one.
    const std::wstring requestPath = VolumesFolder() + L"verify.request", answerPath = VolumesFolder() + L"verify.txt";
    DeleteFileW(answerPath.c_str());
    HANDLE request = CreateFileW(requestPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(request, INVALID_HANDLE_VALUE);
    CloseHandle(request);
    std::string text;
    window_->WaitUntil([&] {
        text = ReadText(answerPath);
        return !text.empty() && GetFileAttributesW(requestPath.c_str()) == INVALID_FILE_ATTRIBUTES;
    }, 120000);
    ASSERT_FALSE(text.empty()) << "the volume script answered";
    EXPECT_EQ(GetFileAttributesW(requestPath.c_str()), INVALID_FILE_ATTRIBUTES) << "W: is mounted again";
    DeleteFileW(answerPath.c_str());
    std::map<std::string, long> v;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (auto eq = line.find('='); eq != std::string::npos) v[line.substr(0, eq)] = std::stol(line.substr(eq + 1));
    EXPECT_GT(v["markers_before"], 0) << "the marker was in unallocated space before";
    EXPECT_EQ(v["markers_after"], 0) << "no marker in unallocated space after";
    EXPECT_EQ(v["files_intact"], 1) << "every file on the image has its bytes";
    EXPECT_EQ(v["filler_left"], 0) << "the filler folder is gone";
    EXPECT_EQ(v["deleted_names_left"], 0) << "the planted files' deleted entries were reused";
}

}  // namespace
