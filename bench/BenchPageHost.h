// The least a page host must answer for a page measured alone: no dialogs, no data module, the
// given folder as data and program folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Controls/Kelm/KelmForm.h"
#include "app/MainSettings.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

namespace bench {

class TBenchHost : public IPageHost {
public:
    explicit TBenchHost(std::wstring data = {}) : data_(std::move(data)) {}
    int ShowMessageBox(int, const std::wstring&, int) override { return 1; }
    void ShowModalMask(bool) override {}
    void HideModalMask() override {}
    bool IsBusy() const override { return false; }
    void SetBusy(bool) override {}
    Tdm1* DataModule() override { return nullptr; }
    classlib::TMemIniFile* Ini() override { return nullptr; }
    MainSettings::TMainSettings& Settings() override { return settings_; }
    const std::wstring& DataFolder() const override { return data_; }
    const std::wstring& ProgramFolder() const override { return data_; }
    const std::wstring& ExePath() const override { return empty_; }
    const MainSettings::TProgramVersion& Version() const override { return version_; }
    bool Win10() const override { return true; }
    int StartMode() const override { return 2; }
    HWND OwnerWindow() const override { return nullptr; }
    classlib::TWinControl* DialogOwner() override { return nullptr; }
    void ShowPage(unsigned) override {}
    void SetSysProtect(bool) override {}
    void AddChangedAppName(const std::wstring&) override {}
    std::vector<std::wstring> TakeDroppedFiles() override { return {}; }
    std::wstring TakeShredPath() override { return {}; }

private:
    std::wstring data_, empty_;
    MainSettings::TMainSettings settings_;
    MainSettings::TProgramVersion version_{2, 1, 3, 433};
};

// The window a page is measured in: a borderless 720 x 500 form, shown, with a white skinned frame to
// place the page in. The caller deletes Host (the frame goes with it).
struct TBenchWindow {
    classlib::TForm* Host;
    kelm::TKelmForm* Frame;
};
inline TBenchWindow MakeBenchWindow(const wchar_t* className) {
    auto* host = new classlib::TForm(nullptr, className);
    host->BorderStyle = classlib::TBorderStyle::bsNone;
    host->SetBounds(0, 0, 720, 500);
    auto* frame = new kelm::TKelmForm(host);
    frame->SetParent(host);
    frame->SetColor(0x00FFFFFF);
    host->FinishLoading();
    host->Show();
    return {host, frame};
}

}  // namespace bench
