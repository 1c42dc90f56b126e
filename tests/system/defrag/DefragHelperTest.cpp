// Binding of the defragmentation engine, driven by an engine of the test (functions with the
// library's signatures) so every result code, stop and pause can be posed.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "system/uDiskDefragHelper.h"
#include "tests/support/TestSupport.h"

using namespace uDiskDefragHelper;

namespace {

struct FakeEngine {
    std::map<char, int> Validate;      // letter -> result (0 when not listed)
    std::map<char, int> StartResult;   // letter -> result of the job
    int Steps = 4;
    DWORD StepDelayMs = 0;
    // The job waits before this step until the test releases it or asks it to stop, so a test that
    // acts during a job never races the job's end.
    int HoldAt = -1;
    std::atomic<bool> Released{false};
    std::vector<std::uint8_t> Map{1, 2, 3, 4, 5, 6, 7};
    std::vector<char> Started;
    std::atomic<int> Progress{0};
    int Inits = 0, Unloads = 0;
    bool StopSeen = false;
};
FakeEngine* g_engine = nullptr;

void __stdcall FakeInit() { ++g_engine->Inits; }
void __stdcall FakeUnload() { ++g_engine->Unloads; }
int __stdcall FakeValidate(char letter, int) { return g_engine->Validate.count(letter) ? g_engine->Validate[letter] : 0; }
int __stdcall FakeStartJob(char letter, int jobType, int, int, TProgressCallback progress, TTerminator terminator,
                           void* item) {
    FakeEngine& e = *g_engine;
    e.Started.push_back(letter);
    std::uint8_t record[kProgressSize] = {};
    std::int32_t op = jobType;
    std::memcpy(record + kOpOffset, &op, 4);
    void* map = e.Map.data();
    std::memcpy(record + kMapPointerOffset, &map, sizeof map);
    const std::uint32_t size = static_cast<std::uint32_t>(e.Map.size());
    std::memcpy(record + kMapSizeOffset, &size, 4);
    for (int i = 0; i < e.Steps; ++i) {
        while (i == e.HoldAt && !e.Released && !terminator(item)) Sleep(1);
        if (terminator(item)) {
            e.StopSeen = true;
            return 0;
        }
        const double percent = 100.0 * i / e.Steps;
        std::memcpy(record + kPercentOffset, &percent, 8);
        progress(record, item);
        ++e.Progress;
        Sleep(e.StepDelayMs);
    }
    const std::int32_t done = 1;
    std::memcpy(record + kStatusOffset, &done, 4);
    progress(record, item);
    return e.StartResult.count(letter) ? e.StartResult[letter] : 0;
}

const TDefragFunctions kFake{&FakeInit, &FakeUnload, &FakeValidate, &FakeStartJob};

class DefragBinding : public ::testing::Test {
protected:
    void SetUp() override {
        classlib::CheckSynchronize();
        g_engine = &engine_;
    }
    void TearDown() override { g_engine = nullptr; }
    // The page's handlers: a log of events and the page's copy of the map at each job end.
    void Watch(TDefragHelper& h) {
        h.OnBegin = [&](TDefragHelper*, TTaskItem* i) { log_.push_back(std::string("begin ") + i->Letter); };
        h.OnJobDone = [&](TDefragHelper*, TTaskItem* i) {
            TDefragHelper::CopyClusterMap(*i);
            log_.push_back(std::string("done ") + i->Letter);
        };
        h.OnError = [&](TDefragHelper* s) { log_.push_back("error " + classlib::WideToUtf8(s->LastError)); };
        h.OnFinish = [&](TDefragHelper*) {
            log_.push_back("finish");
            onMain_ = onMain_ && classlib::IsMainThread();
        };
        h.OnProgress = [&](TDefragHelper*, TTaskItem*) { ++progressEvents_; };
    }
    FakeEngine engine_;
    std::vector<std::string> log_;
    int progressEvents_ = 0;
    bool onMain_ = true;
};

// Jobs run in order; a volume that fails validation is reported with its text and the next checked
// one still runs; the job's state follows the operation; the page keeps its own copy of the map.
TEST_F(DefragBinding, RunsCheckedJobsAndReportsFailures) {
    engine_.Validate['D'] = -2;
    TDefragHelper helper(L"C:\\nowhere", &kFake);
    EXPECT_EQ(engine_.Inits, 1);
    Watch(helper);
    TTaskItem* c = helper.AddTask(0, 'C', L"System", L"NTFS", 100, 50, 0, -1);
    TTaskItem* d = helper.AddTask(0, 'D', L"Data", L"FAT32", 100, 50, 0, -1);
    TTaskItem* e = helper.AddTask(0, 'E', L"More", L"NTFS", 100, 50, 0, -1);
    TTaskItem* f = helper.AddTask(0, 'F', L"Off", L"NTFS", 100, 50, 0, -1);
    TTaskItem* first = helper.AddTask(0, 'B', L"First", L"NTFS", 100, 50, 7, 0);
    EXPECT_EQ(helper.GetTaskItem(0), first);
    EXPECT_EQ(first->Reserved, 7);
    first->Checked = false;
    f->Checked = false;

    ASSERT_TRUE(helper.Start(1, 400));
    EXPECT_EQ(engine_.Started, (std::vector<char>{'C', 'E'}));
    EXPECT_EQ(log_, (std::vector<std::string>{"begin C", "done C", "begin D",
                                              "error The optimization does not support FAT format", "finish",
                                              "begin E", "done E", "finish"}));
    EXPECT_EQ(c->JobState, jsDefragmented);
    EXPECT_EQ(c->JobType, 1);
    EXPECT_EQ(d->JobState, jsFailed);
    EXPECT_EQ(d->ErrorText, L"The optimization does not support FAT format");
    EXPECT_EQ(d->EngineResult, -2);
    EXPECT_EQ(e->JobState, jsDefragmented);
    EXPECT_EQ(f->JobState, jsNotRun);
    EXPECT_EQ(progressEvents_, 2 * (engine_.Steps + 1));
    EXPECT_EQ(c->ClusterMap, engine_.Map) << "the page's copy of the map";
    EXPECT_EQ(ReadProgress(c->ProgressData).Map, nullptr) << "the engine's buffer is not kept";
    EXPECT_DOUBLE_EQ(ReadProgress(c->ProgressData).Percent, 75.0);
    EXPECT_FALSE(helper.Running);
}

TEST_F(DefragBinding, EngineResultTexts) {
    struct Case { int validate, start; std::wstring text; };
    const Case cases[] = {
        {-1, 0, L"Volume missing or unknown error.\rThe volume cannot be processed!"},
        {-4, 0, L"No enough memory."},
        {-10, 0, L"The dirve has no MFT."},
        {-11, 0, L"Failed to move MFT."},
        {-99, 0, L""},
        {0, -7, L"Analysis/Defragmentation failed!"},
        {0, -11, L"Failed to move MFT."},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.validate * 100 + cs.start);
        engine_.Validate['C'] = cs.validate;
        engine_.StartResult['C'] = cs.start;
        TDefragHelper helper(L"C:\\nowhere", &kFake);
        TTaskItem* c = helper.AddTask(0, 'C', L"", L"", 0, 0, 0, -1);
        ASSERT_TRUE(helper.Start(0, 10));
        EXPECT_EQ(c->JobState, jsFailed);
        EXPECT_EQ(c->ErrorText, cs.text);
        EXPECT_EQ(helper.LastError, cs.text);
    }
}

