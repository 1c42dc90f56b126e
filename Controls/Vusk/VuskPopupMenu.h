// The skinned context menu: up to three levels, each its own layered, top-most window painted from a
// 32-bit bitmap with per-pixel alpha. The pointer makes rows hot, opens submenus on hover and clicks
// on release; a level taller than the work area scrolls by its up and down buttons (with auto-repeat)
// and by the wheel. There is no keyboard handling.
//
// Closing never frees a level window inside its own message: the windows are hidden at once and freed
// on the next turn of the message loop (or at the next popup, or with the menu).
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Controls/Kelm/KelmKeyRepeat.h"
#include "Controls/Vusk/VuskType.h"
#include "classlib/Forms.h"
#include "classlib/Menus.h"
#include "classlib/Timer.h"

namespace vusk {

class TVuskImageList;
class TVuskPopupMenu;

class TVuskMenuItem : public classlib::TObject {
public:
    TVuskMenuItem() = default;
    // Frees the sub-items first, depth first, each list from its last item to its first.
    ~TVuskMenuItem() override;
    TVuskMenuItem(const TVuskMenuItem&) = delete;
    TVuskMenuItem& operator=(const TVuskMenuItem&) = delete;

    std::wstring Name;
    std::wstring Caption;
    std::vector<TVuskMenuItem*> Items;  // owned
    std::wstring SecondText;            // kept for the caller, not drawn
    TVuskMenuItem* Parent = nullptr;
    int GroupIndex = 0;
    bool Enabled = true, Visible = true;
    bool AutoCheck = false, Checked = false, Selected = false, RadioItem = false;
    int ImageIndex = -1;
    classlib::TShortCut ShortCut = classlib::scNone;
    RECT ItemRect{-1, -1, -1, -1};
    SIZE CaptionSize{-1, -1}, ShortCutSize{-1, -1};
    int Height = -1;
    classlib::TNotifyEvent OnClick;
    std::intptr_t Tag = 0;

    int Count() const { return static_cast<int>(Items.size()); }
    bool IsSeparator() const { return Caption == L"-"; }
    // Appends a sub-item, which this item owns from then on.
    void Add(TVuskMenuItem* item);
};

bool IsMenuSeparator(const TVuskMenuItem* item);

// One level's window.
class TVuskMenuForm : public classlib::TForm {
public:
    static constexpr const wchar_t* WindowClass = L"TCorvaneVuskMenuForm";
    TVuskMenuForm(classlib::TComponent* owner, TVuskPopupMenu* menu);
    ~TVuskMenuForm() override;
    bool ReadyShow = false;
    TVuskPopupMenu* Menu() const { return menu_; }
    void WndProc(classlib::TMessage& m) override;
    // A freed window's memory is overwritten with this byte, so a use after free shows at once.
    static constexpr unsigned char FreedPattern = 0xFE;
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* p, std::size_t size);

protected:
    HWND ParentWindow() const override;
    DWORD WindowExStyle() const override;

private:
    TVuskPopupMenu* menu_;
};

using TVuskMenuPopupEvent = std::function<void(classlib::TObject* sender, bool& canShow)>;

class TVuskPopupMenu : public classlib::TComponent {
public:
    explicit TVuskPopupMenu(TComponent* owner);
    ~TVuskPopupMenu() override;

    int Alpha = 255;
    int AlphaWidth = 8;
    int MenuBarWidth = 16;
    TFont FontNormal, FontOver, FontDown, FontDisable, FontSelect;
    TPngImage ImgBack;
    TVuskPadding ImgSplit;
    TPngImage ImgItem;
    TVuskPadding ItemSplit;
    int ItemStateCount = 4;
    int ItemHeight = 22;
    TPngImage ImgLine;
    int MinWidth = 0;
    TPngImage ImgSubArrow;
    int SubArrowStateCount = 3;
    TPngImage ImgCheck, ImgRadio, ImgBtnUpDown;
    bool HaveBar = false;
    TPngImage ImgBar, ImgBarLogo, ImgBarCaption;
    TVuskImageList* ImageList() const { return imageList_; }
    void SetImageList(TVuskImageList* list);
    classlib::TNotifyEvent OnPopup;
    TVuskMenuPopupEvent OnBeforPopup;
    classlib::TNotifyEvent OnMenuClose;

