// Entry point of the notice program: one running instance, then the hidden notice form, which shows
// itself only when it has something to say. The program ends when the notice is done.
#include <windows.h>

#include "classlib/Forms.h"
#include "classlib/SysUtils.h"
#include "notice/RunOnce.h"
#include "notice/UBrisaMain.h"
#include "public/ComSetup.h"
#include "public/DataFolder.h"
#include "public/PublicFuns.h"
#include "public/ProductNames.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    auto com = ComSetup::StartProgramCom();
    // Held until the process ends; a data folder that is a link or leads elsewhere is not written.
    const std::wstring programFolder = classlib::GetModuleFolder();
    static DataFolder::THeldDataFolder held(
        UBrisaMain::ResolveNoticeDataFolder(programFolder, PublicFuns::AppDataFolder()), programFolder);
    if (!held.Valid()) return 1;
    auto& app = classlib::Application();
    app.MainFormOnTaskBar = false;
    app.Title = ProductNames::Names().NoticeAppTitle;
    RunOnce::TInstanceBlock block;
    auto* form = new UBrisaMain::TFrmCleanupHint(UBrisaMain::DefaultEnvironment());
    if (block.CheckPrevInstance(form->Handle())) {
        delete form;
        ExitProcess(0);
    }
    app.MainForm = form;
    if (form->Start()) app.Run();
    delete form;
    ExitProcess(0);
}
