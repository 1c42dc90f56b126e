/*
 * Shows a modal message box whose frame is painted by the skin and whose icon, message and buttons
 * are laid out from measured text and strip sizes. MessageDlg drives it: BuildForm measures and
 * makes the form, the painter is attached and the size corrected for the skin frame, and the form
 * then runs modally for its result. The form lives for that one call, and form_ marks it as open,
 * which keeps a box to one dialog at a time.
 */
#include "Controls/Vusk/VuskMsgBox.h"
#include <algorithm>
#include <cmath>
#include "Controls/Vusk/VuskGraphicControl.h"
#include "Controls/Vusk/VuskImage.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskPngButton.h"

namespace vusk {

using namespace classlib;

// The table is indexed by the enum's value, so its order must follow TMsgDlgBtn: value 3 gives
// mrCancel, value 10 gives 0.
int MsgDlgBtnResult(TMsgDlgBtn b)
{
    static constexpr int results[MsgDlgBtnCount] = {mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry,
                                                    mrIgnore, mrAll, mrNoToAll, mrYesToAll, 0, mrClose};
    return results[static_cast<int>(b)];
}

// ---- TMessageForm ----

TMessageForm::TMessageForm(TComponent* owner) : TForm(owner, WindowClass) {}

void TMessageForm::KeyDown(WORD& key, TShiftState shift)
{
    if (key == VK_ESCAPE) {
        // Without a cancel button Escape still closes the dialog, as a cancel.
        SetModalResult(CancelButton ? CancelButton->ModalResult : mrCancel);
        key = 0;
    } else if (key == VK_RETURN) {
        if (DefaultButton) SetModalResult(DefaultButton->ModalResult);
        // Return is swallowed even when there is no default button.
        key = 0;
    } else {
        TForm::KeyDown(key, shift);
    }
}

void TMessageForm::PaintWindow(HDC dc) { PaintWindowBuffered(this, dc); }

// ---- TVuskMsgBox ----

TVuskMsgBox::TVuskMsgBox(TComponent* owner) : TVuskCoustomPaintor(owner)
{
    SetShowBtns(NcBtn(TVuskNcBtnEnum::wnbCaption) | NcBtn(TVuskNcBtnEnum::wnbLogo) | NcBtn(TVuskNcBtnEnum::wnbClose));
    SetResizeable(false);
}

TVuskMsgBox::~TVuskMsgBox() = default;

void TVuskMsgBox::PaintNonClient(TMessage& m)
{
    TVuskCoustomPaintor::PaintNonClient(m);
    if (Host() && Resource() && !windowBmp_.Empty()) CopyFrameToWindow(m, false);
}

void TVuskMsgBox::EraseBackground(TMessage& m)
{
    TVuskCoustomPaintor::EraseBackground(m);
    // With passOn_ set the message is left as the base handled it. Otherwise the client bitmap is
    // the background, and Result 1 tells Windows that nothing is left to erase.
    if (passOn_) return;
    clientBmp_.DrawTo(reinterpret_cast<HDC>(m.WParam), 0, 0);
    m.Result = 1;
}

void TVuskMsgBox::Loaded()
{
    TVuskCoustomPaintor::Loaded();
    for (auto& i : icons_) i.reset();
    // The strip holds four equal cells, stored by position; IconOf picks one by the type's value,
    // so the cells must follow the order of TMsgDlgType.
    if (!imgMsg_.Empty())
        for (int i = 0; i < 4; ++i) icons_[static_cast<size_t>(i)] = SplitPngFrame(imgMsg_, 4, i);
}

const TPngImage* TVuskMsgBox::IconOf(TMsgDlgType t) const
{
    if (t == TMsgDlgType::mtCustom) return nullptr;
    return icons_[static_cast<size_t>(t)].get();
}

namespace {

// Text size of Msg in Font, measured without a terminator: one line, or wrapped at maxWidth when the
// line is wider than that (maxWidth 0: never wrapped).
SIZE MeasureMessage(const std::wstring& msg, const TFont& font, int wrapWidth)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font.Handle());
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, msg.c_str(), static_cast<int>(msg.size()), &r, DT_CALCRECT | DT_EXPANDTABS | DT_SINGLELINE);
    if (wrapWidth < r.right) {
        r = RECT{0, 0, wrapWidth, 0};
        DrawTextW(dc, msg.c_str(), static_cast<int>(msg.size()), &r, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    return SIZE{r.right, r.bottom};
}

SIZE AveCharSize(const TFont& font)
{
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font.Handle());
    SIZE s{0, 0};
    GetTextExtentPoint32W(dc, letters, 52, &s);
    SelectObject(dc, old);
    DeleteDC(dc);
    // The width is an average over the 52 letters, the base for the dialog units used in
    // BuildForm.
    return SIZE{s.cx / 52, s.cy};
}

}  // namespace

