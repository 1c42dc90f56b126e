// A shown, skinned window of the main window's page-area size holding one page made on a test host,
// for page tests without the main window. Screenshot() keeps a picture of the window in the results.
#pragma once
#include <memory>
#include <string>

#include "app/shell/PageFrame.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageHost.h"

namespace apptest {

class TTestPageWindow {
public:
    // The page area of the main window is about 860 x 500.
    explicit TTestPageWindow(int w = 860, int h = 500, const std::wstring& programFolder = {},
                             const std::string& config = {}, const std::wstring& dataFolder = {})
        : Host(programFolder, config, dataFolder), window_(std::make_unique<kelmtest::TKelmTestHost>(w, h)) {
        // The frame fills the window: the page is made on it at the window's size.
        window_->frame->SetBounds(0, 0, w, h);
        window_->frame->SetAlign(classlib::TAlign::alClient);
        // White, as the main window's page area under its pages.
        window_->frame->SetColor(0x00FFFFFF);
        Host.Owner = window_->Handle();
        Host.DialogParent = window_.get();
        // The frame builds its buffer and presents only once the window finished loading.
        window_->FinishLoading();
        window_->Show();
        kelmtest::Pump(50);
    }
    ~TTestPageWindow() {
        // The window owns the page; it goes first, while the host it uses still stands.
        window_.reset();
    }

    // Makes a page of class T on the window's frame (as a section makes it) and shows it.
    template <class T, class... A>
    T* Make(A&&... args) {
        T* page = new T(window_.get(), Host, std::forward<A>(args)...);
        page->PlaceIn(window_->frame);
        page->FormShow();
        // The whole page is presented once, as the main window does after showing a section.
        page->Redraw();
        window_->frame->PresentAll();
        kelmtest::Pump(80);
        return page;
    }

    // Saves a picture of the window as shown on the screen; returns the file's path (empty on failure).
    // Where the screen gives nothing back for the layered window (a blank grab), the picture is the
    // frame's back buffer, which is what the window hands to the screen.
    std::wstring Screenshot(const std::wstring& name) {
        // The whole window drawn afresh: a window that is not on a real screen gets no paint message.
        window_->frame->Redraw();
        kelmtest::Pump(100);
        RECT r{};
        GetWindowRect(window_->Handle(), &r);
        classlib::TBitmap32 grab = kelmtest::GrabScreen(r);
        if (!kelmtest::HasContent(grab, 0.05) && window_->frame->BackBuffer) return kelmtest::SaveResult(*window_->frame->BackBuffer, name);
        return kelmtest::SaveResult(grab, name);
    }

    // Makes the window W x H as the system does when the user drags its edge, and lets the window
    // and its page lay themselves out again.
    void Resize(int w, int h) {
        SetWindowPos(window_->Handle(), nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        kelmtest::Pump(80);
        // The pages paint themselves whole at the new size, as the main window has them do after a
        // change of its size, and the window shows them.
        kelm::TKelmForm* frame = window_->frame;
        for (int i = 0; i < frame->ControlCount(); ++i)
            if (auto* page = dynamic_cast<kelm::TKelmFrameControl*>(frame->Controls(i))) page->Redraw();
        frame->RedrawChildren();
        frame->PresentAll();
        kelmtest::Pump(50);
    }

    kelmtest::TKelmTestHost& Window() { return *window_; }
    TTestPageHost Host;

private:
    std::unique_ptr<kelmtest::TKelmTestHost> window_;
};

}  // namespace apptest
