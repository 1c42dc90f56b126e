// The defragmentation library as the disk defragmenter uses it: the binding loads vuskdefrag.dll from
// the program folder and runs jobs on the raw volumes of M: (a FAT16 image), N: (NTFS) and O:
// (FAT32), which make-images.sh fills with files planted in pieces and describes with Sleuth Kit.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "outside/vuskdefrag/DefragEngine.h"
#include "outside/vuskdefrag/DefragRecord.h"
#include "system/DiskScaner.h"
#include "system/uDiskDefragHelper.h"
#include "tests/support/TestSupport.h"

using namespace uDiskDefragHelper;
using DefragEngine::TCellState;

namespace {

const std::wstring kProgramFolder = L"C:\\tests\\bin\\";
const std::wstring kImages = L"C:\\tests\\defragimages\\";

struct TVolume {
    char Letter;
    const wchar_t* Image;
    const wchar_t* Layout;
};
const TVolume kFat{'M', L"frag-fat.img", L"frag-fat.layout"};
const TVolume kNtfs{'N', L"frag-ntfs.img", L"frag-ntfs.layout"};
const TVolume kFat32{'O', L"frag-fat32.img", L"frag-fat32.layout"};

// What Sleuth Kit says of an image.
struct TLayoutEntry {
    bool Directory = false;
    int Fragments = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> Ranges;   // byte offset, byte count
    std::string Path;
};
struct TLayout {
    std::vector<TLayoutEntry> Entries;
    std::int64_t Files = -1, Folders = -1;
    int Fragmented() const
    {
        int n = 0;
        for (const auto& e : Entries) n += e.Fragments > 1;
        return n;
    }
};

TLayout ReadLayout(const std::wstring& path)
{
    TLayout layout;
    std::istringstream lines(testsupport::ReadBytes(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string s; std::getline(fields, s, '\t');) f.push_back(s);
        if (f.size() == 2 && f[0] == "FILES") layout.Files = std::stoll(f[1]);
        if (f.size() == 2 && f[0] == "FOLDERS") layout.Folders = std::stoll(f[1]);
        if (f.size() != 5 || f[0] != "E") continue;
        TLayoutEntry e;
        e.Directory = f[1] == "D";
        e.Fragments = std::stoi(f[2]);
        std::istringstream ranges(f[3]);
        for (std::string r; std::getline(ranges, r, ',');) {
            const size_t colon = r.find(':');
            e.Ranges.emplace_back(std::stoll(r.substr(0, colon)), std::stoll(r.substr(colon + 1)));
        }
        e.Path = f[4];
        layout.Entries.push_back(std::move(e));
    }
    return layout;
}

template <class T>
T Field(const TTaskItem& item, size_t offset)
{
    T v{};
    std::memcpy(&v, item.ProgressData + offset, sizeof v);
    return v;
}

std::wstring RawVolume(char letter) { return L"\\\\.\\" + std::wstring(1, static_cast<wchar_t>(letter)) + L":"; }

// The bytes of the volume behind a letter, as its boot sector gives them.
std::int64_t VolumeBytes(char letter)
{
    auto reader = DiskScaner::OpenVolumeReader(RawVolume(letter));
    if (!reader->IsOpen()) return 0;
    return static_cast<std::int64_t>(DiskScaner::ReadBootSectorFacts(*reader).VolumeBytes());
}

class DefragLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        classlib::CheckSynchronize();
        for (const TVolume* v : {&kFat, &kNtfs, &kFat32})
            ASSERT_GT(VolumeBytes(v->Letter), 0)
                << v->Letter << ": is not the raw volume of " << classlib::WideToUtf8(kImages + v->Image)
                << " (scripts/test.sh maps it with make-images.sh)";
    }

    // Runs the helper's jobs on its worker thread, pumping the main thread's messages meanwhile.
    static void RunThreaded(TDefragHelper& helper, int jobType, int cells)
    {
        ASSERT_TRUE(helper.Start(jobType, cells));
        const DWORD t0 = GetTickCount();
        while (helper.Running && GetTickCount() - t0 < 60000) {
            classlib::ProcessMessages();
            Sleep(2);
        }
        ASSERT_FALSE(helper.Running) << "the run did not end";
    }
};

