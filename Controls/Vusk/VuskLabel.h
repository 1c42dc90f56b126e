// The Vusk text label: a windowless control that draws its caption with alignment, vertical layout,
// word wrap and ellipsis into the paint buffer, so it can stand transparently on skinned
// backgrounds. A caption that does not fit is shown whole as the hint while the mouse is over it.
#pragma once
#include "Controls/Vusk/VuskGraphicControl.h"

namespace vusk {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TTextLayout { tlTop, tlCenter, tlBottom };
enum class TEllipsisPosition { epNone, epPathEllipsis, epEndEllipsis, epWordEllipsis };

class TVuskCustomLabel : public TVuskGraphicControl {
public:
    explicit TVuskCustomLabel(TComponent* owner);

    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& v);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment v);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout v);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    void SetAutoSize(bool v) override;
    TEllipsisPosition EllipsisPosition() const { return ellipsis_; }
    void SetEllipsisPosition(TEllipsisPosition v);
    bool ShowAccelChar() const { return showAccel_; }
    void SetShowAccelChar(bool v);
    int GlowSize() const { return glow_; }
    void SetGlowSize(int v);
    TWinControl* FocusControl = nullptr;

    // The text did not fit at the last paint.
    bool Truncated() const { return truncated_; }
    // A label that answers a click (a link) is a stop of a dialog's keyboard walk.
    bool TakesKeyFocus() const override { return OnClick && ShowingAndEnabled(); }

    virtual std::wstring GetLabelText() const { return caption_; }
    virtual void AdjustBounds();
    void Notification(TComponent* c, classlib::TOperation op) override;
    void SetFocusControl(TWinControl* c);

    void DoMouseEnter() override;
    void DoMouseLeave() override;
    void DoFontChanged() override;
    void DoTextChanged() override;

protected:
    void Loaded() override;
    void Paint() override;
    virtual void DoDrawText(classlib::TCanvas& canvas, RECT& r, UINT flags);

private:
    std::wstring caption_;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    TTextLayout layout_ = TTextLayout::tlTop;
    bool wordWrap_ = false;
    TEllipsisPosition ellipsis_ = TEllipsisPosition::epNone;
    bool showAccel_ = true;
    int glow_ = 0;
    bool truncated_ = false;
    bool hintSwapped_ = false;
    std::wstring savedHint_;
    bool savedShowHint_ = false;
};

class TVuskLabel : public TVuskCustomLabel {
public:
    explicit TVuskLabel(TComponent* owner) : TVuskCustomLabel(owner) {}
};

}  // namespace vusk