TMessageForm* TVuskMsgBox::BuildForm(const std::wstring& msg, TMsgDlgType type, TMsgDlgButtons buttons)
{
    // Made without an owner, so the caller must delete it; the controls below are owned by the
    // form.
    auto* f = new TMessageForm(nullptr);
    f->BorderStyle = TBorderStyle::bsDialog;
    f->Position = TPosition::poScreenCenter;
    const SIZE ave = AveCharSize(f->Font());
    // Margins and gaps are in dialog units, so they grow with the font: an average character of 6
    // x 13 gives margins of 12 and 13 and spacings of 15 and 16.
    const int horzMargin = MulDiv(8, ave.cx, 4), vertMargin = MulDiv(8, ave.cy, 8);
    const int horzSpacing = MulDiv(10, ave.cx, 4), vertSpacing = MulDiv(10, ave.cy, 8);

    int buttonCount = 0;
    for (int k = 0; k < MsgDlgBtnCount; ++k)
        if (buttons & (1u << k)) ++buttonCount;
    const int stateCount = std::max(1, ButonStateCount);
    const int cellW = static_cast<int>(std::nearbyint(double(imgBtn_.Width()) / stateCount));
    const int groupW = buttonCount == 0 ? 0 : cellW * buttonCount + (buttonCount - 1) * horzSpacing;

    // The text wraps at twice the button row: three buttons 80 wide with gaps of 15 take 270, so
    // the limit is 540.
    const SIZE text = MeasureMessage(msg, fontMsg_, 2 * groupW);
    // No icon cell for a custom dialog or a box without an icon strip: the icon takes no room.
    const TPngImage* icon = IconOf(type);
    const int iconW = icon ? icon->Width() : 0, iconH = icon ? icon->Height() : 0;

    const int clientW = std::max(iconW + int(text.cx) + horzSpacing, groupW) + 2 * horzMargin;
    const int iconTextH = std::max(iconH, int(text.cy));
    const int clientH = imgBtn_.Height() + iconTextH + vertSpacing + 2 * vertMargin;
    // The frame's size follows from the client size the layout needs.
    RECT wr{0, 0, clientW, clientH};
    AdjustWindowRectEx(&wr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, FALSE, WS_EX_DLGMODALFRAME);
    const int w = wr.right - wr.left, h = wr.bottom - wr.top;
    f->SetBounds(GetSystemMetrics(SM_CXSCREEN) / 2 - w / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - h / 2, w, h);

    int x = 0;
    if (icon) {
        f->Image = new TVuskImage(f);
        f->Image->Name = L"Image";
        f->Image->SetParent(f);
        f->Image->SetPng(*icon);
        int top = vertMargin;
        // The lower of icon and text is centred against the taller one.
        if (iconH < text.cy) top += (text.cy - iconH) / 2;
        f->Image->SetBounds(horzMargin, top, iconW, iconH);
        x = horzMargin + iconW;
    }
    f->Message = new TVuskLabel(f);
    f->Message->Name = L"Message";
    f->Message->SetParent(f);
    f->Message->SetParentFont(false);
    f->Message->SetFont(fontMsg_);
    f->Message->SetWordWrap(true);
    f->Message->SetCaption(msg);
    int top = vertMargin;
    if (text.cy < iconH) top += (iconH - text.cy) / 2;
    // The measured size is set last, because switching on word wrap may refit the label while its
    // caption is still empty.
    f->Message->SetBounds(x + horzSpacing, top, text.cx, text.cy);

    const int btnTop = iconTextH + vertMargin + vertSpacing;
    x = (clientW - groupW) / 2;
    for (int k = 0; k < MsgDlgBtnCount; ++k) {
        if (!(buttons & (1u << k))) continue;
        auto* b = new TVuskPngButton(f);
        b->SetParent(f);
        b->SetButtonStateCount(ButonStateCount);
        b->SetImgButton(imgBtn_);
        b->FontNormal = fontBtn_;
        b->FontOver = fontBtn_;
        b->FontDown = fontBtn_;
        b->SetCaption(captions_[static_cast<size_t>(k)]);
        // This pair takes the code-made button through loading; its width is read afterwards to
        // place the next one.
        b->BeginLoading();
        b->FinishLoading();
        b->SetBounds(x, btnTop, b->Width(), b->Height());
        x += b->Width() + horzSpacing;
        b->ModalResult = MsgDlgBtnResult(static_cast<TMsgDlgBtn>(k));
        // The captured pointers stay good: the form owns the button, and the button holds this
        // handler.
        b->OnClick = [f, b](TObject*) { f->SetModalResult(b->ModalResult); };
        // The first button answers Return and the last one Escape; a single button answers both.
        if (!f->DefaultButton) f->DefaultButton = b;
        f->CancelButton = b;
    }
    f->FinishLoading();  // built in code: the painter may take the window over from here on
    return f;
}