// An analysis finds the files that lie in pieces where Sleuth Kit finds them: the counts of the
// progress record agree, every cell of a fragmented file shows "fragmented", every cell of a
// contiguous file or folder shows its kind, and the map reaches the page on its own thread.
TEST_F(DefragLibrary, AnalysisFindsThePlantedFragments)
{
    for (const TVolume* v : {&kFat, &kNtfs, &kFat32}) {
        SCOPED_TRACE(v->Letter);
        const TLayout layout = ReadLayout(kImages + v->Layout);
        ASSERT_GE(layout.Fragmented(), 2) << "the image holds files in pieces";
        const std::int64_t volumeBytes = VolumeBytes(v->Letter);
        const int cells = static_cast<int>(volumeBytes / 512);   // one cell per sector

        TDefragHelper helper(kProgramFolder);
        ASSERT_TRUE(helper.EngineLoaded());
        helper.Threaded = true;
        helper.Priority = THREAD_PRIORITY_IDLE;
        int progress = 0, mapsOnProgress = 0;
        bool doneOnMain = false;
        helper.OnProgress = [&](TDefragHelper*, TTaskItem* item) {
            ++progress;
            mapsOnProgress += ReadProgress(item->ProgressData).Map != nullptr;
        };
        helper.OnJobDone = [&](TDefragHelper*, TTaskItem* item) {
            doneOnMain = classlib::IsMainThread();
            TDefragHelper::CopyClusterMap(*item);
        };
        TTaskItem* item = helper.AddTask(0, v->Letter, L"Image", L"", volumeBytes, 0, 0, -1);
        RunThreaded(helper, 0, cells);

        EXPECT_EQ(item->EngineResult, 0);
        EXPECT_EQ(item->JobState, jsAnalysed);
        EXPECT_TRUE(doneOnMain);
        EXPECT_GE(progress, 2);
        EXPECT_GE(mapsOnProgress, 1) << "the finished map is reported with the last progress";
        EXPECT_EQ(Field<std::int32_t>(*item, kStatusOffset), 1);
        EXPECT_DOUBLE_EQ(Field<double>(*item, kPercentOffset), 100.0);
        EXPECT_EQ(Field<std::int64_t>(*item, DefragRecord::kFragmentedOffset), layout.Fragmented());
        std::int64_t fragments = 0;
        for (const auto& e : layout.Entries)
            if (e.Fragments > 1) fragments += e.Fragments;
        EXPECT_EQ(Field<std::int64_t>(*item, DefragRecord::kFragmentsOffset), fragments);
        EXPECT_EQ(Field<std::int64_t>(*item, DefragRecord::kFilesOffset), layout.Files);
        EXPECT_EQ(Field<std::int64_t>(*item, DefragRecord::kFoldersOffset), layout.Folders);
        EXPECT_EQ(Field<std::int64_t>(*item, DefragRecord::kVolumeBytesOffset), volumeBytes);

        const std::vector<std::uint8_t>& map = item->ClusterMap;
        ASSERT_EQ(map.size(), static_cast<size_t>(cells)) << "the page's own copy of the map";
        DefragEngine::TClusterMap grid(map.size(), volumeBytes);
        for (const TLayoutEntry& e : layout.Entries) {
            const int want = e.Fragments > 1 ? DefragEngine::csFragmented
                             : e.Directory   ? DefragEngine::csFolder
                                             : DefragEngine::csFile;
            for (const auto& [from, count] : e.Ranges)
                for (size_t c = grid.CellOf(from); c <= grid.CellOf(from + count - 1); ++c)
                    ASSERT_EQ(map[c], want) << e.Path << " at byte " << from;
        }
        EXPECT_EQ(map[0], DefragEngine::csSystem) << "the boot sector";
        size_t free = 0, mft = 0;
        for (std::uint8_t c : map) free += c == DefragEngine::csFree, mft += c == DefragEngine::csMft;
        EXPECT_GT(free, map.size() / 2);
        EXPECT_EQ(mft > 0, v == &kNtfs);
    }
}

