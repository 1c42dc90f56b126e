/*
 * Replaces the non-client frame of a host window with a skinned one. A painter swaps the host's
 * WindowProc for NcWndProc, which shrinks the client area, answers hit tests and draws caption,
 * buttons and border into an off-screen bitmap; a resource object supplies the pictures, colours
 * and measures. Hit tests and painting both recompute the frame widths and button rectangles
 * first, so mouse handling and drawing agree on one layout. The resource cuts its pictures into
 * cells when it has loaded, and picture buttons have no size before that. TVuskNcPaintor adds the
 * last step and copies the bitmaps to the window.
 */
#include "Controls/Vusk/VuskNcPaintor.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <windowsx.h>

namespace vusk {

using namespace classlib;
using namespace VuskNcPaintor;

namespace {

// The high bit sets a system colour index apart from a plain RGB value.
constexpr TColor clActiveCaption = 0x80000000 | COLOR_ACTIVECAPTION;
constexpr TColor clActiveBorder = 0x80000000 | COLOR_ACTIVEBORDER;

// A function-local static is constructed on first use, so a source can be installed without
// depending on the initialisation order of other translation units.
std::function<bool()>& DwmSource()
{
    static std::function<bool()> source;
    return source;
}

// Looks the function up at run time; a missing library, a missing export or a failed call all
// count as composition being off.
bool SystemDwmComposition()
{
    HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dwm) return false;
    BOOL on = FALSE;
    using Fn = HRESULT(WINAPI*)(BOOL*);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmIsCompositionEnabled")));
    const bool ok = fn && SUCCEEDED(fn(&on)) && on;
    FreeLibrary(dwm);
    return ok;
}

// While composition is on, the desktop window manager draws the frame and hides what the window
// paints there. This attribute makes the window's own non-client drawing visible; when it cannot
// be set, the call has no effect.
void AllowNcPaint(HWND wnd)
{
    HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dwm) return;
    using Fn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))) {
        // A BOOL attribute: any nonzero value means true.
        BOOL allow = -1;
        fn(wnd, 4 /* DWMWA_ALLOW_NCPAINT */, &allow, sizeof allow);
    }
    FreeLibrary(dwm);
}

// Left and top edges are inside, right and bottom edges outside, so two rectangles that share an
// edge do not both claim a point on it.
bool In(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
// Relies on Windows numbering the eight sizing codes without a gap, from HTLEFT (10) to
// HTBOTTOMRIGHT (17).
bool IsSizingCode(int code) { return code >= HTLEFT && code <= HTBOTTOMRIGHT; }

}  // namespace

void SetDwmCompositionSource(std::function<bool()> source) { DwmSource() = std::move(source); }
// An installed source replaces the system query completely. It is asked anew on each call, so its
// answer may change while windows are open.
bool DwmCompositionEnabled() { return DwmSource() ? DwmSource()() : SystemDwmComposition(); }

// Logo, minimize, maximize and close borrow Windows' own hit codes; the other kinds use private
// ones. On button release NcWndProc picks the system command by this code, so a changed mapping
// also changes what a click does.
int NcBtnHitCode(TVuskNcBtnEnum kind)
{
    switch (kind) {
    case TVuskNcBtnEnum::wnbNULL: return HTVUSKEXTEN;
    case TVuskNcBtnEnum::wnbCaption: return HTVUSKCAPTION;
    case TVuskNcBtnEnum::wnbLogo: return HTMENU;
    case TVuskNcBtnEnum::wnbCustom1: return HTVUSKCUSTOM1;
    case TVuskNcBtnEnum::wnbSkin: return HTVUSKSKIN;
    case TVuskNcBtnEnum::wnbMenu: return HTVUSKMENU;
    case TVuskNcBtnEnum::wnbMinimize: return HTMINBUTTON;
    case TVuskNcBtnEnum::wnbMaximize: return HTMAXBUTTON;
    case TVuskNcBtnEnum::wnbClose: return HTCLOSE;
    }
    return HTNOWHERE;
}

// A true result keeps the mouse message from the host's saved procedure. The private codes are
// tested as one range, so a new one has to lie between HTVUSKMENU and HTVUSKCAPTION to be treated
// as a button.
bool IsNcBtnHitCode(int code)
{
    return code == HTMENU || code == HTMINBUTTON || code == HTMAXBUTTON || code == HTCLOSE ||
           (code >= HTVUSKMENU && code <= HTVUSKCAPTION);
}

// ---- buttons ----

namespace VuskNcPaintor {

// Cuts the strip into one cell per state. Without a picture or with a count below 1 the list stays
// empty, which gives the button zero size. Run it again after changing the picture or the count.
void TVuskCaptionBtn::BuildCells()
{
    cells_.clear();
    if (ImgBtn.Empty() || BtnStateCount < 1) return;
    for (int i = 0; i < BtnStateCount; ++i) cells_.push_back(SplitPngFrame(ImgBtn, BtnStateCount, i));
}

// A state the strip does not have falls back to cell 0: with BtnStateCount 2, the pressed state 2
// shows the normal picture. The cell stays owned by the button and is replaced by the next
// BuildCells.
const TPngImage* TVuskCaptionBtn::GetCell(int index) const
{
    if (cells_.empty()) return nullptr;
    if (index < 0 || index >= BtnStateCount || size_t(index) >= cells_.size()) index = 0;
    return cells_[size_t(index)].get();
}

void TVuskCaptionBtn::DrawState(TBitmap32& canvas, const RECT& r, int state)
{
    if (const TPngImage* cell = GetCell(state)) DrawPng(canvas, r, *cell);
}

// The width of one cell, not of the whole strip. It is 0 until BuildCells has run, so the layout
// gives an unprepared button no width.
int TVuskCaptionBtn::GetBtnWidth() const
{
    if (ImgBtn.Empty() || BtnStateCount == 0 || cells_.empty() || !cells_[0] || cells_[0]->Empty()) return 0;
    return cells_[0]->Width();
}

int TVuskCaptionBtn::GetBtnHeight() const
{
    if (ImgBtn.Empty() || BtnStateCount == 0 || cells_.empty() || !cells_[0] || cells_[0]->Empty()) return 0;
    return cells_[0]->Height();
}

// Keeps a second set of cells, cut from ImgRestore with the same state count, for use while the
// window is maximised.
void TVuskMaxBtn::BuildCells()
{
    TVuskCaptionBtn::BuildCells();
    restore_.clear();
    if (ImgRestore.Empty() || BtnStateCount < 1) return;
    for (int i = 0; i < BtnStateCount; ++i) restore_.push_back(SplitPngFrame(ImgRestore, BtnStateCount, i));
}

// Indexes from 10 up select the restore pictures: DrawButtons adds 10 for a maximised host, so 12
// becomes restore cell 2. As in the base class, a state beyond the strip falls back to cell 0.
const TPngImage* TVuskMaxBtn::GetCell(int index) const
{
    if (index < 10) return TVuskCaptionBtn::GetCell(index);
    if (restore_.empty()) return nullptr;
    index -= 10;
    if (index >= BtnStateCount || size_t(index) >= restore_.size()) index = 0;
    return restore_[size_t(index)].get();
}

// ---- caption, client, border, layer skin ----

TVuskFormCaption::TVuskFormCaption()
    : Height(GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYDLGFRAME)), colorBkgr_(clActiveCaption)
{
}

