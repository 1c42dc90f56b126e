#include "Controls/Kelm/KelmUpDown.h"
#include <algorithm>
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

namespace {
constexpr RECT kNone{-1, -1, -1, -1};

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The first Keep cells of a strip of Count cells; empty when the strip cannot be cut.
void CutCells(classlib::TPngImage& png, int count, size_t keep, std::vector<std::unique_ptr<classlib::TPngImage>>& out)
{
    out.clear();
    if (png.Empty() || count < 1) return;
    for (int i = 0; i < count && out.size() < keep; ++i) {
        auto cell = ExtractPngCell(png, count, i);
        if (!cell) {
            out.clear();
            return;
        }
        out.push_back(std::move(cell));
    }
}

// A cell for a state the strip may not have: a missing cell falls back to cell 0.
const classlib::TPngImage& CellOr0(const std::vector<std::unique_ptr<classlib::TPngImage>>& cells, size_t k)
{
    return k < cells.size() ? *cells[k] : *cells[0];
}
}  // namespace

TKelmUpDown::TKelmUpDown(TComponent* owner) : TKelmParentControl(owner)
{
    TabStop = true;
    SetBounds(0, 0, 100, 25);
    ControlStyle &= ~classlib::csAcceptsControls;
    FontDisable.SetColor(0x00808080);
    timeValue_ = classlib::Now();
    repeater_.Step = [this] { RepeatStep(); };
}

void TKelmUpDown::SetMin(int v)
{
    if (v > max_) v = max_;
    if (v == min_) return;
    min_ = v;
    if (position_ < min_) position_ = min_;
    Redraw();
}

void TKelmUpDown::SetMax(int v)
{
    if (v < min_) v = min_;
    if (v == max_) return;
    max_ = v;
    if (position_ > max_) position_ = max_;
    Redraw();
}

void TKelmUpDown::SetPosition(int v)
{
    v = std::clamp(v, min_, max_);
    if (v == position_) return;
    position_ = v;
    Redraw();
    if (OnChange) OnChange(this);
}

void TKelmUpDown::SetText(const std::wstring& t)
{
    if (t == text_) return;
    text_ = t;
    Redraw();
}

void TKelmUpDown::SetUseTimeFormat(bool v)
{
    if (v == useTime_) return;
    useTime_ = v;
    LayoutTimeParts();
    Redraw();
}

void TKelmUpDown::SetTimeSetting(TKelmTimeSettings v)
{
    v &= kAllTimeParts;
    if (v == timeSetting_) return;
    timeSetting_ = v;
    if (useTime_) Redraw();
}

void TKelmUpDown::UpdateTimeValue()
{
    timeValue_ = classlib::EncodeTime(hour_, minute_, second_, 0);
}

void TKelmUpDown::SetHour(int v)
{
    if (v < 0 || v > 23 || v == hour_) return;
    hour_ = v;
    UpdateTimeValue();
    Redraw();
}

void TKelmUpDown::SetMinute(int v)
{
    if (v < 0 || v > 59 || v == minute_) return;
    minute_ = v;
    UpdateTimeValue();
    Redraw();
}

void TKelmUpDown::SetSecond(int v)
{
    if (v < 0 || v > 59 || v == second_) return;
    second_ = v;
    UpdateTimeValue();
    Redraw();
}

void TKelmUpDown::SetTimeValue(classlib::TDateTime v)
{
    if (v == timeValue_) return;
    timeValue_ = v;
    unsigned h = 0, m = 0, s = 0, ms = 0;
    classlib::DecodeTime(v, h, m, s, ms);
    hour_ = static_cast<int>(h);
    minute_ = static_cast<int>(m);
    second_ = static_cast<int>(s);
    Redraw();
}

void TKelmUpDown::Loaded()
{
    TKelmParentControl::Loaded();
    if (!IsDesigning()) Prepare();
}