// A pause holds the job inside the library's call to the caller (no progress meanwhile); a stop
// then ends it early (the library asks the terminator) in the stopped state, and the next volume is
// not run.
TEST_F(DefragLibrary, PauseHoldsTheJobAndStopEndsIt)
{
    TDefragHelper helper(kProgramFolder);
    ASSERT_TRUE(helper.EngineLoaded());
    helper.Threaded = true;
    int progress = 0;
    helper.OnProgress = [&](TDefragHelper* h, TTaskItem*) {
        if (++progress == 1) h->PauseResume();
    };
    TTaskItem* ntfs = helper.AddTask(0, kNtfs.Letter, L"", L"", 0, 0, 0, -1);
    TTaskItem* fat = helper.AddTask(0, kFat.Letter, L"", L"", 0, 0, 0, -1);
    ASSERT_TRUE(helper.Start(0, 1000));
    const DWORD t0 = GetTickCount();
    while (!helper.Paused && helper.Running && GetTickCount() - t0 < 20000) {
        classlib::ProcessMessages();
        Sleep(2);
    }
    ASSERT_TRUE(helper.Paused);
    for (int i = 0; i < 30; ++i) {
        classlib::ProcessMessages();
        Sleep(10);
    }
    EXPECT_EQ(progress, 1) << "no progress while paused";
    EXPECT_EQ(ntfs->JobState, jsRunning);
    EXPECT_TRUE(helper.Stop());
    while (helper.Running && GetTickCount() - t0 < 20000) {
        classlib::ProcessMessages();
        Sleep(2);
    }
    EXPECT_FALSE(helper.Running);
    EXPECT_EQ(ntfs->JobState, jsStopped);
    EXPECT_EQ(ntfs->EngineResult, 0);
    // The library ended the job early: its last report is the one of the pause, not the finished one.
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(Field<std::int32_t>(*ntfs, kStatusOffset), 0);
    EXPECT_LT(Field<double>(*ntfs, kPercentOffset), 100.0);
    EXPECT_EQ(fat->JobState, jsNotRun);
}

// Under Wine the system refuses its defragmentation calls: the jobs fail with their codes and texts,
// the run goes on with the next volume, and not one byte of either image changes. A letter without
// a volume fails its validation.
TEST_F(DefragLibrary, RefusedMovesLeaveTheVolumesAlone)
{
    {
        HANDLE volume = CreateFileW(RawVolume(kNtfs.Letter).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(volume, INVALID_HANDLE_VALUE);
        STARTING_LCN_INPUT_BUFFER in{};
        std::vector<std::uint8_t> out(0x10000);
        DWORD got = 0;
        const BOOL answered = DeviceIoControl(volume, FSCTL_GET_VOLUME_BITMAP, &in, sizeof in, out.data(),
                                              static_cast<DWORD>(out.size()), &got, nullptr);
        CloseHandle(volume);
        if (answered) GTEST_SKIP() << "this system answers the volume bitmap of an image: it may move clusters";
    }
    const std::string fatBefore = testsupport::ReadBytes(kImages + kFat.Image);
    const std::string ntfsBefore = testsupport::ReadBytes(kImages + kNtfs.Image);
    ASSERT_FALSE(fatBefore.empty());
    ASSERT_FALSE(ntfsBefore.empty());

    const std::wstring failed = L"Analysis/Defragmentation failed!";
    struct Case {
        int jobType;
        char letter;
        int result;
        std::wstring text;
    };
    const Case cases[] = {
        {1, kFat.Letter, DefragEngine::kMovesRefused, failed},
        {1, 'K', DefragEngine::kVolumeUnusable, L"Volume missing or unknown error.\rThe volume cannot be processed!"},
        {1, kNtfs.Letter, DefragEngine::kMovesRefused, failed},
        {2, kFat.Letter, DefragEngine::kNoFatOptimization, L"The optimization does not support FAT format"},
        {2, kNtfs.Letter, DefragEngine::kMovesRefused, failed},
    };
    for (int jobType : {1, 2}) {
        TDefragHelper helper(kProgramFolder);
        ASSERT_TRUE(helper.EngineLoaded());
        int errors = 0;
        helper.OnError = [&](TDefragHelper*) { ++errors; };
        std::vector<std::pair<const Case*, TTaskItem*>> run;
        for (const Case& c : cases)
            if (c.jobType == jobType) run.emplace_back(&c, helper.AddTask(0, c.letter, L"", L"", 0, 0, 0, -1));
        ASSERT_TRUE(helper.Start(jobType, 500));
        EXPECT_EQ(errors, static_cast<int>(run.size()));
        for (const auto& [c, item] : run) {
            SCOPED_TRACE(std::string(1, c->letter) + " job " + std::to_string(jobType));
            EXPECT_EQ(item->JobState, jsFailed);
            EXPECT_EQ(item->EngineResult, c->result);
            EXPECT_EQ(item->ErrorText, c->text);
        }
    }
    EXPECT_TRUE(testsupport::ReadBytes(kImages + kFat.Image) == fatBefore) << "the FAT image changed";
    EXPECT_TRUE(testsupport::ReadBytes(kImages + kNtfs.Image) == ntfsBefore) << "the NTFS image changed";
}

}  // namespace