// An unchanged colour returns before a tile is made, so the default colour gets its tile from
// Prepare.
void TVuskFormCaption::SetColorBkgr(TColor c)
{
    if (c == colorBkgr_) return;
    colorBkgr_ = c;
    solid_ = CreateSolidPng(10, 10, c, 255);
}

// Makes the caption ready for Draw: without a picture it builds the solid tile, otherwise it
// replaces the picture by a single frame covering the strip. A null frame leaves the picture as it
// was.
void TVuskFormCaption::Prepare()
{
    if (ImgBkgr.Empty()) {
        solid_ = CreateSolidPng(10, 10, colorBkgr_, 255);
    } else if (TPngPtr cell = SplitPngFrame(ImgBkgr, 1, 0)) {
        ImgBkgr = *cell;
    }
}

// A picture wins over the colour. With neither a picture nor a tile from Prepare or SetColorBkgr,
// nothing is drawn.
void TVuskFormCaption::Draw(TBitmap32& canvas, const RECT& r)
{
    if (!ImgBkgr.Empty()) DrawNineSlice(canvas, r, ImgBkgr, ImgSplit);
    else if (solid_ && !solid_->Empty()) DrawPng(canvas, r, *solid_);
}

void TVuskFormClient::Draw(TBitmap32& canvas, const RECT& r) { DrawNineSlice(canvas, r, ImgBkgr, ImgSplit); }

// The default width is chosen once, from the composition state at construction: 0 on all sides
// with composition, the dialog frame height without it.
TVuskFormBorder::TVuskFormBorder() : colorBkgr_(clActiveBorder)
{
    const int w = DwmCompositionEnabled() ? 0 : GetSystemMetrics(SM_CYDLGFRAME);
    Left = Top = Right = Bottom = w;
}

void TVuskFormBorder::SetColorBkgr(TColor c)
{
    colorBkgr_ = c;
    BuildPieces();
}

// With ShowNotDWM set the border exists only while composition is off. Zero widths then also reach
// the client area calculation, so no empty margin is left.
RECT TVuskFormBorder::GetWidths() const
{
    if (ShowNotDWM && DwmCompositionEnabled()) return RECT{0, 0, 0, 0};
    return RECT{Left, Top, Right, Bottom};
}

// The cut points depend on the four widths: a picture of 100 by 60 with widths of 8 is cut at (8,
// 8) and (92, 52). Run this again when the picture or a width changes, or the pieces no longer fit
// the rectangles in Draw.
void TVuskFormBorder::BuildPieces()
{
    for (auto& p : pieces_) p.reset();
    if (ImgBkgr.Empty()) {
        for (auto& p : pieces_) p = CreateSolidPng(10, 10, colorBkgr_, 255);
    } else {
        SlicePngNinePatch(ImgBkgr, POINT{Left, Top}, POINT{ImgBkgr.Width() - Right, ImgBkgr.Height() - Bottom},
                          clNone, 255, pieces_);
    }
}

// Paints the eight outer pieces around a window of w by h; the centre is left out because caption
// and client lie there. fw only decides whether to draw at all, while the rectangles use the
// stored widths. In a window of 200 by 100 with widths of 8, the left edge runs from y 8 to y 92.
void TVuskFormBorder::Draw(TBitmap32& canvas, int w, int h, const RECT& fw)
{
    if (fw.left == 0 && fw.top == 0 && fw.right == 0 && fw.bottom == 0) return;
    const int L = Left, T = Top, R = Right, B = Bottom;
    auto draw = [&](TNinePiece piece, RECT r) {
        if (const TPngImage* p = pieces_[piece].get()) DrawPng(canvas, r, *p);
    };
    draw(npL, RECT{0, T, L, h - B});
    draw(npBL, RECT{0, h - B, L, h});
    draw(npB, RECT{L, h - B, w - R, h});
    draw(npBR, RECT{w - R, h - B, w, h});
    draw(npR, RECT{w - R, T, w, h - B});
    draw(npTR, RECT{w - R, 0, w, T});
    draw(npT, RECT{L, 0, w - R, T});
    draw(npTL, RECT{0, 0, L, T});
}

// Lays the shadow over the skin and cuts the result in two at the caption height. With a height of
// 30, a 300 by 200 picture gives rows 0 to 30 to the caption and 30 to 200 to the client. Without
// a shadow or a skin graphic nothing is composed, and the caller draws the plain caption and
// client instead.
void TVuskFormSkin::Compose()
{
    if (Shadow.Empty() || !Skin.HasGraphic()) return;
    const int w = std::max(Shadow.Width(), Skin.Width()), h = std::max(Shadow.Height(), Skin.Height());
    TBitmap32 canvas(w, h);
    // Starts from opaque black, so places that neither picture covers do not stay transparent.
    canvas.Clear(0xFF000000);
    TPngImage skin;
    skin.AssignFrom(Skin.Pixels());
    DrawPng(canvas, RECT{0, 0, skin.Width(), skin.Height()}, skin);
    DrawPng(canvas, RECT{0, 0, w, h}, Shadow);
    composed_ = std::make_unique<TPngImage>();
    composed_->AssignFrom(canvas);
    caption_.reset();
    client_.reset();
    // Clamped because the caption may be set taller than the picture; the cut then falls on the
    // bottom edge instead of outside it.
    const int ch = std::clamp(owner_->FormCaption.Height, 0, h);
    caption_ = CropPng(*composed_, RECT{0, 0, w, ch});
    client_ = CropPng(*composed_, RECT{0, ch, w, h});
}

