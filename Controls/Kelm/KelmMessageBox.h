// The skinned message box: a modal per-pixel-alpha popup with a caption bar, an icon, a wrapped text
// and OK or Yes and No; its frame grows with the text. Results: 1 (OK), 6 (Yes), 7 (No and every
// other way of closing).
#pragma once
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmPopup.h"
#include "classlib/Picture.h"

namespace kelm {

// The box's window: unlike the other popups it takes the activation and the keyboard, when it is
// shown (even while another program's window is in front) and when it is clicked, so that Enter and
// Esc answer it, and the arrows, Tab and Shift+Tab move the focus between Yes and No.
class TKelmMessageForm : public TKelmPopupForm {
public:
    TKelmMessageForm(classlib::TComponent* owner, classlib::TCustomForm* ownerForm);
    void WndProc(classlib::TMessage& m) override;
    // Brings the box to the front with the keyboard focus.
    void TakeKeyboard();
    // Called when the box shows: the box may take the front back a few times more.
    void ResetReclaims() { reclaims_ = 0; }

private:
    static constexpr UINT kReclaimMessage = WM_APP + 0x4B1;
    int reclaims_ = 0;
};

class TKelmMessageBox : public classlib::TComponent {
public:
    explicit TKelmMessageBox(classlib::TComponent* owner);
    ~TKelmMessageBox() override;

    TPngImage ImgForm, ImgLogo, ImgClose, ImgBtn, ImgMsg, ImgCustom;
    TKelmPadding FormSplit;
    TColor SkinColor = classlib::clNone;
    int AlphaWidth = 8, CaptionHeight = 30, CaptionLeftFix = 0, BtnCloseLeft = 4, BtnStateCount = 4;
    int IconLeftFix = 0, TxtRightFix = 0, MsgRowCount = 3, Alpha = 255, RoundValue = 1;
    TFont FontTitle, FontMsg, FontBtn;
    std::wstring BtnCaptionYes = L"Yes", BtnCaptionNo = L"No", BtnCaptionOk = L"Ok", BtnCloseHint = L"Close";
    classlib::TPicture Pic;

    // Shows the box modally and returns 1, 6 or 7 (see above). A call while a box is showing returns
    // 7 at once.
    int ShowMsg(const std::wstring& caption, const std::wstring& text, std::uint8_t iconKind, std::uint16_t buttons,
                classlib::TCustomForm* ownerForm = nullptr, bool centerOnScreen = false,
                classlib::TComponent* anchor = nullptr);
    // Cuts the icon, button and close strips (done when loading ends; call after setting them in code).
    void CutStrips();

    bool Showing() const { return showing_; }
    int Result() const { return result_; }
    TKelmMessageForm* Form() const { return form_; }
    const TBitmap32& Content() const { return content_; }
    RECT CloseRect() const { return closeRect_; }
    RECT Button1Rect() const { return btn1Rect_; }
    RECT Button2Rect() const { return btn2Rect_; }

protected:
    void Loaded() override;

private:
    int extraRows_ = 0;   // rows of text beyond three that the composed box grew by
    void Compose(const std::wstring& caption, const std::wstring& text, int iconKind);
    void ComposeWithPicture(const std::wstring& caption, const std::wstring& text, int iconKind);
    void DrawInner(TBitmap32& dst, const std::wstring& caption, const std::wstring& text, int iconKind, bool plain);
    void LayoutButtons();
    void Present();
    void PaintTo(TBitmap32& buf);
    void CloseWith(int value);
    void OnMove(int x, int y);
    void OnPress();
    void OnRelease();
    void OnKey(WORD key);
    int ClickValue(int button) const;

    using Png = std::unique_ptr<TPngImage>;
    std::vector<Png> icons_, btnCells_, closeCells_;
    TBitmap32 btnImages_[2][4];
    TBitmap32 content_;
    TKelmMessageForm* form_ = nullptr;
    RECT closeRect_{-1, -1, -1, -1}, captionRect_{-1, -1, -1, -1}, btn1Rect_{-1, -1, -1, -1}, btn2Rect_{-1, -1, -1, -1};
    bool closeOver_ = false, closePressed_ = false;
    bool over_[2] = {false, false}, pressed_[2] = {false, false}, focused_[2] = {false, false};
    int buttons_ = 0;
    int result_ = 7;
    bool showing_ = false;
};

}  // namespace kelm
