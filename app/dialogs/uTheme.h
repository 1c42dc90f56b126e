// The theme popup: the installed skin packages and the themes listed online as a grid of previews,
// twelve per page; five preset frame colours and a free one; a photo of the user's own as frame
// picture; and a slider for the window's transparency. It drops down beside the frame's skin
// button and hides as soon as it loses activation.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmTrackBar.h"
#include "app/SkinApply.h"
#include "app/USkinItem.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"

class TFrmSkin : public classlib::TForm {
public:
    static constexpr int kPerPage = 12;
    // The preset colour boxes: ThemeFile text and fill.
    struct TColorBox {
        const wchar_t* Text;
        classlib::TColor Fill;
    };
    static const TColorBox kColorBoxes[5];

    TFrmSkin(classlib::TComponent* owner, IPageHost& host, SkinApply::TSkinApplier& skins);
    ~TFrmSkin() override;
    IPageHost& Host() const { return host_; }

    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* frmstyle;
    kelm::TKelmLabel *lblphoto, *lblprevious, *lblpage, *lblnext;
    kelm::TKelmListView* lvskin;
    kelm::TKelmImage* imgcolor[6];
    kelm::TKelmTrackBar* tb;
    classlib::TTimer *tmrani, *tmrdowning;
    // Applies the transparency to the window's main panel (the window's side).
    std::function<void(int alpha)> OnAlphaChange;

    // The entries in list order, the page (from 1), the next index to show, the pictures.
    const std::vector<std::unique_ptr<USkinItem::TSkinObject>>& Entries() const { return entries_; }
    int Page() const { return page_; }
    int PageCount() const { return (static_cast<int>(entries_.size()) + kPerPage - 1) / kPerPage; }
    const USkinItem::TSkinItem* CurrentItem() const { return current_; }
    int MarkedBox() const { return markedBox_; }   // 0..5, -1 none
    const classlib::TBitmap32& Preview(int index) const { return previews_[index]; }

    void FormShow();
    void ApplyLanguage();
    void LoadThemes();
    void LoadThemeList(const std::wstring& themesTxt);
    void ScanLocalSkins();
    // Reads a package into a new entry (or into Into); a package that is no archive is removed.
    USkinItem::TSkinObject* ReadSkinPackage(const std::wstring& packageFile, USkinItem::TSkinObject* into = nullptr);
    void ShowPage();
    void UpdatePager();
    void lblnextClick();
    void lblpreviousClick();
    void lvskinItemClick(kelm::TKelmLvItem* item);
    void SelectSkin(const USkinItem::TSkinItem& item);
    void ColorBoxClick(int box);
    void lblphotoClick();
    void tbChange();
    void MarkCurrentColor();
    // Downloads (one package at a time); their ends are taken up by the timers on this thread.
    void RefreshThemeList();
    void DownloadPreview(USkinItem::TSkinObject& o);
    void DownloadPackage(USkinItem::TSkinObject& o);
    bool IsDownloading() const;
    bool ListFetching() const { return listJob_ != nullptr; }
    void PollDownloads();
    // The address of the theme list on the maker's web site.
    std::wstring ThemeListUrl() const;

private:
    void BuildControls();
    void DrawItem(classlib::TBitmap32& dst, kelm::TKelmLvItem* item);
    void DrawEmptyGrid(classlib::TBitmap32& dst, const RECT& r);
    int AddPreview(const classlib::TBitmap32& picture);
    void ClearMarks();
    IPageHost& host_;
    SkinApply::TSkinApplier& skins_;
    std::vector<std::unique_ptr<USkinItem::TSkinObject>> entries_;
    std::vector<classlib::TBitmap32> previews_;
    int page_ = 1;
    size_t next_ = 0;
    const USkinItem::TSkinItem* current_ = nullptr;
    std::unique_ptr<USkinItem::TSkinItem> colorItem_;
    int markedBox_ = -1, hoverBox_ = -1;
    int aniCounter_ = 0;
    bool firstShow_ = true;
    std::unique_ptr<USkinItem::TGetSkinInfoThread> listJob_;
};

// The feature offer: a small popup showing the offered skin's picture, asking whether to apply it.
// Tests answer it through SetAnswerHook instead of showing it.
class TFrmfeature : public classlib::TForm {
public:
    TFrmfeature(classlib::TComponent* owner, IPageHost& host);
    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* frmstyle;
    kelm::TKelmButton *btnapply, *btnnothanks;
    bool Applied = false;

    // The offer's picture as the popup's frame image; the popup takes the picture's size.
    void LoadOffer(const std::wstring& previewFile);
    void FormShow();
    void ApplyLanguage();
    // Shows the popup modally; answers Applied.
    bool Execute();

    using TAnswerHook = std::function<bool(const std::wstring& previewFile)>;
    static void SetAnswerHook(TAnswerHook hook);

private:
    IPageHost& host_;
    std::wstring preview_;
};
