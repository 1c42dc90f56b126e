// The toolkit's skinned context menu: a tree of items three levels deep (main, sub, last), each
// open level shown in a borderless top-most layered window of its own. Opening a sub level is by
// hovering; an item's OnClick runs after the menu has closed. While a menu shows, the application's
// message hook runs the menu's shortcuts and the application's deactivation closes the menu; both
// handlers are put back exactly as they were (set or not) whichever way the menu closes. There is
// no keyboard navigation.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "classlib/ImgList.h"
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmKeyRepeat.h"
#include "Controls/Kelm/KelmPopupMenuStyle.h"
#include "Controls/Kelm/KelmPresent.h"
#include "Controls/Kelm/KelmStyles.h"
#include "classlib/Forms.h"
#include "classlib/Menus.h"

namespace kelm {

class TKelmPopupMenu;

class TKelmMenuItem : public classlib::TObject {
public:
    TKelmMenuItem() = default;
    ~TKelmMenuItem() override;
    TKelmMenuItem(const TKelmMenuItem&) = delete;
    TKelmMenuItem& operator=(const TKelmMenuItem&) = delete;

    TKelmPopupMenu* Menu = nullptr;
    std::wstring Name;
    const std::wstring& Caption() const { return caption_; }
    // Stores a changed caption and, for an item of a menu, redraws the level showing it.
    void SetCaption(const std::wstring& v);
    std::vector<TKelmMenuItem*> Items;  // owned
    std::wstring DataText;
    int Level = 0;
    classlib::TColor FontColor = classlib::clNone;
    TKelmMenuItem* Parent = nullptr;
    int GroupIndex = 0;
    bool Enabled = true, Visible = true, AutoCheck = false, Checked = false, Selected = false, RadioItem = false;
    int ImageIndex = -1;
    classlib::TShortCut ShortCut = 0;
    RECT ItemRect{-1, -1, -1, -1};
    SIZE TextSize{-1, -1}, ShortCutSize{-1, -1};
    int Height = -1;
    int Tag = 0;
    classlib::TNotifyEvent OnClick, OnFreeData;

    bool IsLine() const { return caption_ == L"-"; }
    // Appends Item (taking ownership) one level below this item; returns its index.
    int Add(TKelmMenuItem* item);
    int GetCount() const { return static_cast<int>(Items.size()); }
    int GetItemCount() const { return GetCount(); }
    TKelmMenuItem* GetItem(int index) const;
    void DeleteItems();

private:
    std::wstring caption_;
};

// A window of one open level: never activated by a click, keeps its owner's caption active while
// it is active, and closes when another application becomes active.
class TDPMenuForm : public classlib::TForm {
public:
    TDPMenuForm(classlib::TComponent* owner, HWND ownerWindow);
    bool ReadyShow = false;
    void WndProc(classlib::TMessage& m) override;
    std::function<void()> OnOtherAppActive;

protected:
    DWORD WindowExStyle() const override;
};

using TKelmMenuPopupEvent = std::function<void(classlib::TObject* sender, bool& canShow)>;
using TKelmMenuCloseEvent = std::function<void(classlib::TObject* sender, bool isNormalClose)>;
using TKelmMenuItemRightClick = std::function<void(classlib::TObject* sender, TKelmMenuItem* item)>;
using TKelmMenuItemDrawEvent = std::function<void(TBitmap32& dst, TKelmMenuItem* item)>;
using TKelmMenuItemMouseEvent =
    std::function<void(classlib::TObject* sender, TBitmap32& dst, TKelmMenuItem* item, int x, int y, bool& handled)>;
using TKelmMenuPositionEvent = std::function<void(classlib::TObject* sender, int w, int h, int& left, int& top)>;

// The room right of a shortcut text ("F1"), between it and the menu's edge.
inline constexpr int kMenuShortcutMargin = 10;

// The screen's work area, through a replaceable source (tests place menus against chosen edges);
// an empty function puts the system's back.
void SetMenuWorkAreaSource(std::function<RECT()> source);
RECT MenuWorkArea();

class TKelmPopupMenu : public classlib::TComponent {
public:
    enum TLevelIndex { lvMain, lvSub, lvLast };
    struct TLevel {
        TDPMenuForm* Form = nullptr;  // kept (hidden) between popups
        TBitmap32 Surface, Cache;
        int Width = 0, Height = 0;
        bool Scrolling = false;
        int Offset = 0, Shown = 0;
        RECT Up{-1, -1, -1, -1}, Down{-1, -1, -1, -1};
        bool UpHot = false, UpPressed = false, DownHot = false, DownPressed = false;
        TLayeredPresenter Presenter;
        bool Open = false;
    };

    explicit TKelmPopupMenu(classlib::TComponent* owner);
    ~TKelmPopupMenu() override;