void TKelmUpDown::Prepare()
{
    if (prepared_) return;
    prepared_ = true;
    box_.clear();
    if (Boxsplit.Left < Boxsplit.Right && !ImgBox.Empty() && BoxStateCount > 0) {
        Cells raw;
        CutCells(ImgBox, BoxStateCount, 4, raw);
        for (auto& c : raw) {
            auto wide = SlicePngToWidth(*c, Boxsplit.Left, Boxsplit.Right, Width(), classlib::clNone, 255);
            if (!wide) {
                box_.clear();
                break;
            }
            box_.push_back(std::move(wide));
        }
        if (!box_.empty() && box_[0]->Height() != Height()) SetBounds(Left(), Top(), Width(), box_[0]->Height());
    }
    if (!ImgBtnUp.Empty() && BtnStateCount >= 1) {
        CutCells(ImgBtnUp, BtnStateCount, 4, upCells_);
        if (!ImgBtnDown.Empty()) CutCells(ImgBtnDown, BtnStateCount, 4, downCells_);
    }
    if (!upCells_.empty() && !downCells_.empty()) {
        const int W = Width();
        up_ = RECT{W - 2 - upCells_[0]->Width(), 2, W - 2, 2 + upCells_[0]->Height()};
        down_ = RECT{up_.left, up_.bottom + 1, up_.right, up_.bottom + 1 + downCells_[0]->Height()};
    }
    LayoutTimeParts();
    focusBmp_.SetSize(10, 10);
    const TColor c = classlib::ColorToRGB(TimeFocusColor);
    focusBmp_.Clear(classlib::Color32Of(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
}

void TKelmUpDown::FontChanged()
{
    TKelmParentControl::FontChanged();
    LayoutTimeParts();
    Redraw();
}

int TKelmUpDown::FirstShownPart() const
{
    for (int p = 0; p < 3; ++p)
        if (timeSetting_ & (1u << p)) return p;
    return -1;
}

void TKelmUpDown::LayoutTimeParts()
{
    for (RECT& r : parts_) r = kNone;
    if (!useTime_) return;
    const TFont& f = Font();
    const SIZE p = TextExtentOf(&f, L"00");
    const int s = TextExtentOf(&f, L" : ").cx;
    const int top = (Height() - p.cy) / 2;
    int x = 6;
    for (int i = 0; i < 3; ++i) {
        if (!(timeSetting_ & (1u << i))) continue;
        parts_[i] = RECT{x, top, x + p.cx, top + p.cy};
        x += p.cx + s;
    }
}

std::wstring TKelmUpDown::TimeText() const
{
    const int v[3] = {hour_, minute_, second_};
    std::wstring t;
    for (int i = 0; i < 3; ++i) {
        if (!(timeSetting_ & (1u << i))) continue;
        wchar_t buf[8];
        swprintf(buf, 8, L"%.2d", v[i]);
        if (!t.empty()) t += L" : ";
        t += buf;
    }
    return t;
}

void TKelmUpDown::Step(bool up)
{
    if (useTime_) {
        if (focus_ < 0) focus_ = FirstShownPart();
        if (focus_ < 0) return;
        const int limit = focus_ == WtsHour ? 23 : 59;
        int* v = focus_ == WtsHour ? &hour_ : focus_ == WtsMinute ? &minute_ : &second_;
        *v = up ? (*v >= limit ? 0 : *v + 1) : (*v <= 0 ? limit : *v - 1);
        Redraw();
        UpdateTimeValue();
        if (OnChange) OnChange(this);
        return;
    }
    const int before = position_;
    if (up && position_ < max_) ++position_;
    else if (!up && position_ > min_) --position_;
    else {
        position_ = up ? max_ : min_;
        repeater_.Stop();
    }
    // The event follows the number, not the last drawn text: a step at a bound fires nothing even
    // when no drawing has written the current number into Text yet.
    const std::wstring t = std::to_wstring(position_);
    if (t != text_) {
        text_ = t;
        Redraw();
    }
    if (position_ != before && OnChange) OnChange(this);
}

void TKelmUpDown::StepUp() { Step(true); }
void TKelmUpDown::StepDown() { Step(false); }

void TKelmUpDown::RepeatStep()
{
    if (upPressed_) StepUp();
    else if (downPressed_) StepDown();
}

void TKelmUpDown::MouseMove(TShiftState s, int x, int y)
{
    const bool u = Inside(up_, x, y), d = Inside(down_, x, y);
    if (u != upHover_ || d != downHover_) {
        upHover_ = u;
        downHover_ = d;
        Redraw();
    }
    TKelmParentControl::MouseMove(s, x, y);
}

void TKelmUpDown::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    const bool overUp = Inside(up_, x, y), overDown = Inside(down_, x, y);
    if (useTime_ && !overUp && !overDown) {
        int f = -1;
        for (int p = 0; p < 3; ++p)
            if ((timeSetting_ & (1u << p)) && Inside(parts_[p], x, y)) f = p;
        if (f != focus_) {
            focus_ = f;
            Redraw();
        }
    }
    if (overUp || overDown) {
        (overUp ? upPressed_ : downPressed_) = true;
        Redraw();
        repeater_.Start();
    }
    if (HandleAllocated() && !Focused() && CanFocus()) SetFocus();
    TKelmParentControl::MouseDown(b, s, x, y);
}

void TKelmUpDown::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    if (upPressed_ || downPressed_) {
        (upPressed_ ? upPressed_ : downPressed_) = false;
        Redraw();
    }
    repeater_.Stop();
    TKelmParentControl::MouseUp(b, s, x, y);
}

