// The Checkup page of the settings dialog: every item the one-click checkup can look at, area by
// area, each with a check box. The unticked items are the checkup ignore list CheckupExclude.lst;
// the ticked ones that are off by default are kept in the administrators-only store (a list in the
// data folder never ticks anything); the page reads both once and writes them anew at "Save". Its
// own checkup engine only lists the items and their default states; it never scans.
#pragma once
#include <memory>
#include <vector>

#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "app/settings/SettingsPage.h"
#include "engines/ExamHelper.h"

class TFrmExamCustom : public TSettingsPage {
public:
    TFrmExamCustom(classlib::TComponent* owner, IPageHost& host);
    ~TFrmExamCustom() override;

    // The page's area kinds, in root order: privacy, junk, registry, tune-up, traces, security.
    enum TAreaKind : int { akPrivacy = 0, akJunk = 1, akTraces = 2, akSecurity = 3, akTuneup = 4, akRegistry = 5 };
    struct TRootInfo {
        int Kind = 0;
        std::wstring ShortKey, Caption, LongSection, LongKey, Description;
        int Image = 0;
    };
    // One child row: what it stands for.
    struct TChild {
        int Kind = 0;
        int Category = 0;            // registry
        std::wstring Name;           // translation key, check identifier or item key
    };

    kelm::TKelmTreeView* tvitem;
    kelm::TKelmPopupMenu* pm1;
    std::vector<TRootInfo> RootInfos;
    std::vector<uExamBase::TIgnoreItem> IgnoreList;
    // The ticked items that are off by default, kept in the administrators-only store.
    std::vector<uExamBase::TIgnoreItem> ChosenList;

    void FormShow() override;
    void ApplyLanguage() override;
    void SaveSettings() override;
    void LoadIgnoreList();
    void FillItems();
    // "Default": the preset ticks (privacy as it is; remote desktop and the registry categories 0,
    // 1, 13 and 15 unticked; everything else ticked).
    void ApplyDefaults();
    std::wstring ExcludeFileName() const;
    kelm::TKelmTVItem* RootOfKind(int kind) const;
    const TChild* ChildOf(const kelm::TKelmTVItem* item) const;

    // The row the keyboard marked (null for none).
    kelm::TKelmTVItem* KeyRow() const { return keyRow_; }

private:
    // The keyboard on the list: Up, Down, Home and End mark a row; Space opens or closes the marked
    // group or ticks and unticks the marked item, as a click does.
    void TreeKey(WORD& key);
    kelm::TKelmTVItem* keyRow_ = nullptr;
    void CreateEngine();
    void DrawRoot(classlib::TBitmap32& dst, kelm::TKelmTVItem* item);
    classlib::TFont DescriptionFont() const;
    std::unique_ptr<uExamBase::TExamHelper> engine_;
    std::vector<std::unique_ptr<TChild>> children_;
    bool shown_ = false;
};
