/*
 * Draws a progress bar from PNG images and, on request, mirrors its position on the taskbar button
 * of the main window. Images are cut into end and middle pieces once, when loading finishes or
 * CutParts is called, and painting reuses those pieces. The setters clamp and store a value and
 * ask for a redraw; Paint then turns the values into rectangles through percentages of the range.
 * A timer moves the shine by changing state that the next paint reads. The taskbar object comes
 * from a replaceable factory and exists only while the option is on.
 */
#include "Controls/Vusk/VuskProgress.h"
#include <shobjidl.h>
#include <algorithm>
#include "classlib/Forms.h"
#include "classlib/OsFacts.h"

namespace vusk {

namespace {

// Takes over the caller's reference to the shell list and releases it on destruction, so the
// caller must not release it as well.
class TShellTaskbar : public ITaskbarProgress {
public:
    explicit TShellTaskbar(ITaskbarList3* list) : list_(list) {}
    ~TShellTaskbar() override { list_->Release(); }
    void SetProgressState(HWND wnd, TState state) override
    {
        // The cast works because the TState values equal the shell's TBPF_ flags. A null window,
        // which MainWindow returns while there is no main form handle, makes the call a no-op.
        if (wnd) list_->SetProgressState(wnd, static_cast<TBPFLAG>(state));
    }
    void SetProgressValue(HWND wnd, unsigned long long completed, unsigned long long total) override
    {
        if (wnd) list_->SetProgressValue(wnd, completed, total);
    }
private:
    ITaskbarList3* list_;
};

TTaskbarFactory& Factory()
{
    static TTaskbarFactory f;
    return f;
}

}  // namespace

std::unique_ptr<ITaskbarProgress> CreateShellTaskbar()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // kept for the thread's life
    ITaskbarList3* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&list))) ||
        !list)
        return nullptr;
    // The shell requires HrInit to succeed before other methods are used; on failure the reference
    // is dropped here because no wrapper owns it yet.
    if (FAILED(list->HrInit())) {
        list->Release();
        return nullptr;
    }
    return std::make_unique<TShellTaskbar>(list);
}

// Affects only bars that switch the taskbar on afterwards; a bar keeps the object it already
// obtained.
void SetTaskbarFactory(TTaskbarFactory factory) { Factory() = std::move(factory); }

TVuskProgress::TVuskProgress(TComponent* owner) : TVuskGraphicControl(owner)
{
    ControlStyle |= classlib::csOpaque;
    SetBounds(0, 0, 200, 22);
    // No timer exists at design time, which is why the other methods test timer_ before using it.
    if (!IsDesigning()) {
        timer_ = new classlib::TTimer(this);
        timer_->SetEnabled(false);
        timer_->SetInterval(static_cast<unsigned>(interval_));
        timer_->OnTimer = [this](TObject*) { AnimationTick(); };
    }
}

// Clears the button while taskbar_ is still alive, otherwise the last progress would stay on it
// after the bar is gone.
TVuskProgress::~TVuskProgress() { ClearTaskbar(); }

HWND TVuskProgress::MainWindow() const
{
    classlib::TCustomForm* f = classlib::Application().MainForm;
    return f && f->HandleAllocated() ? f->Handle() : nullptr;
}

void TVuskProgress::SetTaskbarProgress(bool v)
{
    if (v == taskbarOn_) return;
    taskbarOn_ = v;
    if (!v) {
        // The state must be cleared before the object is released, as ClearTaskbar does nothing
        // without it.
        ClearTaskbar();
        taskbar_.reset();
        return;
    }
    if (IsDesigning()) return;
    // The taskbar progress exists from Windows 7 (6.1) on, Windows 10 and 11 included.
    classlib::OsVersion ver = classlib::OsFacts().RealVersion();
    if (ver.Major < 6 || (ver.Major == 6 && ver.Minor < 1)) return;
    taskbar_ = Factory() ? Factory()() : CreateShellTaskbar();
    if (!taskbar_) return;
    taskbar_->SetProgressState(MainWindow(), ITaskbarProgress::NoProgress);
    if (position_ > min_ && Visible()) {
        taskbar_->SetProgressState(MainWindow(), ITaskbarProgress::Normal);
        taskbar_->SetProgressValue(MainWindow(), static_cast<unsigned long long>(position_ - min_),
                                   static_cast<unsigned long long>(max_ - min_));
    }
}

void TVuskProgress::ClearTaskbar()
{
    if (taskbar_) taskbar_->SetProgressState(MainWindow(), ITaskbarProgress::NoProgress);
}

