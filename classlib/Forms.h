// Top-level forms (chosen window class name, owner window, modal loop with a modal result) and the
// application object (message loop with a replaceable message hook, activation handlers, hint window).
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include "classlib/Controls.h"

namespace classlib {

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };
enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TPosition { poDesigned, poScreenCenter, poOwnerFormCenter };

class TCustomForm : public TWinControl {
public:
    // className: the window class to register and use; empty gives "TForm".
    explicit TCustomForm(TComponent* owner, const std::wstring& className = L"");
    ~TCustomForm() override;

    const std::wstring& ClassNameForWindow() const { return className_; }
    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& c);
    TBorderStyle BorderStyle = TBorderStyle::bsSizeable;
    TPosition Position = TPosition::poDesigned;
    bool StayOnTop = false;
    // Window that owns this one (stays below it, minimises with it); null for none.
    HWND OwnerWindow = nullptr;

    void Show();
    void Hide();
    void Close();
    // Runs a modal loop until ModalResult is set; other windows of the thread are disabled meanwhile.
    int ShowModal();
    int ModalResult() const { return modalResult_; }
    // Ends a modal loop with R; the loop wakes at once, also when this runs inside a message sent
    // from another thread (which the loop's wait handles without returning).
    void SetModalResult(int r);
    bool IsModal() const { return modal_; }
    int ClientWidth() const { return ClientSize().cx; }
    int ClientHeight() const { return ClientSize().cy; }
    SIZE ClientSize() const override;
    bool IsIconic() { return HandleAllocated() && ::IsIconic(Handle()); }

    // The keyboard of a dialog (with KeyNavigation on): Tab and Shift+Tab move the focus through the
    // controls that take it (in the order the dialog holds them), Enter presses the focused button,
    // else DefaultButton; Space presses the focused button; Esc presses CancelButton, else closes
    // the dialog as cancelled. Without such a button the form's own OnKeyDown sees Enter or Esc (a
    // dialog's own rule); an Esc that leaves the dialog open then closes it as cancelled. A control
    // that wants such a key itself (its dialog code) keeps it.
    bool KeyNavigation = false;
    TControl* DefaultButton = nullptr;
    TControl* CancelButton = nullptr;
    // The control of this form that has the keyboard focus (a windowless one holds it while the
    // form's own window has the system's focus); null for none.
    TControl* KeyFocus();
    // Gives the control the keyboard focus (null: the form's own window, no control marked).
    void FocusControl(TControl* control);
    // Moves the focus to the next (or previous) control that takes it; false when none does.
    bool SelectNext(bool forward);
    // A key of a dialog, before the control with the focus sees it; true when it was taken.
    bool DialogKey(WORD key, TShiftState shift);

    TNotifyEvent OnShow, OnHide, OnDestroy, OnActivate, OnDeactivate;
    std::function<void(TObject*, TCloseAction&)> OnClose;
    std::function<void(TObject*, bool&)> OnCloseQuery;

    void WndProc(TMessage& m) override;

protected:
    std::wstring WindowClassName() const override { return className_; }
    DWORD WindowStyle() const override;
    DWORD WindowExStyle() const override;
    HWND ParentWindow() const override;
    void CreateWnd() override;
    void UpdateWindowBounds() override;
    void VisibleChanged() override;

private:
    std::wstring className_;
    std::wstring caption_;
    int modalResult_ = mrNone;
    bool modal_ = false;
    bool modalClosed_ = false;  // the modal form's close query and close event already ran
    TControl* keyFocus_ = nullptr;  // a windowless control with the focus (see KeyFocus)
    void TabStops(TWinControl* in, std::vector<TControl*>& out) const;
    bool Holds(const TControl* c) const;
};

class TForm : public TCustomForm {
public:
    explicit TForm(TComponent* owner, const std::wstring& className = L"") : TCustomForm(owner, className) {}
};

// A small popup that shows a hint text near the mouse.
class THintWindow {
public:
    ~THintWindow();
    void ActivateHint(POINT screenPos, const std::wstring& text);
    void ReleaseHandle();
    bool Showing() const { return wnd_ && IsWindowVisible(wnd_); }
    const std::wstring& Text() const { return text_; }
    HWND Handle() const { return wnd_; }
private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND wnd_ = nullptr;
    std::wstring text_;
};

class TApplication {
public:
    // Hook run for every message the loop takes; set handled to keep it from being dispatched.
    using TMessageHook = std::function<void(MSG& msg, bool& handled)>;
    TMessageHook OnMessage;
    TNotifyEvent OnActivate, OnDeactivate;
    std::wstring Title;
    bool MainFormOnTaskBar = false;
    bool ShowHint = true;
    TCustomForm* MainForm = nullptr;

    void Run();
    // Takes and handles one message, waiting for it; false once the loop is terminated.
    bool HandleMessage();
    // Handles every waiting message without waiting.
    void ProcessMessages();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Lets a second message loop run after the first one ended (the quit message is taken out of
    // the queue as well); for programs and tests that show windows again after a Terminate.
    void ClearTerminated();
    // Called by forms when the program gains or loses activation.
    void Activate(bool active);

    void ActivateHint(POINT screenPos, const std::wstring& text);
    void CancelHint();
    THintWindow& HintWindow() { return hint_; }

private:
    bool ProcessMessage(MSG& msg);
    bool terminated_ = false;
    bool active_ = false;
    THintWindow hint_;
};

TApplication& Application();

}  // namespace classlib