void TVuskFormSkin::DrawCaption(TBitmap32& canvas, const RECT& r)
{
    if (caption_ && !caption_->Empty()) DrawPng(canvas, r, *caption_);
}

void TVuskFormSkin::DrawClient(TBitmap32& canvas, const RECT& r)
{
    if (client_ && !client_->Empty()) DrawPng(canvas, r, *client_);
}

// ---- caption-button hint ----

TVuskNcHintWnd::TVuskNcHintWnd(TComponent* owner) : show_(new TTimer(owner)), hide_(new TTimer(owner))
{
    show_->SetEnabled(false);
    hide_->SetEnabled(false);
    // Works as a one-shot: it stops itself, then starts the 1500 ms countdown after which the hint
    // goes away.
    show_->OnTimer = [this](TObject*) {
        show_->SetEnabled(false);
        hide_->SetInterval(1500);
        hide_->SetEnabled(true);
        hint_.ActivateHint(at_, text_);
    };
    hide_->OnTimer = [this](TObject*) { HideNow(); };
}

// Starts the 500 ms wait again for the new text, dropping a pending hint and hiding a visible one.
// Text and position are taken now, so the hint appears where the cursor was at the request, not
// where it has moved since.
void TVuskNcHintWnd::Popup(const std::wstring& text)
{
    show_->SetEnabled(false);
    if (hint_.Showing()) ShowWindow(hint_.Handle(), SW_HIDE);
    GetCursorPos(&at_);
    // Moves the hint down by half a cursor height, so the pointer covers less of it.
    at_.y += GetSystemMetrics(SM_CYCURSOR) / 2;
    text_ = text;
    show_->SetInterval(500);
    show_->SetEnabled(true);
}

// Stops both timers, so a hint that is still waiting is cancelled along with one already on
// screen.
void TVuskNcHintWnd::HideNow()
{
    show_->SetEnabled(false);
    hide_->SetEnabled(false);
    if (hint_.Showing()) ShowWindow(hint_.Handle(), SW_HIDE);
}

}  // namespace VuskNcPaintor

// ---- resource ----

TVuskNcResource::TVuskNcResource(TComponent* owner) : TComponent(owner) {}

TVuskNcResource::~TVuskNcResource() = default;

// The pointers lead to members of the resource and end with it. Loaded uses the result for the
// values 2 to 8 without a null test, so each of those needs a case here.
TVuskCaptionBtn* TVuskNcResource::Button(TVuskNcBtnEnum kind)
{
    switch (kind) {
    case TVuskNcBtnEnum::wnbCaption: return &CaptionText;
    case TVuskNcBtnEnum::wnbLogo: return &FormLogo;
    case TVuskNcBtnEnum::wnbCustom1: return &BtnCustom1;
    case TVuskNcBtnEnum::wnbSkin: return &BtnSkin;
    case TVuskNcBtnEnum::wnbMenu: return &BtnMenu;
    case TVuskNcBtnEnum::wnbMinimize: return &BtnMinimize;
    case TVuskNcBtnEnum::wnbMaximize: return &BtnMaximize;
    case TVuskNcBtnEnum::wnbClose: return &BtnClose;
    default: return nullptr;
    }
}

void TVuskNcResource::Loaded()
{
    TComponent::Loaded();
    for (int k = 2; k <= 8; ++k) Button(static_cast<TVuskNcBtnEnum>(k))->BuildCells();
    FormBorder.BuildPieces();
    FormCaption.Prepare();
    // Compose splits its picture at FormCaption.Height, so the stored height has to be in place by
    // now.
    LayerSkin.Compose();
}

// The point passed in is not used; Popup reads the cursor position itself. The hint window is
// created on the first request, so a resource with hints off does not make one.
void TVuskNcResource::ShowButtonHint(POINT, const std::wstring& text)
{
    if (!ShowHint) return;
    if (!hint_) hint_ = std::make_unique<TVuskNcHintWnd>(this);
    else if (hint_->Showing()) hint_->HideNow();
    hint_->Popup(text);
}

void TVuskNcResource::HideButtonHint()
{
    if (hint_) hint_->HideNow();
}

// An active layer skin takes the place of the caption's own look, but only once Compose has
// produced a picture. DrawClient chooses in the same way.
void TVuskNcResource::DrawCaption(TBitmap32& canvas, const RECT& r)
{
    if (LayerSkin.Active && LayerSkin.Composed()) LayerSkin.DrawCaption(canvas, r);
    else FormCaption.Draw(canvas, r);
}

void TVuskNcResource::DrawClient(TBitmap32& canvas, const RECT& r)
{
    if (LayerSkin.Active && LayerSkin.Composed()) LayerSkin.DrawClient(canvas, r);
    else FormClient.Draw(canvas, r);
}