// Without the library the helper says so once and Start does nothing; without tasks Start does nothing.
TEST_F(DefragBinding, NoLibraryOrNoTasksStartsNothing) {
    std::vector<std::wstring> reported;
    SetLoadFailureReporter([&](HWND, const std::wstring& text) { reported.push_back(text); });
    testsupport::TempDir dir;
    {
        TDefragHelper helper(dir.Path(), nullptr);
        EXPECT_FALSE(helper.EngineLoaded());
        EXPECT_EQ(reported, (std::vector<std::wstring>{L"Can not load the libary."}));
        helper.AddTask(0, 'C', L"", L"", 0, 0, 0, -1);
        EXPECT_FALSE(helper.Start(0, 10));
        EXPECT_FALSE(helper.Running);
    }
    SetLoadFailureReporter(nullptr);
    TDefragHelper helper(dir.Path(), &kFake);
    EXPECT_FALSE(helper.Start(0, 10));
    EXPECT_TRUE(engine_.Started.empty());
}

// Threaded: a second Start while running is refused; a stop during a job gives the stopped state and
// the remaining jobs are not run; the run's end arrives on the main thread.
TEST_F(DefragBinding, ThreadedStopLeavesTheRestAlone) {
    engine_.Steps = 200;
    engine_.StepDelayMs = 5;
    engine_.HoldAt = 3;
    TDefragHelper helper(L"C:\\nowhere", &kFake);
    Watch(helper);
    helper.Threaded = true;
    helper.Priority = THREAD_PRIORITY_IDLE;
    TTaskItem* c = helper.AddTask(0, 'C', L"", L"", 0, 0, 0, -1);
    TTaskItem* d = helper.AddTask(0, 'D', L"", L"", 0, 0, 0, -1);
    ASSERT_TRUE(helper.Start(0, 10));
    EXPECT_FALSE(helper.Start(0, 10)) << "a run is going";
    const DWORD t0 = GetTickCount();
    while (engine_.Progress < 3 && GetTickCount() - t0 < 60000) {
        classlib::ProcessMessages();
        Sleep(2);
    }
    EXPECT_TRUE(helper.Stop());
    while (helper.Running && GetTickCount() - t0 < 60000) {
        classlib::ProcessMessages();
        Sleep(2);
    }
    EXPECT_FALSE(helper.Running);
    EXPECT_TRUE(engine_.StopSeen);
    EXPECT_EQ(c->JobState, jsStopped);
    EXPECT_EQ(d->JobState, jsNotRun);
    EXPECT_EQ(engine_.Started, (std::vector<char>{'C'}));
    EXPECT_EQ(log_.back(), "finish");
    EXPECT_TRUE(onMain_);
}

