// The about box: product title, version, support and home-page addresses, the translators and two
// legal lines, modal over the main window.
#pragma once
#include <functional>
#include <string>

#include "Controls/Vusk/VuskForm.h"
#include "Controls/Vusk/VuskImage.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskPanel.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

class Tfrmabout : public classlib::TForm {
public:
    Tfrmabout(classlib::TComponent* owner, IPageHost& host);
    IPageHost& Host() const { return host_; }
    vusk::TVuskForm* VuskForm1;
    vusk::TVuskPanel* pnlwork;   // the white work area below the caption
    vusk::TVuskLabel *LblCaption, *lblver, *LblVerinfo, *lblemail, *lblemailinfo, *lblhome, *lblhomeinfo, *lblthanks,
        *Memo1, *lblwarning, *VuskLabel1;
    vusk::TVuskImage* imgCorvane;
    std::wstring SupportUrl, HomeUrl;
    void FormShow();
    // Opens the address of a clicked link with the about box as owner: the shell's "open" verb
    // unless a test records it instead.
    static std::function<bool(HWND owner, const std::wstring& address)>& OpenAddress();
    // The thanks: what ships with the program from others, with its licence.
    static std::wstring ThanksText();

private:
    vusk::TVuskLabel* Label(const wchar_t* name, int l, int t, int w, int h, const std::wstring& caption);
    // The width of the label's caption in its font.
    static int TextWidthOf(const vusk::TVuskLabel& label);
    IPageHost& host_;
};
