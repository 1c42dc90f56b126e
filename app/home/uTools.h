// The tools page of the home page: the sixteen built-in tools, each a page of another section,
// shown as many as fit in three columns in the order the user set (config.ini [ShowButtons]).
// The tools are the items of an icon-view list whose items the page draws itself (icon, caption,
// hot and pressed backgrounds).
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "app/shell/PageFrame.h"

struct TToolsData {
    bool BuiltIn = true;
    std::wstring Key, Caption, DescKey, Desc;
    int Command = 0;            // wParam of the page-opening message
    int ImageIndex = 0;
    kelm::TKelmLvItem* Item = nullptr;  // the list item that shows the tool, not owned
};

class TFrmTools : public TPageFrame {
public:
    TFrmTools(classlib::TComponent* owner, IPageHost& host);
    ~TFrmTools() override;

    std::vector<std::unique_ptr<TToolsData>> Owned;   // every record, table order
    std::vector<TToolsData*> Tools;                   // the user's order
    kelm::TKelmListView* lvtools = nullptr;
    int VisibleCount = 9;
    static constexpr int kItemWidth = 68, kItemHeight = 75;

    void LoadTools();
    void AddBuiltInTools();
    void ApplyUserOrder();
    void FillListView();
    void SaveOrder();
    void ShowToolsAndSaveOrder();
    void ApplyLanguage() override;
    // The tool's command to the main window.
    void OpenTool(const TToolsData& tool);
    // The tool an item of the list shows (null for none).
    static TToolsData* ToolOf(const kelm::TKelmLvItem* item);

protected:
    void Resize() override;
};

// The tools page of the home page (null until it exists).
extern TFrmTools* FrmTools;
// Sends the page-opening message for a tool to the main window.
void OpenToolPage(IPageHost& host, int command);
// The icon cell of a tool (the data module's ilbuttons in the stored form).
const classlib::TBitmap32& ToolIconCell(int index);
// Draws a tool into R: the hot or pressed background, the icon centred 5 pixels below the top and
// the caption word-wrapped from 2 pixels below the icon down to 5 pixels above the bottom.
void DrawToolCell(classlib::TBitmap32& dst, const RECT& r, const TToolsData& tool, const classlib::TFont& font,
                  bool hot, bool pressed);