// Draws a picture into r with corners of fixed size, stretching edges and centre to fit. With a
// padding of 10, a 60 by 40 picture is cut at (10, 10) and (50, 30), and in a target of 200 by 100
// its centre fills (10, 10) to (190, 90). Zero padding draws the picture whole; a failed cut draws
// nothing.
void DrawNineSlice(TBitmap32& canvas, const RECT& r, TPngImage& png, const TVuskPadding& pad)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (png.Empty() || w <= 0 || h <= 0) return;
    if (pad.IsZero()) {
        DrawPng(canvas, r, png);
        return;
    }
    const int L = pad.Left, T = pad.Top, R = pad.Right, B = pad.Bottom;
    TNinePieces pieces;
    if (!SlicePngNinePatch(png, POINT{L, T}, POINT{png.Width() - R, png.Height() - B}, clNone, 255, pieces)) return;
    auto draw = [&](TNinePiece piece, RECT t) {
        const TPngImage* p = pieces[piece].get();
        // A target narrower than both paddings turns the middle pieces inside out: width 15 with
        // paddings of 10 gives left 10 and right 5. Those pieces are skipped.
        if (!p || t.right < t.left || t.bottom < t.top) return;
        // The rectangles are laid out from (0, 0) and moved to the target's corner only here.
        OffsetRect(&t, r.left, r.top);
        DrawPng(canvas, t, *p);
    };
    draw(npTL, RECT{0, 0, L, T});
    draw(npL, RECT{0, T, L, h - B});
    draw(npBL, RECT{0, h - B, L, h});
    draw(npB, RECT{L, h - B, w - R, h});
    draw(npBR, RECT{w - R, h - B, w, h});
    draw(npR, RECT{w - R, T, w, h - B});
    draw(npTR, RECT{w - R, 0, w, T});
    draw(npT, RECT{L, 0, w - R, T});
    draw(npC, RECT{L, T, w - R, h - B});
}

// Encodes in form style: letters, digits and a few marks stay, a space becomes a plus sign, and
// other bytes become a percent sign with two lower-case hex digits. The text first goes through
// the ANSI code page, so the result depends on the system: é is byte E9 in code page 1252 and
// gives %e9.
std::string URLEncode(const std::wstring& source)
{
    std::string bytes;
    if (!source.empty()) {
        // The first call only measures. The length is passed explicitly, so no terminating zero is
        // counted or encoded.
        const int n = WideCharToMultiByte(CP_ACP, 0, source.c_str(), int(source.size()), nullptr, 0, nullptr, nullptr);
        bytes.resize(size_t(std::max(n, 0)));
        if (n > 0) WideCharToMultiByte(CP_ACP, 0, source.c_str(), int(source.size()), bytes.data(), n, nullptr, nullptr);
    }
    std::string out;
    // Three characters per byte is the worst case, so the string does not have to grow in the
    // loop.
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("!$'()*-._@").find(char(c)) != std::string_view::npos) {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            // Room for the percent sign, two hex digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%.2x", unsigned(c));
            out += buf;
        }
    }
    return out;
}

// ---- painter ----

TVuskCoustomPaintor::TVuskCoustomPaintor(TComponent* owner)
    : TComponent(owner), sysFrame_(GetSystemMetrics(SM_CXFRAME))
{
}

// Detaching comes first because the procedure installed in the host captures this painter; left in
// place, it would be called after the painter is gone.
TVuskCoustomPaintor::~TVuskCoustomPaintor()
{
    AttachControl(nullptr);
    ClearButtonList();
}

// Each button is allocated separately, so the returned reference stays valid when the list grows.
// Loaded cuts the cells of the buttons present by then; one added later needs its own BuildCells.
TVuskExtenBtn& TVuskCoustomPaintor::AddExtenBtn()
{
    ExtenBtns.push_back(std::make_unique<TVuskExtenBtn>());
    return *ExtenBtns.back();
}

void TVuskCoustomPaintor::Loaded()
{
    TComponent::Loaded();
    ApplyFrame(0);
    for (auto& b : ExtenBtns) b->Btn.BuildCells();
}

// A null savedProc_ means "not hooked", which ApplyFrame relies on, so the field is cleared
// together with the restore. A second call does nothing.
void TVuskCoustomPaintor::Unhook()
{
    if (savedProc_ && host_) host_->WindowProc = savedProc_;
    savedProc_ = nullptr;
}

// Moves the painter from one host to another, giving the old one its procedure back before the new
// one is taken. Clearing grown_ lets the new host grow by the caption band once. A host that is
// still loading is only remembered; its frame comes with a later ApplyFrame, such as the one in
// Loaded.
void TVuskCoustomPaintor::AttachControl(TWinControl* control)
{
    if (IsDesigning() || control == host_) return;
    if (host_) {
        Unhook();
        RemoveFreeNotification(host_);
        hot_ = pressed_ = nullptr;
    }
    host_ = control;
    if (host_) FreeNotification(host_);
    grown_ = false;
    if (host_ && !host_->IsLoading()) ApplyFrame(1);
}

void TVuskCoustomPaintor::Notification(TComponent* c, TOperation op)
{
    TComponent::Notification(c, op);
    if (op != TOperation::opRemove) return;
    if (c == resource_) {
        // The skin goes away: the host keeps its own frame again.
        resource_ = nullptr;
        // The button records point at buttons inside the resource, so the list has to be emptied
        // together with it.
        Unhook();
        ClearButtonList();
    }
    if (c == host_) {
        savedProc_ = nullptr;  // the host and its window procedure are gone
        host_ = nullptr;
        hot_ = pressed_ = nullptr;
    }
}

void TVuskCoustomPaintor::SetResource(TVuskNcResource* r)
{
    if (r == resource_) return;
    if (resource_) RemoveFreeNotification(resource_);
    resource_ = r;
    if (resource_) FreeNotification(resource_);
    // Any state flag, such as loading, puts the work off; once loading ends, Loaded applies the
    // frame with all properties in place.
    if (ComponentState() == 0) ApplyFrame(2);
}

void TVuskCoustomPaintor::SetResizeable(bool v)
{
    if (v == resizeable_) return;
    resizeable_ = v;
    if (ComponentState() == 0) ApplyFrame(3);
}

void TVuskCoustomPaintor::SetShowBtns(TVuskShowNcBtns v)
{
    if (v == showBtns_) return;
    showBtns_ = v;
    RepaintFrame();
}

// A WParam of 1 asks for the whole frame. SendMessage paints before it returns, so a hover or
// press change shows at once; a host without a window is left alone.
void TVuskCoustomPaintor::RepaintFrame()
{
    if (host_ && host_->HandleAllocated()) SendMessageW(host_->Handle(), WM_NCPAINT, 1, 0);
}