// Pausing holds the job inside the engine's callbacks (no thread is suspended); resuming lets it end.
TEST_F(DefragBinding, PauseHoldsTheJobAndResumeEndsIt) {
    engine_.Steps = 40;
    engine_.StepDelayMs = 5;
    engine_.HoldAt = 2;
    TDefragHelper helper(L"C:\\nowhere", &kFake);
    Watch(helper);
    helper.Threaded = true;
    TTaskItem* c = helper.AddTask(0, 'C', L"", L"", 0, 0, 0, -1);
    ASSERT_TRUE(helper.Start(2, 10));
    const DWORD t0 = GetTickCount();
    while (engine_.Progress < 2 && GetTickCount() - t0 < 60000) {
        classlib::ProcessMessages();
        Sleep(1);
    }
    helper.PauseResume();
    EXPECT_TRUE(helper.Paused);
    engine_.Released = true;
    for (int i = 0; i < 10; ++i) {   // let a step already under way finish
        classlib::ProcessMessages();
        Sleep(10);
    }
    const int held = engine_.Progress;
    for (int i = 0; i < 30; ++i) {
        classlib::ProcessMessages();
        Sleep(10);
    }
    EXPECT_EQ(engine_.Progress, held) << "no progress while paused";
    helper.PauseResume();
    EXPECT_FALSE(helper.Paused);
    while (helper.Running && GetTickCount() - t0 < 90000) {
        classlib::ProcessMessages();
        Sleep(2);
    }
    EXPECT_EQ(c->JobState, jsOptimized);
    EXPECT_EQ(engine_.Progress, engine_.Steps);
}

