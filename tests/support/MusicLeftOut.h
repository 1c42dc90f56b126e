// A profile folder of the test's own whose Music folder leads elsewhere (a link only through the
// path seam: this Wine makes no junctions), so that a folder walk leaves it out. Header only.
#pragma once
#include <windows.h>
#include <knownfolders.h>

#include <memory>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "system/FolderWalkScaner.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

struct TMusicLeftOut {
    TempDir ProfileDir, Elsewhere;
    std::shared_ptr<TTestPlaces> Places = std::make_shared<TTestPlaces>();
    std::unique_ptr<ScopedPlaces> Scoped;
    ScopedFakePathAtUse Links;   // Links.fake->Clear() puts the folder back in the profile
    std::wstring Music;

    TMusicLeftOut() {
        Places->Profile = ProfileDir.Path();
        Scoped = std::make_unique<ScopedPlaces>(Places);
        Music = Places->KnownFolder(FOLDERID_Music);
        classlib::ForceDirectories(Music);
        Links.fake->Redirect(Music, Elsewhere.Path());
    }
    // The user folders a walk of the Music folder's drive leaves out (the Music folder alone, when
    // the setup took).
    std::vector<std::wstring> LeftOutByTheWalk() const {
        std::vector<std::wstring> refused;
        FolderWalkScaner::UserShellFolders(Music[0], &refused);
        return refused;
    }
};

}  // namespace testsupport
