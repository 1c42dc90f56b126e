// The layout check the page and dialog tests share, on a window made for each case: it finds a
// control laid over its sibling, one that leaves its parent, a label cut at its edge or below its
// last line, and passes a window whose boxes and texts are sound.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "KelmTestKit.h"
#include "tests/support/LayoutCheck.h"

using namespace kelm;
using namespace kelmtest;

namespace {

struct TParts {
    TKelmPanel* panel;
    TKelmLabel* label;
    TKelmButton* button;
};

TEST(LayoutCheck, FindsOverlapsEscapesAndCutTexts) {
    struct Case {
        const char* name;
        std::function<void(TParts&)> change;
        const char* expect;  // a piece of the one fault expected; empty: sound
    };
    const Case cases[] = {
        {"sound", [](TParts&) {}, ""},
        {"label moved into the button", [](TParts& p) { p.label->SetLeft(p.label->Left() + 100); }, "overlaps"},
        {"button past the panel's edge", [](TParts& p) { p.button->SetLeft(p.panel->Width() - 20); }, "leaves its parent"},
        {"label text longer than its box", [](TParts& p) { p.label->SetCaption(L"A status line far too long for the box it was given"); },
         "drawn shortened"},
        {"wrapped label lower than its lines", [](TParts& p) {
             p.label->SetWordBreak(true);
             p.label->SetCaption(L"A status line far too long for the box it was given, wrapped onto lines it has no room for");
         }, "last line is cut off"},
        {"wrapped label with room for its lines", [](TParts& p) {
             p.label->SetWordBreak(true);
             p.label->SetBounds(p.label->Left(), 4, p.label->Width(), 60);
             p.label->SetCaption(L"A status line wrapped onto a second line");
         }, ""},
        {"label within a backdrop it lies on", [](TParts& p) {
             auto* back = new TKelmLabel(p.panel->Owner());
             back->SetBounds(0, 0, 250, 60);
             back->SetCaption(L" ");
             back->SetParent(p.panel);
         }, ""},
    };
    for (const Case& c : cases) {
        TKelmTestHost host(420, 120);
        TParts p;
        p.panel = host.Add<TKelmPanel>(10, 10, 400, 80);
        p.label = new TKelmLabel(&host);
        p.label->SetBounds(10, 20, 180, 20);
        p.label->Font().SetName(L"Tahoma");
        p.label->Font().SetSize(9);
        p.label->SetCaption(L"Ready");
        p.label->SetParent(p.panel);
        p.button = new TKelmButton(&host);
        ApplyDefaultSkin(*p.button);
        p.button->AutoSize = false;
        p.button->SetBounds(260, 20, 110, 30);
        p.button->SetCaption(L"Slim");
        p.button->SetParent(p.panel);
        c.change(p);
        host.FinishLoading();
        host.Show();
        Pump(50);
        const std::vector<std::string> faults = testsupport::LayoutFaults(*host.frame);
        std::string all;
        for (const std::string& f : faults) all += f + "\n";
        if (!*c.expect) {
            EXPECT_EQ(all, "") << c.name;
        } else {
            EXPECT_EQ(faults.size(), 1u) << c.name << ":\n" << all;
            EXPECT_NE(all.find(c.expect), std::string::npos) << c.name << ":\n" << all;
        }
    }
}

}  // namespace
