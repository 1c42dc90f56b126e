/*
 * Builds the Tune-up section from five sub-pages: the table is handed to the section shell, and
 * MakePage creates the page for the index the shell asks for, with the section as its owner and
 * the shared host passed on.
 */
#include "app/tuneup/UTabsysTune.h"

#include "app/tuneup/uFrmOptimizer.h"
#include "app/tuneup/uStartupMgr.h"
#include "app/tuneup/UDefragger.h"
#include "app/tuneup/UDiskDefrag.h"
#include "app/tuneup/uContext.h"
#include "public/LanguageTexts.h"

namespace {
// A row's position is the index MakePage tests, so the two must change together.
const std::array<TSubTab, 5> kTabs{{
    {L"TabbtnSysOpt", L"System Tuneup", L"FrmOptimizer", 11},
    {L"TabBtnDDefrag", L"Disk Defrag", L"FrmDiskDefrag", 6},
    {L"TabBtnRDefrag", L"Registry Defrag", L"FrmRegDefragger", 12},
    {L"TabBtnBoot", L"Startup Manager", L"FrmStartupMgr", 5},
    {L"TabBtnContext", L"Context Menu", L"FrmContext", 2},
}};
}  // namespace

TFrmTabSysTune::TFrmTabSysTune(classlib::TComponent* owner, IPageHost& host, int* rememberedIndex)
    : TSectionShell(owner, L"FrmTabSysTune", kTabs, rememberedIndex, L"Arial", host) {
    LanguageToAllPages = false;
    // Functions instead of values, so the font settings are read at each call.
    FontFace = [] { return RegScanDefine::GetTranslationFont(); };
    FontSize = [] { return RegScanDefine::GetTranslationFontSize(); };
    FontCharset = [] { return RegScanDefine::GetTranslationCharset(); };
}

TPageFrame* TFrmTabSysTune::MakePage(int index) {
    if (index == 0) return new TFrmOptimizer(this, Host());
    if (index == 3) return new TFrmStartupMgr(this, Host());
    if (index == 1) return new TFrmDiskDefrag(this, Host());
    if (index == 2) return new TFrmRegDefragger(this, Host());
    if (index == 4) return new TFrmContext(this, Host());
    return TSectionShell::MakePage(index);
}
