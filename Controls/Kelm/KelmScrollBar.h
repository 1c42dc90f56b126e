// The toolkit's self-drawn scroll bar. Scrolling controls create it in code, mark it Hosted and
// paint it into their own surface with DrawTo; a standalone bar paints into the root like any
// other control. Arrow and page presses repeat with the keyboard's repeat timing.
#pragma once
#include <functional>
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmKeyRepeat.h"
#include "Controls/Kelm/KelmScrollStyle.h"

namespace kelm {

using TKelmScrollEvent = std::function<void(classlib::TObject* sender, int& scrollPos)>;

class TKelmScrollBar : public TKelmParentControl {
public:
    // The five parts that hover and press, in hit-test order.
    enum TPart { spBtnLT, spBtnRB, spThumb, spPageBefore, spPageAfter, spCount };
    struct TCellSize {
        int W = 0, H = 0;
    };

    explicit TKelmScrollBar(TComponent* owner);

    TKelmScrollStyle* ScrollStyle() const { return style_; }
    void SetScrollStyle(TKelmScrollStyle* s);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int PageSize() const { return pageSize_; }
    int Position() const { return position_; }
    void SetMin(int v);
    void SetMax(int v);
    void SetPageSize(int v);
    void SetPosition(int v);
    int SmallChange = 1;
    int LargeChange = 1;
    TKelmScrollkind Kind() const { return kind_; }
    void SetKind(TKelmScrollkind k);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    TKelmScrollEvent OnScroll;
    TNotifyEvent OnNeedRepaint;
    TNotifyEvent OnLostFocus;

    // Computes the cell sizes from the style (and the bar's thickness from the thumb strip);
    // hosts call it after giving the bar its style.
    void Loaded() override;
    // What Loaded does outside design mode, for a style changed at run time.
    void UpdateCells();
    void Notification(TComponent* c, classlib::TOperation op) override;
    // Lays out and paints the bar into Target at (Left, Top), in the host's coordinates.
    void DrawTo(TBitmap32& target);
    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    // Standalone: asks the root for a redraw. Hosted: nothing (the host paints the bar).
    void Redraw();

    // Layout, recomputed from the current size, range and style.
    void Layout();
    RECT PartRect(TPart p) const { return parts_[p]; }
    RECT TrackRect() const { return track_; }
    int ThumbLength() const { return thumbLen_; }
    // The position a thumb whose leading edge is at coordinate C along the bar stands for.
    int PositionAt(int c) const;
    TCellSize CellOf(TPart p) const;
    TCellSize TrackCell() const { return backCell_; }
    bool Hovered(TPart p) const { return hover_[p]; }
    bool Pressed(TPart p) const { return pressed_[p]; }
    bool Dragging() const { return pressed_[spThumb]; }
    int GrabOffset() const { return grab_; }
    TKelmKeyRepeater& Repeater() { return repeater_; }
    // The cell each part draws in its current state (-1: not drawn).
    int TrackStateCell() const;
    int ArrowStateCell(TPart p) const;
    int ThumbStateCell() const;

    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseLeave() override;
    void WndProc(classlib::TMessage& m) override;

private:
    bool Vertical() const { return kind_ == skVer; }
    int Along(int x, int y) const { return Vertical() ? y : x; }
    int TrackStart() const { return Vertical() ? track_.top : track_.left; }
    int TrackEnd() const { return Vertical() ? track_.bottom : track_.right; }
    int Clamp(int v) const;
    int RangeSteps() const;  // R of the position rule
    void UpdateHover(int x, int y, bool thumbAndPagesOnly);
    void RepeatStep();
    void ScrollTo(int v);
    void Repaint();
    void PaintSurface();

    TKelmScrollStyle* style_ = nullptr;
    int min_ = 0, max_ = 100, pageSize_ = 1, position_ = 0;
    TKelmScrollkind kind_ = skVer;
    bool transparent_ = false;
    RECT parts_[spCount]{};
    RECT track_{};
    int thumbLen_ = 0;
    bool hover_[spCount]{}, pressed_[spCount]{};
    TCellSize ltCell_, rbCell_, backCell_, thumbCell_, centerCell_;
    POINT point_{};
    int grab_ = 0;
    TKelmKeyRepeater repeater_{this};
    TBitmap32 surface_;
};

}  // namespace kelm
