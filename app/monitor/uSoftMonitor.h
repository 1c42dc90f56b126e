// The process monitor page of the Monitor section: the running processes with their processor
// load, memory use and network traffic, copied every second from the program-wide process sampler
// while the page is shown. A summary line counts all, user and system processes; a check box shows
// or hides the system processes; a drop-down button on the row under the mouse offers ending the
// process and its properties sheet.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "app/shell/PageFrame.h"
#include "classlib/Timer.h"
#include "public/uSoftware.h"

class TfrmSoftMonitor : public TPageFrame {
public:
    static constexpr int kColumns = 10;

    TfrmSoftMonitor(classlib::TComponent* owner, IPageHost& host);
    ~TfrmSoftMonitor() override;

    kelm::TKelmPanel *dpnlpantop, *dpnlpnlbottom;
    kelm::TKelmImage* imghint;
    kelm::TKelmListView* lvProcess;
    kelm::TKelmCheckBox* ckSys;
    kelm::TKelmBMP32List* il1;
    kelm::TKelmBMP32List* li1;   // the badge of a process the traffic driver holds a rule for
    kelm::TKelmPopupMenu* dpmn1;
    classlib::TTimer* tmrload;

    // The sampler the page reads (the program-wide one unless a benchmark hands its own).
    uSoftware::TSoftware* Sampler = nullptr;

    // Copies the sampler's list into the rows.
    void RefreshProcesses();
    // A click on the header of Column, as the list view fires it (the state before the click), then
    // the state advancing as the list view advances it.
    void ClickColumn(int column);
    // The record a row shows.
    uSoftUtils::TProcessItem* RecordOf(const kelm::TKelmLvItem* row) const;
    kelm::TKelmLvItem* RowOf(DWORD processId) const;
    // The row menu's two actions on a row: 0 End Process, 2 Detailed Info.
    void PopupMenuClick(kelm::TKelmLvItem* row, int tag);
    // Opens the system's properties sheet of a program file; replaceable so the file handed over can
    // be seen without the sheet.
    static std::function<void(HWND owner, const std::wstring& file)>& ShowFileProperties();
    // Whether Detailed Info is offered for a row.
    bool DetailsEnabled(const kelm::TKelmLvItem* row) const;
    // The summary line's counts: all rows, user processes, system processes.
    struct TCounts {
        int Total = 0, User = 0, System = 0;
    };
    TCounts Counts() const;
    // The summary line split around its three numbers (the English text when the translation does
    // not hold three "%d").
    static std::vector<std::wstring> SummaryParts(const std::wstring& translated);

    void ApplyLanguage() override;
    void FormShow() override;
    void FormHide();

    // The first column of a row: the executable's name and description, and the traffic-rule badge
    // on the icon's corner when the driver holds a rule for the process.
    void DrawFirstColumn(classlib::TBitmap32& dst, kelm::TKelmLvItem* row);

protected:
    void VisibleChanged() override;

private:
    void TranslateControls();
    void BuildColumns();
    void TranslateColumns();
    // Widens a figure column whose caption would be cut.
    void FitColumnWidths();
    // The name and location columns share the room the figures leave (on every resize).
    void FitNameColumns();
    int nameNeed_ = 0, namedRows_ = -1;
    void BuildPopupMenu();
    void AddProcessRow(const uSoftUtils::TProcessItemPtr& record, bool visible);
    void WriteCells(kelm::TKelmLvItem* row, const uSoftUtils::TProcessItem& r);
    void SortRows(int column, bool descending);
    void ShowSystemRows();
    int IconOf(const std::wstring& path);
    void DrawSummary(classlib::TBitmap32& dst, const RECT& r);
    RECT ButtonRect(const kelm::TKelmLvItem* row) const;

    std::unordered_map<const kelm::TKelmLvItem*, uSoftUtils::TProcessItemPtr> records_;
    kelm::TKelmLvItem* hot_ = nullptr;
    kelm::TKelmLvItem* pressed_ = nullptr;
    kelm::TKelmLvItem* menuRow_ = nullptr;
    POINT menuAt_{0, 0};  // where the row menu was asked for (screen)
    classlib::TBitmap32 buttonCells_[3];
    bool wasVisible_ = false;
};
