// What the startup manager's page tests set up: the task scheduler's fake, engines that list on the
// main thread, the user's and the common startup folders in the test's folder (which stands for the
// profile folder), a program file to start and a name of the test's own.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/tuneup/uStartupMgr.h"
#include "classlib/Classes.h"
#include "classlib/OsFacts.h"
#include "public/TaskSchedulerSeam.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestSupport.h"

namespace startuptest {

class StartupPageFixture : public ::testing::Test {
protected:
    // ProgramName: the file made to stand for a startup program.
    explicit StartupPageFixture(std::wstring programName) : programName_(std::move(programName)) {}

    void SetUp() override {
        classlib::CheckSynchronize();
        TaskSchedulerSeam::SetBackend(tasks_);
        TFrmStartupMgr::SetThreadedEngines(false);
        testsupport::WaitForShortcutHelpers();
        startupFolders_ = std::make_unique<testsupport::ScopedStartupFolders>(dir_.Path());
        userFolder_ = startupFolders_->User;
        commonFolder_ = startupFolders_->Common;
        program_ = dir_.WriteFile(programName_, 64);
        name_ = testsupport::UniqueName();
    }
    void TearDown() override {
        TFrmStartupMgr::SetThreadedEngines(true);
        TaskSchedulerSeam::SetBackend(nullptr);
        testsupport::WaitForShortcutHelpers();
        startupFolders_.reset();
    }

    // Waits until both engines have listed (they list on the main thread here).
    static void WaitLoaded(TFrmStartupMgr* mgr) {
        for (int i = 0; i < 100 && mgr->Loading(); ++i) kelmtest::Pump(20);
        ASSERT_FALSE(mgr->Loading());
    }

    std::shared_ptr<testsupport::FakeTaskBackend> tasks_ = std::make_shared<testsupport::FakeTaskBackend>();
    classlib::ScopedOsFacts win10_{10, 0, false};
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::ScopedStartupFolders> startupFolders_;
    std::wstring userFolder_, commonFolder_, program_, name_;

private:
    std::wstring programName_;
};

}  // namespace startuptest
