// Which controls a window is built from: counts of one control type below a control, and a check
// that no control of the other set (the Kelm controls) stands in a window built on the Vusk set.
#pragma once
#include <functional>

#include "Controls/Kelm/KelmAnimator.h"
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmMessageBox.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmProgress.h"
#include "Controls/Kelm/KelmScrollBar.h"
#include "Controls/Vusk/VuskGraphicControl.h"
#include "classlib/Forms.h"
#include "tests/Controls/Kelm/KelmTestKit.h"

namespace apptest {

// Every control below Root (its own components too), depth first.
inline void ForEachControl(classlib::TWinControl& root, const std::function<void(classlib::TControl&)>& fn) {
    for (int i = 0; i < root.ControlCount(); ++i) {
        classlib::TControl* c = root.Controls(i);
        fn(*c);
        if (auto* w = dynamic_cast<classlib::TWinControl*>(c)) ForEachControl(*w, fn);
    }
}

template <class T>
int CountOf(classlib::TWinControl& root) {
    int n = 0;
    ForEachControl(root, [&](classlib::TControl& c) { n += dynamic_cast<T*>(&c) != nullptr; });
    return n;
}

// The Kelm stand-ins a Vusk window must not hold: controls below Root and components of Owner.
inline int KelmControlsIn(classlib::TWinControl& root, classlib::TComponent& owner) {
    int n = 0;
    auto kelmish = [](classlib::TObject* o) {
        return dynamic_cast<kelm::TKelmForm*>(o) || dynamic_cast<kelm::TKelmButton*>(o) ||
               dynamic_cast<kelm::TKelmPanel*>(o) || dynamic_cast<kelm::TKelmLabel*>(o) ||
               dynamic_cast<kelm::TKelmScrollBar*>(o) || dynamic_cast<kelm::TKelmProgress*>(o) ||
               dynamic_cast<kelm::TKelmAnimator*>(o) || dynamic_cast<kelm::TKelmEdit*>(o) ||
               dynamic_cast<kelm::TKelmMessageBox*>(o);
    };
    ForEachControl(root, [&](classlib::TControl& c) { n += kelmish(&c); });
    for (int i = 0; i < owner.ComponentCount(); ++i) n += kelmish(owner.Components(i)) && !dynamic_cast<classlib::TControl*>(owner.Components(i));
    return n;
}

// What a window built on the Vusk controls shows, as its controls draw it: the client area rendered
// by the controls, put into the window's non-client picture when it has one (a skinned non-client
// frame). Text drawn by the system leaves no alpha there, so texts may be missing from it.
inline classlib::TBitmap32 DrawnWindow(classlib::TWinControl& form, const classlib::TBitmap32* frame = nullptr) {
    classlib::TBitmap32 client;
    vusk::RenderControl(&form, client);
    // Text drawn by the system leaves its pixels' alpha at 0: a saved picture shows them opaque,
    // as the screen does.
    for (int y = 0; y < client.Height(); ++y)
        for (int x = 0; x < client.Width(); ++x) client.SetPixel(x, y, client.Pixel(x, y) | 0xFF000000);
    if (!frame || frame->Empty() || !form.HandleAllocated()) return client;
    RECT wr{};
    GetWindowRect(form.Handle(), &wr);
    POINT origin{0, 0};
    ClientToScreen(form.Handle(), &origin);
    classlib::TBitmap32 out;
    out.Assign(*frame);
    out.Draw(origin.x - wr.left, origin.y - wr.top, client);
    return out;
}

// The window as the screen shows it; as its controls draw it when the screen copy is empty (a
// window still fading in).
inline classlib::TBitmap32 WindowShot(classlib::TWinControl& form, const classlib::TBitmap32* frame = nullptr) {
    RECT r{};
    GetWindowRect(form.Handle(), &r);
    classlib::TBitmap32 shot = kelmtest::GrabScreen(r);
    if (kelmtest::HasContent(shot, 0.05)) return shot;
    return DrawnWindow(form, frame);
}

}  // namespace apptest