void TVuskProgress::DoVisibleChanged()
{
    if (taskbar_) {
        if (!Visible()) {
            ClearTaskbar();
        } else if (position_ > min_) {
            taskbar_->SetProgressState(MainWindow(), ITaskbarProgress::Normal);
            taskbar_->SetProgressValue(MainWindow(), static_cast<unsigned long long>(position_ - min_),
                                       static_cast<unsigned long long>(max_ - min_));
        }
    }
    TVuskGraphicControl::DoVisibleChanged();
}

void TVuskProgress::SetMin(int v)
{
    // Refusing v >= max_ keeps min_ below max_, so Percent never divides by zero. To move 0..100
    // to 200..300, raise the maximum first; SetMin(200) would be ignored while max_ is 100.
    if (v == min_ || v >= max_) return;
    min_ = v;
    Redraw();
}

void TVuskProgress::SetMax(int v)
{
    if (v == max_ || v <= min_) return;
    max_ = v;
    Redraw();
}

void TVuskProgress::SetPosition(int v)
{
    v = std::clamp(v, min_, max_);
    if (v == position_) return;
    const bool show = taskbar_ && Visible();
    // The state changes only when the position leaves or reaches the minimum. With a range of
    // 0..100, going from 0 to 30 sets Normal and then sends 30 of 100; going back to 0 sends 0 of
    // 100 and then NoProgress.
    if (show && position_ <= min_) taskbar_->SetProgressState(MainWindow(), ITaskbarProgress::Normal);
    position_ = v;
    if (show) {
        taskbar_->SetProgressValue(MainWindow(), static_cast<unsigned long long>(position_ - min_),
                                   static_cast<unsigned long long>(max_ - min_));
        if (position_ == min_) taskbar_->SetProgressState(MainWindow(), ITaskbarProgress::NoProgress);
    }
    Redraw();
}

void TVuskProgress::SetLoadValue(int v)
{
    v = std::clamp(v, min_, max_);
    if (v == load_) return;
    load_ = v;
    Redraw();
}

void TVuskProgress::SetAniActive(bool v)
{
    if (v == aniActive_) return;
    aniActive_ = v;
    if (timer_) timer_->SetEnabled(v);
    shineLeft_ = -ImgAni.Width();
}

void TVuskProgress::SetDrawInterval(int v)
{
    if (v == interval_) return;
    interval_ = v;
    // The timer gets at least 1, while DrawInterval still reports the value as given.
    if (timer_) timer_->SetInterval(static_cast<unsigned>(std::max(1, v)));
}

void TVuskProgress::CutOne(TPngImage& img, TParts& parts)
{
    // Old pieces are dropped first, so an image that is empty or has no valid split for this kind
    // leaves Ok() false. Paint then draws the background and front images whole, but no load bar.
    parts = TParts{};
    if (img.Empty()) return;
    if (kind_ == TVuskProgressKind::WpHor && ImgSplit.Left < ImgSplit.Right)
        SlicePngH(img, ImgSplit.Left, ImgSplit.Right, clNone, 255, parts.First, parts.Middle, parts.Last);
    else if (kind_ == TVuskProgressKind::WpVer && ImgSplit.Top < ImgSplit.Bottom)
        SlicePngV(img, ImgSplit.Top, ImgSplit.Bottom, clNone, 255, parts.First, parts.Middle, parts.Last);
}

void TVuskProgress::CutParts()
{
    // The control takes its thickness from the background image and keeps its length along the
    // bar.
    if (!ImgBack.Empty()) {
        if (kind_ == TVuskProgressKind::WpHor) SetBounds(Left(), Top(), Width(), ImgBack.Height());
        else SetBounds(Left(), Top(), ImgBack.Width(), Height());
    }
    CutOne(ImgBack, back_);
    CutOne(ImgLoad, loadParts_);
    CutOne(ImgFront, front_);
}

void TVuskProgress::Loaded()
{
    TVuskGraphicControl::Loaded();
    CutParts();
    if (!ImgAni.Empty()) shineLeft_ = -ImgAni.Width();
}

// The end pieces keep their own size along the bar and the middle gets the rest: a 60 wide
// rectangle with 5 wide ends leaves 5 to 55.
void TVuskProgress::DrawThree(TBitmap32& buf, const TParts& p, const RECT& r) const
{
    if (!p.Ok()) return;
    if (kind_ == TVuskProgressKind::WpHor) {
        const int fw = p.First->Width(), lw = p.Last->Width();
        DrawPng(buf, RECT{r.left, r.top, r.left + fw, r.bottom}, *p.First);
        DrawPng(buf, RECT{r.right - lw, r.top, r.right, r.bottom}, *p.Last);
        DrawPng(buf, RECT{r.left + fw, r.top, r.right - lw, r.bottom}, *p.Middle);
    } else {
        const int fh = p.First->Height(), lh = p.Last->Height();
        DrawPng(buf, RECT{r.left, r.top, r.right, r.top + fh}, *p.First);
        DrawPng(buf, RECT{r.left, r.bottom - lh, r.right, r.bottom}, *p.Last);
        DrawPng(buf, RECT{r.left, r.top + fh, r.right, r.bottom - lh}, *p.Middle);
    }
}