    void Popup(int x, int y);
    void CloseMenu();
    void ClearItems();
    int GetCount() const { return static_cast<int>(items_.size()); }
    void AddItem(TVuskMenuItem* item, int index);
    TVuskMenuItem* Items(int i) const { return items_[static_cast<size_t>(i)]; }
    // Whether the menu is open (what a split menu button shows as pressed).
    bool IsOpen() const { return open_; }

    // Run-time state, for callers that draw around the menu and for tests.
    TVuskMenuForm* LevelForm(int level) const { return levels_[size_t(level)].form; }
    const TBitmap32& LevelBitmap(int level) const { return levels_[size_t(level)].bmp; }
    SIZE LevelSize(int level) const { return SIZE{levels_[size_t(level)].w, levels_[size_t(level)].h}; }
    bool LevelHasButtons(int level) const { return levels_[size_t(level)].hasButtons; }
    RECT UpButton(int level) const { return levels_[size_t(level)].up; }
    RECT DownButton(int level) const { return levels_[size_t(level)].down; }
    int ScrollPos(int level) const { return levels_[size_t(level)].scroll; }
    int RowsDrawn(int level) const { return levels_[size_t(level)].drawn; }
    TVuskMenuItem* HotItem() const { return hot_; }
    TVuskMenuItem* PressedItem() const { return pressed_; }
    TVuskMenuItem* OpenParent(int level) const { return level == 1 ? parent2_ : level == 2 ? parent3_ : nullptr; }
    kelm::TKelmKeyRepeater& Repeater() { return repeat_; }
    // Level windows closed but not yet freed.
    int PendingFrees() const { return static_cast<int>(dying_.size()); }

    // Mouse entry points of a level (0, 1, 2), in its client coordinates; the level windows call them.
    void LevelMouseMove(int level, int x, int y);
    void LevelMouseDown(int level, classlib::TMouseButton button, int x, int y);
    void LevelMouseUp(int level, classlib::TMouseButton button, int x, int y);
    void MouseWheel(int delta);

protected:
    void Loaded() override;
    void Notification(TComponent* component, classlib::TOperation operation) override;
    // The work area menus are kept inside (the primary screen's).
    virtual RECT WorkArea() const;

private:
    struct TLevel {
        int w = 0, h = 0;
        bool hasButtons = false;
        RECT up{-1, -1, -1, -1}, down{-1, -1, -1, -1};
        bool upHot = false, upDown = false, downHot = false, downDown = false;
        int scroll = 0, drawn = 0;
        TVuskMenuForm* form = nullptr;
        TBitmap32 back;
        TBitmap32 bmp;
        std::array<TPngPtr, 3> itemBacks;
        int itemBackWidth = -1;
    };

    const std::vector<TVuskMenuItem*>* ItemsOf(int level, TVuskMenuItem* parent) const;
    void Layout(int level, const std::vector<TVuskMenuItem*>& items);
    void BuildBackground(int level);
    void BuildItemBacks(int level);
    void PaintLevel(int level, TVuskMenuItem* parent);
    void DrawItem(int level, TVuskMenuItem* item, const RECT& r);
    void DrawScrollButton(int level, bool up);
    void Present(int level);
    void Repaint(int level);
    const TFont& FontOf(const TVuskMenuItem* item) const;
    TVuskMenuForm* MakeForm(int level);
    void OpenSubmenu(TVuskMenuItem* parent);
    void CloseLevel(int level);
    void ClickItem(TVuskMenuItem* item);
    bool ScrollStep(int level, bool down);
    void RepeatStep();
    void Retire(TVuskMenuForm* form);
    void FreeRetired();

    std::vector<TVuskMenuItem*> items_;
    std::array<TLevel, 3> levels_;
    TVuskMenuItem* hot_ = nullptr;
    TVuskMenuItem* pressed_ = nullptr;
    TVuskMenuItem* parent2_ = nullptr;
    TVuskMenuItem* parent3_ = nullptr;
    bool open_ = false;
    kelm::TKelmKeyRepeater repeat_{this};
    TVuskImageList* imageList_ = nullptr;
    std::array<TPngPtr, 3> arrowCells_;
    std::array<TPngPtr, 2> checkCells_, radioCells_;
    std::array<TPngPtr, 6> updownCells_;
    std::vector<TVuskMenuForm*> dying_;
    classlib::TTimer* reaper_ = nullptr;
};

}  // namespace vusk
