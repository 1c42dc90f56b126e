// Style components shared by many controls: one font per visual state, a palette of state colours,
// and the check-box, radio-box and button strips. Controls keep plain references and read the
// style each time they draw; a freed style clears those references through free notification.
#pragma once
#include "Controls/Kelm/KelmType.h"
#include "classlib/Graphics.h"

namespace kelm {

using classlib::TColor;
using classlib::TFont;

class TKelmFontStyle : public classlib::TComponent {
public:
    explicit TKelmFontStyle(classlib::TComponent* owner);
    TFont FontNormal, FontOver, FontDown, FontDisable, FontSelect, FontFocus;
    // The font for a state, in the order of TKelmBtnStatus.
    const TFont& FontFor(TKelmBtnStatus status) const;
    void SetFontNormal(const TFont& f) { FontNormal = f; }
    void SetFontOver(const TFont& f) { FontOver = f; }
    void SetFontDown(const TFont& f) { FontDown = f; }
    void SetFontDisable(const TFont& f) { FontDisable = f; }
    void SetFontSelect(const TFont& f) { FontSelect = f; }
    void SetFontFocus(const TFont& f) { FontFocus = f; }
};

class TKelmColorStyle : public classlib::TComponent {
public:
    explicit TKelmColorStyle(classlib::TComponent* owner) : TComponent(owner) {}
    TColor BtnNormal = classlib::clBtnFace, BtnOver = classlib::clBtnFace, BtnDown = classlib::clBtnFace,
           BtnDisable = classlib::clGray, BtnFocus = classlib::clBtnHighlight, BtnSelect = classlib::clHighlight;
    TColor ItemNormal = classlib::clSilver, ItemOver = classlib::clHighlight, ItemDown = classlib::clHighlight,
           ItemDisable = classlib::clGray, ItemSelect = classlib::clSkyBlue;
    TColor EditNormal = classlib::clSilver, EditOver = classlib::clHighlight, EditDown = classlib::clHighlight,
           EditDisable = classlib::clGray, EditFocus = classlib::clSkyBlue;
    TColor BoardColor = classlib::clSilver, BackColor = classlib::clWhite;
    TColor ProgressBack = classlib::clSilver, ProgressFront = classlib::clBlue, ProgressDisable = classlib::clGray;
    TColor ScrollBarBack = classlib::clScrollBar;
    TColor SliderNormal = classlib::clSilver, SliderOver = classlib::clHighlight, SliderDown = classlib::clHighlight,
           SliderDisable = classlib::clGray;
};

class TKelmCommonCtrlStyle : public classlib::TComponent {
public:
    explicit TKelmCommonCtrlStyle(classlib::TComponent* owner);
    TBitmap32 ImgCheckBox, ImgRadioBox, ImgBtn;
    int CheckStateCount = 4;
    int BtnStateCount = 4;
    TKelmPadding BtnSplit;
    void SetImgCheckBox(const TBitmap32& b) { ImgCheckBox.Assign(b); KeepModes(ImgCheckBox); }
    void SetImgRadioBox(const TBitmap32& b) { ImgRadioBox.Assign(b); KeepModes(ImgRadioBox); }
    void SetImgBtn(const TBitmap32& b) { ImgBtn.Assign(b); KeepModes(ImgBtn); }
    void SetBtnSplit(const TKelmPadding& p) { BtnSplit.Assign(p); }
private:
    static void KeepModes(TBitmap32& b);
};

// A control's reference to a style component: cleared when the style is freed.
template <class Style>
class TStyleRef {
public:
    explicit TStyleRef(classlib::TComponent* holder) : holder_(holder) {}
    Style* Get() const { return style_; }
    operator Style*() const { return style_; }
    Style* operator->() const { return style_; }
    void Set(Style* s)
    {
        if (s == style_) return;
        if (style_) holder_->RemoveFreeNotification(style_);
        style_ = s;
        if (style_) holder_->FreeNotification(style_);
    }
    // Call from the holder's Notification.
    void Removed(classlib::TComponent* c) { if (c == style_) style_ = nullptr; }
private:
    classlib::TComponent* holder_;
    Style* style_ = nullptr;
};

}  // namespace kelm
