// A label made of differently coloured text runs (a sentence with highlighted numbers), with an
// optional picture before the text and state colours that override every run's colour.
#pragma once
#include <vector>
#include "Controls/Kelm/KelmLabel.h"

namespace kelm {

struct TFontInfo {
    TColor Color = classlib::clWindowText;
    std::wstring Name = L"Tahoma";
    int Size = 8;
    unsigned Style = 0;
    bool WholeRun = true;  // drawn in one piece; false draws character by character
};

using TKelmLBAfterDrawEvent = std::function<void(classlib::TObject* sender, TBitmap32& dstBmp, const RECT& arect)>;

class TKelmColorLabel : public TKelmGraphicControl {
public:
    explicit TKelmColorLabel(TComponent* owner);
    TBitmap32 Graph;
    void SetGraph(const TBitmap32& b);
    TColor ColorOver = classlib::clNone, ColorDown = classlib::clNone, ColorDisable = classlib::clNone;
    void SetColorOver(TColor c);
    void SetColorDown(TColor c);
    void SetColorDisable(TColor c);
    bool WordBreak() const { return wordBreak_; }
    void SetWordBreak(bool v);
    int MarginTxtRow = 2;
    std::wstring UserStr;
    TKelmLBAfterDrawEvent OnAfterDrawEvent;

    void AddText(const std::wstring& text, const TFontInfo& info);
    void ClearText();
    std::wstring GetText() const;
    int RunCount() const { return static_cast<int>(runs_.size()); }

    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override
    {
        if (SupportMouseOverDown) Draw(buf);
    }

private:
    struct Run {
        std::wstring text;
        TFontInfo info;
    };
    std::vector<Run> runs_;
    bool wordBreak_ = false;
    TAutoHint hint_;
};

}  // namespace kelm
