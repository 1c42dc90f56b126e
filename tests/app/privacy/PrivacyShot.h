// Pictures of the privacy pages: the buffer the page window's frame presented, and the screen.
#pragma once
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"

inline void Shot(apptest::TTestPageWindow& w, const std::wstring& name) {
    kelmtest::Pump(150);
    kelm::TKelmForm* frame = w.Window().frame;
    // Every page of the window paints itself whole once before the picture.
    for (int i = 0; i < frame->ControlCount(); ++i)
        if (auto* page = dynamic_cast<kelm::TKelmFrameControl*>(frame->Controls(i))) page->Redraw();
    kelmtest::Pump(50);
    frame->RedrawChildren();
    frame->PresentAll();
    kelmtest::Pump(50);
    if (frame->BackBuffer) kelmtest::SaveResult(*frame->BackBuffer, name);
    w.Screenshot(L"screen_" + name);
}
