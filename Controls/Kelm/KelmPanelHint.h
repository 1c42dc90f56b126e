// A one-line message strip: a background and an icon chosen by the message kind, the text in the
// kind's font, and a close button at the right end that hides the strip (or reports the click).
#pragma once
#include "Controls/Kelm/KelmCore.h"

namespace kelm {

class TKelmPanelHint : public TKelmParentControl {
public:
    explicit TKelmPanelHint(TComponent* owner);
    const std::wstring& HintStr() const { return hintStr_; }
    void SetHintStr(const std::wstring& s);
    TKelmHintKind HintKind() const { return kind_; }
    void SetHintKind(TKelmHintKind k);
    int TextMargin() const { return textMargin_; }
    void SetTextMargin(int m);
    TBitmap32 ImgBack, ImgIco, ImgClose;
    void SetImgBack(const TBitmap32& b) { Copy(ImgBack, b); }
    void SetImgIco(const TBitmap32& b) { Copy(ImgIco, b); }
    void SetImgClose(const TBitmap32& b) { Copy(ImgClose, b); }
    int BackStateCount = 3, IcoStateCount = 3, CloseStateCount = 3;
    TFont FontAlbert, FontInfo, FontError;
    void SetFontAlbert(const TFont& f) { FontAlbert = f; Redraw(); }
    void SetFontInfo(const TFont& f) { FontInfo = f; Redraw(); }
    void SetFontError(const TFont& f) { FontError = f; Redraw(); }
    std::wstring CloseHint = L"Close";
    bool ShowCloseHint = true;
    TNotifyEvent OnCloseClick;

    void UpdateCellWidths();
    RECT CloseRect() const { return closeRect_; }
    bool CloseHot() const { return hot_; }
    bool ClosePressed() const { return pressed_; }

    void Draw(TBitmap32& buf) override;
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseLeave() override;

protected:
    void Loaded() override;

private:
    static void Copy(TBitmap32& dst, const TBitmap32& src);
    void DropHint();
    std::wstring hintStr_ = L"KelmHintPanel";
    TKelmHintKind kind_ = WhAlbert;
    int textMargin_ = 2;
    int backW_ = 0, icoW_ = 0, closeW_ = 0;
    RECT closeRect_{-1, -1, -1, -1};
    bool hot_ = false, pressed_ = false;
};

}  // namespace kelm