// Hooks the host and gives its window the styles the skin needs; without a resource it undoes the
// hook instead. The reason tells the caller: 0 loaded, 1 host attached, 2 resource changed, 3
// resizing switched, 4 window recreated. Only reasons below 3 may grow the window.
void TVuskCoustomPaintor::ApplyFrame(int reason)
{
    if (!host_) return;
    if (!resource_) {
        Unhook();
        ClearButtonList();
        return;
    }
    HWND wnd = host_->Handle();
    bool firstHook = false;
    // Hooks only once: saving the procedure a second time would store the painter's own handler
    // and make it call itself without end.
    if (!savedProc_) {
        savedProc_ = host_->WindowProc;
        host_->WindowProc = [this](TMessage& m) { NcWndProc(m); };
        if (ShowClient) host_->SetColor(resource_->FormClient.ColorBkgr);
        firstHook = !grown_;
    }
    const bool dwm = DwmCompositionEnabled();
    if (dwm) AllowNcPaint(wnd);
    DWORD style = static_cast<DWORD>(GetWindowLongW(wnd, GWL_STYLE));
    savedStyle_ = style;
    // The window grows by the caption band once, when the painter takes it over; a later change of
    // the resource re-styles the frame without growing the window again.
    if (reason < 3 && ShowCaption && firstHook) {
        // WS_CAPTION consists of two bits, hence the comparison with the full mask. A window that
        // has a system caption grows only by the difference: with a skin caption of 30 and a
        // system one of 23 it grows by 7, without a system caption by 30.
        const int add = (style & WS_CAPTION) == WS_CAPTION ? resource_->FormCaption.Height - GetSystemMetrics(SM_CYCAPTION)
                                                           : resource_->FormCaption.Height;
        host_->SetBounds(host_->Left(), host_->Top(), host_->Width(), host_->Height() + add);
        grown_ = true;
    }
    // With composition the system frame styles stay on. Without it the caption bits are cleared,
    // since the painter draws that band itself.
    if (dwm) style |= WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX;
    else style = (style & ~DWORD(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX)) | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
    if (resizeable_) style |= WS_MAXIMIZEBOX;
    else style &= ~DWORD(WS_MAXIMIZEBOX);
    SetWindowLongW(wnd, GWL_STYLE, static_cast<LONG>(style));
    // Windows keeps using the old frame measures until SWP_FRAMECHANGED is given. It also sends
    // WM_NCCALCSIZE, which NcWndProc answers with the skin's widths.
    SetWindowPos(wnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TVuskCoustomPaintor::HostMaximised() const
{
    return host_ && host_->HandleAllocated() && IsZoomed(const_cast<TWinControl*>(host_)->Handle());
}

// A maximised window with a sizing frame hangs over the screen edges by that frame, so under
// composition the main form keeps sysFrame_ as a margin. Other maximised hosts and minimised ones
// get no border.
void TVuskCoustomPaintor::CalcFrameWidths()
{
    if (HostMaximised()) {
        const int w = DwmCompositionEnabled() && Application().MainForm == host_ ? sysFrame_ : 0;
        frame_ = RECT{w, w, w, w};
    } else if (resource_ && ShowBorder && !IsIconic(host_->Handle())) {
        frame_ = resource_->FormBorder.GetWidths();
    } else {
        frame_ = RECT{0, 0, 0, 0};
    }
}

int TVuskCoustomPaintor::CaptionHeight() const { return ShowCaption && resource_ ? resource_->FormCaption.Height : 0; }

// In window coordinates, with the origin at the window's top left corner. It reads frame_, so
// CalcFrameWidths has to run first.
RECT TVuskCoustomPaintor::GetCaptionRect() const
{
    return RECT{frame_.left, frame_.top, host_->Width() - frame_.right, frame_.top + CaptionHeight()};
}

// Undoes the shift that WM_NCCALCSIZE gives the client area. With a border of 8 and a caption of
// 30, the client point (-3, -10) becomes (5, 28) in the window.
POINT TVuskCoustomPaintor::ScreenToWindow(POINT p) const
{
    ScreenToClient(const_cast<TWinControl*>(host_)->Handle(), &p);
    return POINT{p.x + frame_.left, p.y + frame_.top + CaptionHeight()};
}

// Asks Windows for the real position instead of deriving it from frame_, then shifts it to window
// coordinates.
RECT TVuskCoustomPaintor::ClientRectInWindow() const
{
    HWND wnd = const_cast<TWinControl*>(host_)->Handle();
    RECT c{}, w{};
    GetClientRect(wnd, &c);
    GetWindowRect(wnd, &w);
    POINT origin{0, 0};
    ClientToScreen(wnd, &origin);
    OffsetRect(&c, origin.x - w.left, origin.y - w.top);
    return c;
}

std::wstring TVuskCoustomPaintor::HostText() const
{
    std::wstring t;
    if (host_ && host_->HandleAllocated()) {
        HWND wnd = const_cast<TWinControl*>(host_)->Handle();
        // GetWindowTextW also writes a terminating zero, hence the extra character; the next line
        // cuts the string to the length actually copied.
        t.resize(size_t(GetWindowTextLengthW(wnd)) + 1);
        t.resize(size_t(GetWindowTextW(wnd, t.data(), int(t.size()))));
    }
    if (t.empty() && resource_) t = resource_->FormCaption.Text;
    return t;
}

// Measures in a temporary memory DC, so no window is needed, and adds 2 pixels of slack. The old
// font is selected back before the DC is deleted, so the caption font is not left in use.
int TVuskCoustomPaintor::CaptionTextWidth(const std::wstring& text) const
{
    if (text.empty() || !resource_) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, resource_->FormCaption.Font.Handle());
    SIZE s{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &s);
    SelectObject(dc, old);
    DeleteDC(dc);
    return s.cx + 2;
}

// hot_ and pressed_ point to records in this list, so they are cleared before the records are
// freed.
void TVuskCoustomPaintor::ClearButtonList()
{
    hot_ = pressed_ = nullptr;
    buttons_.clear();
}

void TVuskCoustomPaintor::BuildButtonList()
{
    ClearButtonList();
    if (!resource_) return;
    // List order is screen order: right-aligned buttons are packed inward from the right edge, so
    // the highest kind sits outermost. Extra buttons are appended afterwards and land further in.
    for (int k = 8; k >= 1; --k) {
        const auto kind = static_cast<TVuskNcBtnEnum>(k);
        if (!(showBtns_ & NcBtn(kind))) continue;
        auto r = std::make_unique<TDrawBtnRect>();
        r->AlignLeft = kind == TVuskNcBtnEnum::wnbCaption || kind == TVuskNcBtnEnum::wnbLogo;
        r->Btn = resource_->Button(kind);
        buttons_.push_back(std::move(r));
    }
    for (auto& e : ExtenBtns) {
        if (!e->Visiable) continue;
        auto r = std::make_unique<TDrawBtnRect>();
        r->AlignLeft = e->AlignLeft;
        r->Btn = &e->Btn;
        buttons_.push_back(std::move(r));
    }
}

// Places the records with two cursors that move inward from both ends of the caption. With the
// caption ending at 392, BtnRightFix 0 and a 30 wide button whose Right is -4, the button takes
// 358 to 388 and the next one starts from 358.
void TVuskCoustomPaintor::LayoutButtons()
{
    if (!resource_ || !host_) return;
    if (buttons_.empty()) BuildButtonList();
    CalcFrameWidths();
    captionRect_ = GetCaptionRect();
    const RECT& R = captionRect_;
    int right = R.right - resource_->BtnRightFix, left = R.left;
    const std::wstring text = HostText();
    for (auto& rec : buttons_) {
        auto* b = rec->Btn;
        const int h = b->GetBtnHeight();
        // Centres the button in the band. In the default rounding mode halves go to the even
        // number: 30 minus 21 gives 4.5 and then 4, while 30 minus 19 gives 5.5 and then 6.
        const int top = R.top + static_cast<int>(std::nearbyint((R.bottom - R.top - h) / 2.0));
        if (rec->AlignLeft) {
            // The caption entry stands for the title text, so its width is measured anew with each
            // layout and follows a changed title.
            const int w = b->Kind() == TVuskNcBtnEnum::wnbCaption ? CaptionTextWidth(text) : b->GetBtnWidth();
            rec->Rect.left = left + b->Left;
            rec->Rect.top = top + b->Top;
            rec->Rect.right = rec->Rect.left + w;
            rec->Rect.bottom = rec->Rect.top + h;
            left = rec->Rect.right;
        } else {
            rec->Rect.top = top + resource_->BtnTopFix;
            rec->Rect.bottom = rec->Rect.top + h;
            rec->Rect.right = right + b->Right;
            rec->Rect.left = rec->Rect.right - b->GetBtnWidth();
            right = rec->Rect.left;
        }
    }
}

// Takes window coordinates and uses the rectangles of the last LayoutButtons. Where buttons
// overlap, the first in the list wins. The pointer is valid until ClearButtonList.
PDrawBtnRect TVuskCoustomPaintor::ButtonAt(POINT p) const
{
    for (auto& r : buttons_)
        if (In(r->Rect, p)) return r.get();
    return nullptr;
}

// Turns a screen point into a hit code and refreshes the layout on the way, so callers can use
// ButtonAt right afterwards. The order of tests matters: buttons come before the sizing zones, so
// a button near the top edge can still be clicked, and the plain caption comes last.
int TVuskCoustomPaintor::HitTest(POINT screen)
{
    if (!host_ || !resource_) return HTNOWHERE;
    CalcFrameWidths();
    LayoutButtons();
    const POINT p = ScreenToWindow(screen);
    const RECT C = ClientRectInWindow();
    const RECT B = resource_->FormBorder.GetWidths();
    const int W = host_->Width(), H = host_->Height();
    RECT inner = C;
    // The zones below reach 5 pixels into the client area at the left, right and bottom, so a
    // window can be sized even with a thin or missing border.
    InflateRect(&inner, -5, -5);
    if (In(inner, p)) return HTCLIENT;
    int remembered = HTNOWHERE;
    if (In(captionRect_, p)) {
        if (PDrawBtnRect r = ButtonAt(p)) return NcBtnHitCode(r->Btn->Kind());
        // Only remembered, because a sizing zone may still claim the point. With a border of 8 the
        // top zone ends at y 13: in the middle of the caption, y 10 gives HTTOP and y 20 gives
        // HTCAPTION.
        remembered = HTCAPTION;
    }
    const struct { RECT r; int code; } zones[] = {
        {{C.left + 5, 0, C.right - 5, B.top + 5}, HTTOP},
        {{0, 0, C.left + 5, B.top + 5}, HTTOPLEFT},
        {{0, B.top + 5, C.left + 5, H - B.bottom - 5}, HTLEFT},
        {{0, H - B.bottom - 5, C.left + 5, H}, HTBOTTOMLEFT},
        {{C.left + 5, H - B.bottom - 5, C.right - 5, H}, HTBOTTOM},
        {{C.right - 5, H - B.bottom - 5, W, H}, HTBOTTOMRIGHT},
        {{C.right - 5, B.top + 5, W, H - B.bottom - 5}, HTRIGHT},
        {{C.right - 5, 0, W, B.top + 5}, HTTOPRIGHT},
    };
    for (const auto& z : zones)
        if (In(z.r, p)) return z.code;
    return remembered;
}

// Reaches the host's own handling whether or not the painter is hooked.
void TVuskCoustomPaintor::CallSaved(TMessage& m)
{
    if (savedProc_) savedProc_(m);
    else if (host_) host_->WndProc(m);
}

// Stands in for the host's window procedure. Each message is handled here, passed to the saved
// procedure, or both; where both happen, the order decides whose result stands.
void TVuskCoustomPaintor::NcWndProc(TMessage& m)
{
    passOn_ = true;
    // The painter may be unhooked (or the host freed) by what the saved procedure does; keep a copy.
    const auto saved = savedProc_;
    auto pass = [&] { if (saved) saved(m); };
    // Signed extraction matters: screens left of or above the primary one have negative
    // coordinates. The value has a meaning only for messages that carry a screen point.
    const POINT at{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    switch (m.Msg) {
    case WM_ERASEBKGND:
        EraseBackground(m);
        if (passOn_) pass();
        return;
    case WM_GETMINMAXINFO: {
        auto* mm = reinterpret_cast<MINMAXINFO*>(m.LParam);
        RECT wa{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &wa, 0);
        // A limit of -1 means "not set": minimum sizes then keep the value Windows supplied, and
        // maximum sizes use the work area.
        if (FixSize.MinWidth != -1) mm->ptMinTrackSize.x = FixSize.MinWidth;
        if (FixSize.MinHeight != -1) mm->ptMinTrackSize.y = FixSize.MinHeight;
        mm->ptMaxTrackSize.x = FixSize.MaxWidth != -1 ? FixSize.MaxWidth : wa.right - wa.left;
        mm->ptMaxTrackSize.y = FixSize.MaxHeight != -1 ? FixSize.MaxHeight : wa.bottom - wa.top;
        mm->ptMaxPosition = POINT{0, 0};
        // Passed on last, so the host sees these limits and can still change them.
        pass();
        return;
    }
    case WM_NCCALCSIZE:
        // With a nonzero WParam, rgrc[0] comes in as the window rectangle and goes out as the
        // client rectangle. A 400 by 300 window with a border of 8 and a caption of 30 gets a
        // client area of 384 by 254. The message is not passed on, so Windows does not take off
        // its own frame as well.
        if (m.WParam != 0) {
            CalcFrameWidths();
            auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(m.LParam);
            p->rgrc[0].top += CaptionHeight() + frame_.top;
            p->rgrc[0].left += frame_.left;
            p->rgrc[0].right -= frame_.right;
            p->rgrc[0].bottom -= frame_.bottom;
            m.Result = 0;
            return;
        }
        pass();
        return;
    case WM_NCHITTEST: {
        int code = HitTest(at);
        // A host of fixed size hides its sizing edges from Windows, so no sizing cursor appears
        // and no sizing starts there.
        if (!resizeable_ && IsSizingCode(code)) {
            m.Result = HTNOWHERE;
            return;
        }
        if (!IsNcBtnHitCode(code)) pass();
        m.Result = code;  // only the painter knows its frame
        return;
    }
    case WM_NCPAINT:
        // The host's procedure goes first, so the skin is painted over whatever it draws.
        if (DwmCompositionEnabled()) pass();
        PaintNonClient(m);
        m.Result = 0;
        return;
    case WM_NCACTIVATE:
        // Not passed on, because the default handling would draw the system caption over the skin.
        // The result 1 lets the activation change go ahead.
        m.Result = 1;
        return;
    case WM_NCMOUSEMOVE: {
        // HitTest has to come before ButtonAt, since it refreshes the widths and rectangles that
        // the lookup uses. The hit code replaces WParam, so the host gets the painter's view of
        // the frame.
        m.WParam = static_cast<WPARAM>(HitTest(at));
        PDrawBtnRect r = ButtonAt(ScreenToWindow(at));
        // Acts only when the pointer enters or leaves a button, which spares a repaint and a
        // restarted hint on each move.
        if (r != hot_) {
            if (resource_) resource_->HideButtonHint();
            hot_ = r;
            RepaintFrame();
            if (r && !r->Btn->Hint.empty() && resource_) resource_->ShowButtonHint(at, r->Btn->Hint);
        }
        pass();
        return;
    }
    case WM_NCLBUTTONDOWN: {
        if (resource_) resource_->HideButtonHint();
        const int code = HitTest(at);
        m.WParam = static_cast<WPARAM>(code);
        pressed_ = ButtonAt(ScreenToWindow(at));
        if (!resizeable_ && IsSizingCode(code)) {
            m.Result = 0;
            return;
        }
        const bool passed = !IsNcBtnHitCode(code);
        // A press on a button stops here, so that Windows does not begin its own button tracking;
        // the click is completed on release. A maximised host without composition also swallows a
        // caption press, so it cannot be dragged.
        if (!passed || (code == HTCAPTION && HostMaximised() && !DwmCompositionEnabled())) {
            RepaintFrame();
            m.Result = 1;
            return;
        }
        pass();
        return;
    }
    case WM_NCLBUTTONUP: {
        if (resource_) resource_->HideButtonHint();
        const int code = HitTest(at);
        m.WParam = static_cast<WPARAM>(code);
        if (!IsNcBtnHitCode(code)) pass();
        PDrawBtnRect r = ButtonAt(ScreenToWindow(at));
        PDrawBtnRect was = pressed_;
        // Cleared before any command is sent, since closing the window may free what it points to.
        pressed_ = nullptr;
        // A click counts only if it is released on the button it was pressed on. The host is
        // tested again because the passed message may have removed it.
        if (r && r == was && host_) {
            HWND wnd = host_->Handle();
            if (code == HTMINBUTTON) SendMessageW(wnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            else if (code == HTMAXBUTTON) SendMessageW(wnd, WM_SYSCOMMAND, IsZoomed(wnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
            else if (code == HTCLOSE) SendMessageW(wnd, WM_CLOSE, 0, 0);
            else {
                RepaintFrame();
                if (OnButtonClick) OnButtonClick(this, r);
            }
        }
        return;
    }
    case WM_NCLBUTTONDBLCLK: {
        const int code = HitTest(at);
        m.WParam = static_cast<WPARAM>(code);
        if (!IsNcBtnHitCode(code)) pass();
        return;
    }
    case 0xAE:
    case 0xAF:
        return;
    case WM_NCMOUSELEAVE:
        // The press is forgotten too, so leaving the frame with the button held and coming back
        // does not complete a click.
        hot_ = pressed_ = nullptr;
        if (resource_) resource_->HideButtonHint();
        RepaintFrame();
        pass();
        return;
    case WM_SIZE:
        // The host takes its new size first; the frame is then drawn to match.
        pass();
        RepaintFrame();
        return;
    case CM_RECREATEWND:
        pass();
        // The new window starts with its own styles, so the frame is applied again. Reason 4 keeps
        // it from growing a second time.
        ApplyFrame(4);
        return;
    default:
        pass();
        return;
    }
}

// Only fills the off-screen bitmap, which is as large as the whole window; a derived class brings
// it to the screen. The border is drawn last and is skipped while the host is maximised.
void TVuskCoustomPaintor::PaintNonClient(TMessage&)
{
    if (!host_ || !resource_) return;
    LayoutButtons();
    const int W = host_->Width(), H = host_->Height();
    if (W <= 0 || H <= 0) return;
    // The bitmap is kept between paints and made anew only when the window size changes.
    if (windowBmp_.Width() != W || windowBmp_.Height() != H) windowBmp_.SetSize(W, H);
    if (ShowCaption) {
        resource_->DrawCaption(windowBmp_, captionRect_);
        DrawButtons(windowBmp_);
    }
    if (ShowBorder && !HostMaximised() &&
        (frame_.left != 0 || frame_.top != 0 || frame_.right != 0 || frame_.bottom != 0))
        resource_->FormBorder.Draw(windowBmp_, W, H, frame_);
}

// State 0 is normal, 1 is under the pointer and 2 is under the pointer with the left button down.
// A maximised host adds 10 for the maximize button, so a pressed one draws state 12.
// OnAfterDrawBtn runs after each button and can paint over it.
void TVuskCoustomPaintor::DrawButtons(TBitmap32& canvas)
{
    const bool down = (GetKeyState(VK_LBUTTON) & 0x8000) != 0;
    for (auto& rec : buttons_) {
        int state = 0;
        if (rec.get() == hot_) state = down ? 2 : 1;
        if (rec->Btn->Kind() == TVuskNcBtnEnum::wnbCaption) DrawCaptionText(canvas, rec->Rect);
        if (rec->Btn->Kind() == TVuskNcBtnEnum::wnbMaximize && HostMaximised()) state += 10;
        rec->Btn->DrawState(canvas, rec->Rect, state);
        if (OnAfterDrawBtn) OnAfterDrawBtn(this, rec.get(), canvas);
    }
}

void TVuskCoustomPaintor::DrawCaptionText(TBitmap32& canvas, const RECT& r)
{
    const std::wstring text = HostText();
    if (text.empty() || r.right <= r.left || r.bottom <= r.top) return;
    TCanvas& cv = canvas.Canvas();
    cv.Font = resource_->FormCaption.Font;
    cv.Brush.Style = TBrushStyle::bsClear;
    std::wstring t = text;
    RECT tr = r;
    cv.DrawText(t, tr, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    // GDI may hold back the text output; flushing completes it before the bitmap's pixels are used
    // directly.
    GdiFlush();
}

// Copies the bitmap to the window, sparing the client area. WParam is the update region from
// WM_NCPAINT: 0 and 1 stand for the whole frame, any other value is a region handle that clips the
// DC.
void TVuskCoustomPaintor::CopyFrameToWindow(TMessage& m, bool bandsOnly)
{
    HWND wnd = host_->Handle();
    HDC dc = m.WParam == 1 || m.WParam == 0
                 ? GetWindowDC(wnd)
                 : GetDCEx(wnd, reinterpret_cast<HRGN>(m.WParam), DCX_WINDOW | DCX_CACHE | DCX_CLIPSIBLINGS | DCX_INTERSECTRGN);
    if (!dc) return;
    const int W = host_->Width(), H = host_->Height();
    HDC src = windowBmp_.Handle();
    // Copies separate bands, which leaves the client area untouched without clipping. In a 400 by
    // 300 window with a border of 8 and a caption of 30, the top band is 38 high and each side
    // band 8 by 254. A maximised host gets the top band alone.
    if (bandsOnly) {
        const int topH = frame_.top + CaptionHeight();
        BitBlt(dc, 0, 0, W, topH, src, 0, 0, SRCCOPY);
        if (!HostMaximised()) {
            const int midH = H - topH - frame_.bottom;
            BitBlt(dc, 0, topH, frame_.left, midH, src, 0, topH, SRCCOPY);
            BitBlt(dc, W - frame_.right, topH, frame_.right, midH, src, W - frame_.right, topH, SRCCOPY);
            BitBlt(dc, 0, H - frame_.bottom, W, frame_.bottom, src, 0, H - frame_.bottom, SRCCOPY);
        }
    } else {
        const RECT c = ClientRectInWindow();
        // Cuts the client area out of the clip region, so the full-size copy does not overwrite
        // it.
        ExcludeClipRect(dc, c.left, c.top, c.right, c.bottom);
        BitBlt(dc, 0, 0, W, H, src, 0, 0, SRCCOPY);
    }
    ReleaseDC(wnd, dc);
}

// Decides who paints the client background. Clearing passOn_ claims it for the skin; otherwise the
// host erases as usual. The picture is cached and redrawn only when the client size changes.
void TVuskCoustomPaintor::EraseBackground(TMessage&)
{
    if (!ShowClient || !resource_ || (resource_->FormClient.ImgBkgr.Empty() && !resource_->LayerSkin.Active)) return;
    passOn_ = false;
    const SIZE cs = host_->ClientSize();
    if (clientBmp_.Width() == cs.cx && clientBmp_.Height() == cs.cy) return;
    clientBmp_.SetSize(cs.cx, cs.cy);
    resource_->DrawClient(clientBmp_, RECT{0, 0, cs.cx, cs.cy});
}

// A form as owner becomes the host at once; with any other owner the host has to be set through
// AttachControl.
TVuskNcPaintor::TVuskNcPaintor(TComponent* owner) : TVuskCoustomPaintor(owner)
{
    if (auto* form = dynamic_cast<TCustomForm*>(owner)) AttachControl(form);
}

void TVuskNcPaintor::PaintNonClient(TMessage& m)
{
    TVuskCoustomPaintor::PaintNonClient(m);
    // Copies only the frame bands, and only after the base class has had a host and a resource to
    // draw with.
    if (Host() && Resource() && !windowBmp_.Empty()) CopyFrameToWindow(m, true);
}

void TVuskNcPaintor::EraseBackground(TMessage& m)
{
    TVuskCoustomPaintor::EraseBackground(m);
    // The base class has left the background to the host, so the cached bitmap must not be drawn.
    if (passOn_) return;
    // For this message WParam is the device context to draw on. The result 1 then tells Windows
    // that the background is done.
    clientBmp_.DrawTo(reinterpret_cast<HDC>(m.WParam), 0, 0);
    m.Result = 1;
}

}  // namespace vusk