namespace {
// Truncates toward zero, so 1 in a range of 0..200 gives 0 and Paint draws no bar for it.
int Percent(int value, int mn, int mx) { return static_cast<int>(static_cast<double>(value - mn) / (mx - mn) * 100); }
}  // namespace

// The length never falls below both end pieces together. At width 200 and range 0..100, a value of
// 25 gives 50 pixels, while 1 gives 2, raised to 10 if the ends are 5 wide each. A vertical bar
// grows up from the bottom edge.
RECT TVuskProgress::BarRect(int value, const TParts& p) const
{
    const int pc = std::clamp(Percent(value, min_, max_), 0, 100);
    const int W = Width(), H = Height();
    if (kind_ == TVuskProgressKind::WpHor) {
        int h = p.First && p.First->Height() > 0 ? p.First->Height() : H;
        int len = std::max(pc * W / 100, (p.First ? p.First->Width() : 0) + (p.Last ? p.Last->Width() : 0));
        int top = (H - h) / 2;
        return RECT{0, top, len, top + h};
    }
    int w = p.First && p.First->Width() > 0 ? p.First->Width() : W;
    int len = std::max(pc * H / 100, (p.First ? p.First->Height() : 0) + (p.Last ? p.Last->Height() : 0));
    int left = (W - w) / 2;
    return RECT{left, H - len, left + w, H};
}

RECT TVuskProgress::GetLoadRect() const { return BarRect(load_, loadParts_); }

RECT TVuskProgress::GetFrontRect() const
{
    if (front_.Ok()) return BarRect(position_, front_);
    // An uncut front image uses the same arithmetic, with its whole size as the minimum length.
    if (ImgFront.Empty()) return RECT{0, 0, 0, 0};
    const int pc = std::clamp(Percent(position_, min_, max_), 0, 100);
    const int W = Width(), H = Height();
    if (kind_ == TVuskProgressKind::WpHor) {
        int len = std::max(pc * W / 100, ImgFront.Width());
        int top = (H - ImgFront.Height()) / 2;
        return RECT{0, top, len, top + ImgFront.Height()};
    }
    int len = std::max(pc * H / 100, ImgFront.Height());
    int left = (W - ImgFront.Width()) / 2;
    return RECT{left, H - len, left + ImgFront.Width(), H};
}

void TVuskProgress::Paint()
{
    if (!Visible()) return;
    PrepareBuffer();
    TBitmap32& buf = Buffer();
    const RECT client{0, 0, Width(), Height()};
    if (back_.Ok()) DrawThree(buf, back_, client);
    else if (!ImgBack.Empty()) DrawPng(buf, client, ImgBack);
    // The percentage test is needed because BarRect returns a minimum length even at 0 percent,
    // which would show as a small bar.
    if (loadParts_.Ok() && load_ != 0 && Percent(load_, min_, max_) > 0) DrawThree(buf, loadParts_, GetLoadRect());
    if (Percent(position_, min_, max_) > 0) {
        if (front_.Ok()) DrawThree(buf, front_, GetFrontRect());
        else if (!ImgFront.Empty()) DrawPng(buf, GetFrontRect(), ImgFront);
    }
    if (shine_.left != -1 && timer_ && timer_->Enabled() && !ImgAni.Empty()) DrawPngAt(ImgAni, buf, shine_);
    TVuskGraphicControl::Paint();
}

void TVuskProgress::AnimationTick()
{
    shine_ = RECT{-1, -1, -1, -1};
    if (ImgAni.Empty()) return;
    // A full bar shows no shine; the sweep is parked at its start and the redraw removes the last
    // one drawn.
    if (position_ >= max_) {
        shineLeft_ = -ImgAni.Width();
        Redraw();
        return;
    }
    RECT front = GetFrontRect();
    int top = (Height() - ImgAni.Height()) / 2;
    int left = shineLeft_;
    if (left > front.right) left = -ImgAni.Width();
    // The right edge is cut at the end of the filled part. With a 40 wide image and a bar filled
    // to 100, the sweep starts at -40, spans 80 to 100 when left is 80, and restarts once left
    // passes 100.
    int right = std::min<int>(left + ImgAni.Width(), front.right);
    shine_ = RECT{left, top, right, top + ImgAni.Height()};
    shineLeft_ = left + 5;
    Redraw();
}

}  // namespace vusk
