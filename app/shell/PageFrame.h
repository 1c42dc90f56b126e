// What the main window and the section shells know of a page: a borderless frame page of the Kelm
// toolkit with its form name (the key prefix of its texts), the host it was made on and the three
// calls its owner makes.
#pragma once
#include <cassert>
#include <string>

#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmLabel.h"
#include "app/shell/PageHost.h"
#include "public/GlobalFuncs.h"

class TPageFrame : public kelm::TKelmFrameControl {
public:
    TPageFrame(classlib::TComponent* owner, const std::wstring& formName, IPageHost* host = nullptr);
    const std::wstring& FormName() const { return formName_; }
    // The window that holds the page (every page made by a section or the main window has one).
    IPageHost& Host() const {
        KQ_ASSERT(host_, "a page was asked for its host but was made without one");
        assert(host_);
        return *host_;
    }
    bool HasHost() const { return host_ != nullptr; }
    virtual void ApplyLanguage() {}
    // Shown by its owner (the show event of the page).
    virtual void FormShow() {}
    virtual void SaveSettings() {}
    // Asked before the main window closes: false keeps the window open (a page whose job must stop
    // first starts the stop and closes the main window itself once the job has ended).
    virtual bool CloseQuery() { return true; }
    // The list or tree of this page that takes the mouse wheel when the pointer is over it; a page
    // that shows sub-pages asks the one shown. None by default (a page that scrolls by itself).
    virtual classlib::TWinControl* WheelTarget() { return nullptr; }
    // Makes the page a child of Host filling its client area, ends its loading and shows it.
    void PlaceIn(classlib::TWinControl* host);

private:
    std::wstring formName_;
    IPageHost* host_;
};

// The wheel target of Page when it is shown and the screen point lies over it, else null.
classlib::TWinControl* WheelTargetAt(TPageFrame* page, POINT screen);
// Gives the focus to the wheel target under the screen point (when it has not got it) and hands it
// the wheel message; false when the page has no target there and the message goes its usual way.
bool RouteMouseWheel(TPageFrame* page, const MSG& m);

// Creates Page on first use (owner, parent and alignment as every page) and shows it.
template <class T, class... A>
T* EnsurePage(T*& page, classlib::TComponent* owner, classlib::TWinControl* host, A&&... args) {
    if (!page) {
        page = new T(owner, std::forward<A>(args)...);
        page->PlaceIn(host);
    }
    return page;
}

// Stands where a page of a later version of the program will be: its title and a line saying so.
class TPlaceholderPage : public TPageFrame {
public:
    TPlaceholderPage(classlib::TComponent* owner, const std::wstring& formName, const std::wstring& title);
    kelm::TKelmLabel* LblTitle;
    kelm::TKelmLabel* LblNote;
};