int TVuskMsgBox::MessageDlg(const std::wstring& caption, const std::wstring& msg, TMsgDlgType type,
                            TMsgDlgButtons buttons, TCustomForm* ownerForm)
{
    if (form_) {
        // One dialog per box: the open one comes forward and this request is refused.
        if (form_->HandleAllocated()) SetWindowPos(form_->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (form_->HandleAllocated()) SetForegroundWindow(form_->Handle());
        return mrCancel;
    }
    TMessageForm* f = BuildForm(msg, type, buttons);
    f->SetCaption(caption);
    // Taken before the painter is attached, since a new frame can change the client area.
    const SIZE client = f->ClientSize();
    AttachControl(f);
    if (Hooked()) {
        // The skinned frame replaces the dialog frame: the window takes the size that keeps the
        // laid-out client area whole under the caption band and inside the border.
        const RECT fw = FrameWidths();
        f->SetBounds(f->Left(), f->Top(), client.cx + fw.left + fw.right, client.cy + CaptionHeight() + fw.top + fw.bottom);
    }
    if (ownerForm) {
        f->SetBounds(ownerForm->Left() + (ownerForm->Width() - f->Width()) / 2,
                     ownerForm->Top() + (ownerForm->Height() - f->Height()) / 2, f->Width(), f->Height());
        // Keeps the position just set from being replaced by screen centring when the form is
        // shown.
        f->Position = TPosition::poDesigned;
        if (ownerForm->HandleAllocated()) f->OwnerWindow = ownerForm->Handle();
    }
    form_ = f;
    struct Release {
        TVuskMsgBox* box;
        // Runs after ShowModal has given its result, and also when it throws. The painter lets go
        // of the form before it is deleted, and clearing form_ lets the next call open a dialog.
        ~Release()
        {
            box->AttachControl(nullptr);
            delete box->form_;
            box->form_ = nullptr;
        }
    } release{this};
    return f->ShowModal();
}

}  // namespace vusk
