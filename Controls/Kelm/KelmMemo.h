// A read-only box of text lines with an optional frame and optional vertical and horizontal Kelm
// scroll bars: the user scrolls but does not edit. It composes its look in a surface of its own
// size (background or the snapshot under it, lines, frame, bars) and draws that into the root's
// back buffer. A line wider than the box wraps into a second row.
#pragma once
#include <string>
#include <vector>
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmScrollBar.h"
#include "Controls/Kelm/KelmStyles.h"

namespace kelm {

class TKelmMemo : public TKelmParentControl {
public:
    explicit TKelmMemo(TComponent* owner);
    ~TKelmMemo() override;

    const std::vector<std::wstring>& Lines() const { return lines_; }
    void SetLines(const std::vector<std::wstring>& l);
    const TFont& TxtFont() const { return txtFont_; }
    void SetTxtFont(const TFont& f);
    int MarginText() const { return marginText_; }
    void SetMarginText(int v);
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor c);
    TColor BorderFocusColor() const { return borderFocusColor_; }
    void SetBorderFocusColor(TColor c);
    bool TranSparent() const { return transparent_; }
    void SetTranSparent(bool v);
    TBitmap32 ImgBack;  // stretched over the whole memo; copied without a redraw
    void SetImgBack(const TBitmap32& b) { ImgBack.Assign(b); }
    TKelmScrollStyle* VerScrollStyle() const { return vStyle_.Get(); }
    void SetVerScrollStyle(TKelmScrollStyle* s) { vStyle_.Set(s); }
    TKelmScrollStyle* HorScrollStyle() const { return hStyle_.Get(); }
    void SetHorScrollStyle(TKelmScrollStyle* s) { hStyle_.Set(s); }

    void Clear();
    void Redraw();
    void Loaded() override;
    void Notification(TComponent* c, classlib::TOperation op) override;
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32&) override {}
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    bool DoMouseWheel(TShiftState s, int delta, POINT pos) override;
    void WndProc(classlib::TMessage& m) override;
    void SetBounds(int left, int top, int width, int height) override;

    // State after the last drawing, for hosts and tests.
    TKelmScrollBar* VerBar() const { return vBar_; }
    TKelmScrollBar* HorBar() const { return hBar_; }
    int VerOffset() const { return vOff_; }
    int HorOffset() const { return hOff_; }
    int ContentHeight() const { return contentH_; }
    int ContentWidth() const { return contentW_; }
    int ViewHeight() const { return viewH_; }
    int LineHeight() const { return lineH_; }
    int FrameWidth() const { return b_; }
    const TBitmap32& Surface() const { return surface_; }
    // Top of each drawn line in the surface (lines above the view or below the end are absent).
    const std::vector<std::pair<size_t, int>>& LineTops() const { return lineTops_; }

protected:
    UINT DlgCode() const override { return DLGC_WANTARROWS; }

private:
    void Measure();
    void DrawLines();
    void UpdateVerBar();
    void UpdateHorBar();
    TKelmScrollBar* MakeBar(TKelmScrollkind kind, TKelmScrollStyle* style);
    bool BarFocused() const;

    std::vector<std::wstring> lines_;
    TFont txtFont_;
    int marginText_ = 2;
    TColor borderColor_ = 0x00F0CAA6, borderFocusColor_ = 0x0000FFFF;
    bool transparent_ = false;
    TStyleRef<TKelmScrollStyle> vStyle_{this}, hStyle_{this};
    bool isWin10_ = false;
    TBitmap32 surface_;
    TKelmScrollBar *vBar_ = nullptr, *hBar_ = nullptr;
    int vOff_ = 0, hOff_ = 0, contentH_ = 0, viewH_ = 0, contentW_ = 0, viewW_ = 0;
    int charW_ = 0, lineH_ = 0, b_ = 1;
    bool clicking_ = false;
    std::vector<std::pair<size_t, int>> lineTops_;
};

}  // namespace kelm