    TKelmPopupMenuStyle* MenuStyle() const { return style_.Get(); }
    void SetMenuStyle(TKelmPopupMenuStyle* s) { style_.Set(s); }
    TKelmFontStyle* FontStyle() const { return fontStyle_.Get(); }
    void SetFontStyle(TKelmFontStyle* s) { fontStyle_.Set(s); }
    TKelmImgList* ImageList = nullptr;
    // Item icons from a plain image list, used when ImageList is not set (adds no column width).
    classlib::TImageList* StdImgList = nullptr;
    int ItemHeight = 22;
    int MinWidth = 0;
    bool HaveBar = false;
    int Alpha = 255;
    int AssociateHandle = -1;
    classlib::TNotifyEvent OnPopup, OnSubMenuShow, OnLastMenuShow;
    TKelmMenuPopupEvent OnBeforPopup;
    TKelmMenuCloseEvent OnMenuClose;
    TKelmMenuItemRightClick OnMenuItemRightClick, OnSubMenuItemRightClick, OnLastMenuItemRightClick;
    TKelmMenuItemDrawEvent OnAfterDrawItem;
    TKelmMenuItemMouseEvent OnItemMouseMove, OnItemMouseDown, OnItemMouseUP;
    TKelmMenuPositionEvent OnMenuShowPosition;

    void Notification(TComponent* c, classlib::TOperation op) override;

    int Add(TKelmMenuItem* item);
    void Clear();
    int GetCount() const { return static_cast<int>(items_.size()); }
    TKelmMenuItem* GetItem(int index) const;
    void UncheckGroup(TKelmMenuItem* item);

    void Popup(int x, int y, bool activate);
    // Popup for a menu that drops from a control whose top is at FlipBottom (screen) and whose
    // bottom-left corner is (X, Y): where there is no room below Y, the main level flips up over the
    // control, its picture's bottom at FlipBottom, and its window stays inside the work area.
    void Popup(int x, int y, bool activate, int flipBottom);
    void CloseMenu(bool isNormalClose);
    void DoShortCut(TShiftState shift, WORD key);
    bool Shown() const { return shown_; }
    bool KeepOpen() const { return keepOpen_; }

    // Measuring and drawing of a level (its items: main, the sub-items of the open sub-level
    // parent, those of the open last-level parent).
    void ComputeCells();
    void MeasureLevel(int level, const std::vector<TKelmMenuItem*>& items);
    void DrawLevel(int level, const std::vector<TKelmMenuItem*>& items);
    const TLevel& Level(int level) const { return levels_[level]; }
    TLevel& Level(int level) { return levels_[level]; }
    const std::vector<TKelmMenuItem*>& LevelItems(int level) const;
    TKelmMenuItem* HotItem() const { return hot_; }
    TKelmMenuItem* PressedItem() const { return pressed_; }
    TKelmMenuItem* SubParent() const { return subParent_; }
    TKelmMenuItem* LastParent() const { return lastParent_; }
    TKelmKeyRepeater& Repeater() { return repeater_; }
    int ArrowCellWidth() const { return arrowCw_; }
    int CheckCellWidth() const { return checkCw_; }
    const std::vector<TKelmMenuItem*>& ShortCutList() const { return shortcuts_; }

    // Input of the level windows (client coordinates of that level's window).
    void LevelMouseMove(int level, int x, int y);
    void LevelMouseDown(int level, TMouseButton b, int x, int y);
    void LevelMouseUp(int level, TMouseButton b, int x, int y);
    void Wheel(int level, int delta);
    void ItemClick(TKelmMenuItem* item);
    // Redraws the level showing Item (a caption change).
    void ItemChanged(TKelmMenuItem* item);

private:
    void RegisterShortCuts(TKelmMenuItem* item);
    void SetMenuOf(TKelmMenuItem* item);
    void BuildBackground(int level);
    void DrawItem(int level, TKelmMenuItem* item);
    void DrawScrollButtons(int level, bool up);
    const TFont& StateFont(const TKelmMenuItem* item) const;
    void Present(int level);
    void Refresh(int level);
    TDPMenuForm* FormFor(int level);
    void ShowLevel(int level, int left, int top, bool activate);
    void HideLevel(int level);
    void ShowSubMenu(TKelmMenuItem* item);
    void ShowLastMenu(TKelmMenuItem* item);
    void CloseSubLevel();
    void CloseLastLevel();
    void ScrollStep(int level, bool down);
    void RepeatTick();
    void RestoreApplicationHandlers();
    void PopupLevel(int x, int y, bool activate, const int* flipBottom);

    std::vector<TKelmMenuItem*> items_;  // owned
    std::vector<TKelmMenuItem*> shortcuts_;
    TStyleRef<TKelmPopupMenuStyle> style_{this};
    TStyleRef<TKelmFontStyle> fontStyle_{this};
    TLevel levels_[3];
    TKelmMenuItem *hot_ = nullptr, *pressed_ = nullptr, *subParent_ = nullptr, *lastParent_ = nullptr;
    int checkCw_ = 0, checkCh_ = 0, btnCw_ = 0, arrowCw_ = 0;
    bool shown_ = false, keepOpen_ = false, mouseEntered_ = false;
    classlib::TNotifyEvent savedDeactivate_;
    bool deactivateSaved_ = false;
    classlib::TApplication::TMessageHook savedMessage_;
    bool messageSaved_ = false;
    TKelmKeyRepeater repeater_{this};
    TFont defaultFont_;
};

}  // namespace kelm
