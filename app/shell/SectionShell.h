// The column of sub-tab buttons and the work area shared by the Cleaner and Tune-up sections: the
// pages are created on first use in the work area, the chosen index is remembered in the main
// window, and language changes are passed on.
#pragma once
#include <array>
#include <functional>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmPanel.h"
#include "app/shell/PageFrame.h"

struct TSubTab {
    const wchar_t* ButtonName;
    const wchar_t* Caption;
    const wchar_t* PageClass;
    int Icon;   // the tool icon of the page
};

class TSectionShell : public TPageFrame {
public:
    // RememberedIndex: the main window's field for this section. DefaultFace: the font face when
    // the language gives none. Host: the window the section and its pages are made on.
    TSectionShell(classlib::TComponent* owner, const std::wstring& formName, const std::array<TSubTab, 5>& tabs,
                  int* rememberedIndex, const std::wstring& defaultFace, IPageHost& host, int tabCount = 5);

    kelm::TKelmPanel* pnlmenu;
    kelm::TKelmPanel* pnlwork;
    // The first TabCount() entries are used (a section may have fewer than five sub-tabs).
    std::array<kelm::TKelmButton*, 5> Tabs{};
    std::array<TPageFrame*, 5> Pages{};
    int PageCreations = 0;             // how many pages were made (each once)
    int TabCount() const { return tabCount_; }

    // Selects the sub-tab (as a click on it does) unless it is selected already.
    void SelectTab(int index);
    int SelectedTab() const;
    kelm::TKelmButton* FindTab(const std::wstring& name) const;
    void ApplyLanguage() override;
    void FormShow() override;
    void SaveSettings() override;
    // Every page made so far is asked (each one that refuses starts its own stop).
    bool CloseQuery() override;
    classlib::TWinControl* WheelTarget() override;
    void WndProc(classlib::TMessage& m) override;

protected:
    // Makes the page of sub-tab Index on its first use.
    virtual TPageFrame* MakePage(int index);
    // Told after the pages were hidden and before the chosen one is made or shown.
    virtual void PageChosen(int /*index*/) {}
    // The Tune-up shell tells only the selected page; the Cleaner shell every page.
    bool LanguageToAllPages = true;
    // Font functions of the shell's text family.
    std::function<std::wstring()> FontFace;
    std::function<int()> FontSize, FontCharset;

private:
    void TabSelected(classlib::TObject* sender);
    std::array<TSubTab, 5> tabs_;
    int* remembered_;
    int tabCount_;
    std::wstring defaultFace_;
    kelm::TKelmFontStyle* tabFonts_;
    bool shownOnce_ = false;
};
