// The tools page of the home page: the sixteen built-in tools, each a page of another section,
// shown as many as fit in three columns in the order the user set (config.ini [ShowButtons]).
// Until the skinned list view is in, each tool is one TToolItem cell drawn as the list view's
// owner-drawn items are (icon, caption, hot and pressed backgrounds).
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "app/pages/PageFrame.h"

class TToolItem;

struct TToolsData {
    bool BuiltIn = true;
    std::wstring Key, Caption, DescKey, Desc;
    int Command = 0;            // wParam of the page-opening message
    int ImageIndex = 0;
    TToolItem* Item = nullptr;  // the cell that shows the tool, not owned
};

// One tool cell: background when hot or pressed, the tool's icon centred 5 pixels from the top and
// its caption word-wrapped below it.
class TToolItem : public kelm::TKelmGraphicControl {
public:
    TToolItem(classlib::TComponent* owner, int captionTop);
    TToolsData* Data = nullptr;
    std::wstring HintText;
    int CaptionTop;
    std::function<void(TToolItem*)> OnItemClick;
    std::function<void(TToolItem*, int x, int y)> OnItemRelease;   // mouse released (item coordinates)
    void Draw(classlib::TBitmap32& buf) override;
    void DrawMouseState(classlib::TBitmap32& buf) override { Draw(buf); }
    void MouseUp(kelm::TMouseButton b, kelm::TShiftState s, int x, int y) override;
    void MouseEnter() override;
};

class TFrmTools : public TPageFrame {
public:
    explicit TFrmTools(classlib::TComponent* owner);
    ~TFrmTools() override;

    std::vector<std::unique_ptr<TToolsData>> Owned;   // every record, table order
    std::vector<TToolsData*> Tools;                   // the user's order
    std::vector<TToolItem*> Items;                    // the shown cells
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

protected:
    void Resize() override;
};

// The tools page of the home page (null until it exists).
extern TFrmTools* FrmTools;
// Sends the page-opening message for a tool to the main window.
void OpenToolPage(int command);
// The icon cell of a tool (the data module's ilbuttons in the stored form).
const classlib::TBitmap32& ToolIconCell(int index);