void TKelmUpDown::MouseLeave()
{
    if (upHover_ || downHover_) {
        upHover_ = downHover_ = false;
        Redraw();
    }
    TKelmParentControl::MouseLeave();
}

void TKelmUpDown::WndProc(classlib::TMessage& m)
{
    if (m.Msg == WM_SETFOCUS && useTime_ && focus_ < 0) {
        focus_ = FirstShownPart();
        Redraw();
    } else if (m.Msg == WM_KILLFOCUS && useTime_ && focus_ >= 0) {
        focus_ = -1;
        Redraw();
    }
    TKelmParentControl::WndProc(m);
}

void TKelmUpDown::DrawCell(TBitmap32& buf, const classlib::TPngImage& png, int x, int y)
{
    TBitmap32 pic;
    png.AssignTo(pic);
    pic.DrawMode = classlib::TDrawMode::dmBlend;
    pic.CombineMode = classlib::TCombineMode::cmMerge;
    buf.Draw(x, y, pic);
}

void TKelmUpDown::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty()) return;
    const RECT R = GetRootRect();
    const int H = Height();
    if (!box_.empty()) {
        const size_t k = !Enabled() ? 3 : MousePressed ? 2 : MouseInControl ? 1 : 0;
        DrawCell(buf, CellOr0(box_, k), R.left, R.top);
    }
    const bool buttons = !upCells_.empty() && !downCells_.empty();
    if (buttons) {
        const size_t ku = !Enabled() ? 3 : upPressed_ ? 2 : upHover_ ? 1 : 0;
        const size_t kd = !Enabled() ? 3 : downPressed_ ? 2 : downHover_ ? 1 : 0;
        DrawCell(buf, CellOr0(upCells_, ku), R.left + up_.left, R.top + up_.top);
        DrawCell(buf, CellOr0(downCells_, kd), R.left + down_.left, R.top + down_.top);
    }
    const TFont& font = Enabled() ? Font() : FontDisable;
    if (useTime_) {
        const int first = FirstShownPart();
        if (first < 0) return;
        if (focus_ >= 0 && parts_[focus_].left >= 0) {
            const RECT& f = parts_[focus_];
            buf.Draw(RECT{R.left + f.left, R.top + f.top, R.left + f.right, R.top + f.bottom}, focusBmp_.BoundsRect(),
                     focusBmp_);
        }
        int last = first;
        for (int p = 0; p < 3; ++p)
            if (timeSetting_ & (1u << p)) last = p;
        const RECT& a = parts_[first];
        const RECT& z = parts_[last];
        DrawTextOnBmp32(buf, &font, RECT{R.left + a.left, R.top + a.top, R.left + z.right, R.top + a.bottom}, TimeText(),
                        tfEndEllipsis | tfLeft);
        return;
    }
    if (!buttons) return;
    text_ = std::to_wstring(position_);
    const SIZE ext = TextExtentOf(&font, text_);
    const int top = R.top + (H - ext.cy) / 2;
    DrawTextOnBmp32(buf, &font, RECT{R.left + 6, top, R.left + up_.left - 2, top + ext.cy}, text_, tfEndEllipsis | tfLeft);
}

}  // namespace kelm
