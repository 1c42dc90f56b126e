// The one-font text label: state fonts from a font style, an optional picture before a left-aligned
// caption, an optional glow, and the full caption as its hint while it is drawn shortened.
#pragma once
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmStyles.h"

namespace kelm {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// The automatic hint of controls whose text is drawn shortened: the full text becomes the hint and
// the previous hint comes back when the text fits again.
struct TAutoHint {
    std::wstring SavedHint;
    bool SavedShowHint = false;
    bool Held = false;
    // Truncated: save the current pair (once) and show Text. Else restore a saved pair.
    void Update(classlib::TControl& c, bool truncated, const std::wstring& text, bool clearWhenNothingSaved);
};

class TKelmLabel : public TKelmGraphicControl {
public:
    explicit TKelmLabel(TComponent* owner);
    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& c);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);
    TBitmap32 Graph;
    void SetGraph(const TBitmap32& b);
    TColor BlurColor() const { return blurColor_; }
    void SetBlurColor(TColor c);
    int BlurRadius = 2;  // stored only
    TKelmFontStyle* FontStyle() const { return fontStyle_.Get(); }
    void SetFontStyle(TKelmFontStyle* s) { fontStyle_.Set(s); }
    bool WordBreak() const { return wordBreak_; }
    void SetWordBreak(bool v);
    bool ShowAccelChar = true;
    bool AutoShowHint = true;

    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    // A label that answers a click (a link) is reached by Tab, and Enter or Space opens it.
    bool TakesKeyFocus() const override { return OnClick && Root && ShowingAndEnabled(); }
    void Notification(TComponent* c, classlib::TOperation op) override;

private:
    std::wstring caption_;
    TAlignment alignment_ = taLeftJustify;
    TColor blurColor_ = classlib::clNone;
    bool wordBreak_ = false;
    TStyleRef<TKelmFontStyle> fontStyle_{this};
    TAutoHint hint_;
};

// The font a label-like control draws with: from the style by state, else its own.
const TFont& StateFont(const TKelmFontStyle* style, const classlib::TControl& c, bool pressed, bool over);

}  // namespace kelm
