// The skinned message box: a modal dialog built at run time with a PNG icon cut from a strip of four,
// the message text and one PNG-skinned button per requested kind. Enter answers with the default
// (first) button, Escape with the cancel (last) button; a box without buttons closes on Escape with
// mrCancel. Only one dialog per box is open at a time: a second call while one is showing brings the
// open dialog forward and returns mrCancel at once.
#pragma once
#include <array>
#include <string>
#include "Controls/Vusk/VuskNcPaintor.h"
#include "Controls/Vusk/VuskType.h"
#include "classlib/Forms.h"

namespace vusk {

class TVuskPngButton;
class TVuskImage;
class TVuskLabel;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose };
using TMsgDlgButtons = unsigned;  // bit (1 << TMsgDlgBtn)
inline constexpr TMsgDlgButtons MsgBtn(TMsgDlgBtn b) { return 1u << static_cast<unsigned>(b); }
inline constexpr int MsgDlgBtnCount = 12;

// Modal results beyond the class library's first seven.
inline constexpr int mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11;
// The modal result a button of the kind gives.
int MsgDlgBtnResult(TMsgDlgBtn b);

// The dialog a message box builds: knows its default (Enter) and cancel (Escape) buttons.
class TMessageForm : public classlib::TForm {
public:
    static constexpr const wchar_t* WindowClass = L"TCorvaneVuskMessageForm";
    explicit TMessageForm(TComponent* owner);
    TVuskPngButton* DefaultButton = nullptr;
    TVuskPngButton* CancelButton = nullptr;
    TVuskLabel* Message = nullptr;
    TVuskImage* Image = nullptr;

protected:
    void KeyDown(WORD& key, classlib::TShiftState shift) override;
    void PaintWindow(HDC dc) override;
};

// The box is itself a non-client painter: with a resource set, each dialog it shows wears that skin.
class TVuskMsgBox : public TVuskCoustomPaintor {
public:
    explicit TVuskMsgBox(TComponent* owner);
    ~TVuskMsgBox() override;

    TFont& FontMsg() { return fontMsg_; }
    void SetFontMsg(const TFont& f) { fontMsg_ = f; }
    TFont& FontBtn() { return fontBtn_; }
    void SetFontBtn(const TFont& f) { fontBtn_ = f; }
    const TPngImage& ImgBtn() const { return imgBtn_; }
    void SetImgBtn(const TPngImage& p) { imgBtn_ = p; }
    const TPngImage& ImgMsg() const { return imgMsg_; }
    void SetImgMsg(const TPngImage& p) { imgMsg_ = p; }
    int ButonStateCount = 4;
    const std::wstring& BtnCaptionYes() const { return captions_[0]; }
    void SetBtnCaptionYes(const std::wstring& s) { captions_[0] = s; }
    const std::wstring& BtnCaptionNo() const { return captions_[1]; }
    void SetBtnCaptionNo(const std::wstring& s) { captions_[1] = s; }
    const std::wstring& BtnCaptionOk() const { return captions_[2]; }
    void SetBtnCaptionOk(const std::wstring& s) { captions_[2] = s; }
    // The caption a button of the kind shows.
    const std::wstring& BtnCaption(TMsgDlgBtn b) const { return captions_[static_cast<size_t>(b)]; }

    // Shows the dialog modally and returns the modal result of the answer.
    int MessageDlg(const std::wstring& caption, const std::wstring& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                   classlib::TCustomForm* ownerForm = nullptr);
    // The dialog while one is showing, else null.
    TMessageForm* ShowingForm() const { return form_; }
    // The icon cell of a dialog type (null for mtCustom or when no strip was given).
    const TPngImage* IconOf(TMsgDlgType t) const;

protected:
    void Loaded() override;
    void PaintNonClient(classlib::TMessage& m) override;
    void EraseBackground(classlib::TMessage& m) override;

private:
    TMessageForm* BuildForm(const std::wstring& msg, TMsgDlgType type, TMsgDlgButtons buttons);

    TFont fontMsg_, fontBtn_;
    TPngImage imgBtn_, imgMsg_;
    std::array<TPngPtr, 4> icons_;
    // Every kind starts with its own caption; the first three can be replaced by stored forms and by
    // the language texts.
    std::array<std::wstring, MsgDlgBtnCount> captions_{L"Yes", L"No", L"OK", L"Cancel", L"Abort", L"Retry",
                                                       L"Ignore", L"All", L"No to All", L"Yes to All", L"Help", L"Close"};
    TMessageForm* form_ = nullptr;
};

}  // namespace vusk