// Destroying the helper during a threaded run stops and joins it, then unloads the engine.
TEST_F(DefragBinding, DestroyDuringARunJoinsIt) {
    engine_.Steps = 500;
    engine_.StepDelayMs = 5;
    engine_.HoldAt = 1;
    {
        TDefragHelper helper(L"C:\\nowhere", &kFake);
        helper.Threaded = true;
        helper.AddTask(0, 'C', L"", L"", 0, 0, 0, -1);
        helper.AddTask(0, 'D', L"", L"", 0, 0, 0, -1);
        ASSERT_TRUE(helper.Start(0, 10));
        const DWORD t0 = GetTickCount();
        while (engine_.Progress < 1 && GetTickCount() - t0 < 60000) Sleep(1);   // the job is under way
    }
    EXPECT_EQ(engine_.Unloads, 1);
    EXPECT_TRUE(engine_.StopSeen);
    EXPECT_EQ(engine_.Started.size(), 1u);
}

}  // namespace

#include "system/uDiskEraserLib.h"

namespace {

// A library that is not there gives false and binds nothing; one without the engine's functions is
// refused with the function, the path and the system's text.
TEST(OutsideLibraries, MissingLibraryOrFunctions) {
    testsupport::TempDir dir;
    EXPECT_FALSE(uDiskEraserLib::LoadEraserLibrary(dir.File(L"VuskEraser.dll")));
    EXPECT_EQ(uDiskEraserLib::Eraser().InitEraser, nullptr);
    const std::wstring notEngine = testsupport::SystemFolder() + L"\\version.dll";
    try {
        uDiskEraserLib::LoadEraserLibrary(notEngine);
        ADD_FAILURE() << "a library without the functions must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Load function InitEraser@" + classlib::WideToUtf8(notEngine) + " error: ", 0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(uDiskEraserLib::Eraser().DiskCount, nullptr) << "nothing bound";
    DWORD code = 0;
    TDefragFunctions f;
    HMODULE module = nullptr;
    EXPECT_FALSE(LoadDefragLibrary(dir.File(L"vuskdefrag.dll"), code, f, module));
    EXPECT_THROW(LoadDefragLibrary(notEngine, code, f, module), std::runtime_error);
    EXPECT_FALSE(f.Complete());
}

TEST(OutsideLibraries, DiskRecordFieldsAndPasses) {
    alignas(8) std::uint8_t record[128] = {};
    const wchar_t letter = L'E';
    std::memcpy(record + 12, &letter, 2);
    const std::int64_t a = 0x123456789LL, b = 42;
    std::memcpy(record + 16, &a, 8);
    std::memcpy(record + 24, &b, 8);
    const std::int32_t type = 2;
    std::memcpy(record + 44, &type, 4);
    const wchar_t* caption = L"USB stick";
    std::memcpy(record + 72, &caption, sizeof caption);
    record[80] = 1;
    const auto v = uDiskEraserLib::ReadDiskRecord(record);
    EXPECT_EQ(v.Letter, L'E');
    EXPECT_EQ(v.Size1, a);
    EXPECT_EQ(v.Size2, b);
    EXPECT_EQ(v.DriveType, 2);
    EXPECT_EQ(v.Caption, caption);
    EXPECT_TRUE(v.Checked);
    uDiskEraserLib::SetDiskPageByte(record, 9);
    EXPECT_EQ(record[96], 9);
    for (auto [text, passes] : {std::pair{L"3", 3}, {L" 7 ", 7}, {L"Gutmann", 1}, {L"0", 1}, {L"-2", 1}})
        EXPECT_EQ(uDiskEraserLib::PassesFromChoice(text), passes) << classlib::WideToUtf8(text);
}

}  // namespace
