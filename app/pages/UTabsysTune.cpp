/*
 * Describes the five tabs of the tune-up section and creates the pages of two of them, leaving the
 * other indexes to TSectionShell. The numbers tested in MakePage are positions in kTabs, so
 * reordering the table means changing them too.
 */
#include "app/pages/UTabsysTune.h"

#include "app/pages/uFrmOptimizer.h"
#include "app/pages/uStartupMgr.h"
#include "public/LanguageTexts.h"

namespace {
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
    // Given as functions, so each call asks for the translation's font again instead of keeping
    // the one from construction.
    FontFace = [] { return RegScanDefine::GetTranslationFont(); };
    FontSize = [] { return RegScanDefine::GetTranslationFontSize(); };
    FontCharset = [] { return RegScanDefine::GetTranslationCharset(); };
}

TPageFrame* TFrmTabSysTune::MakePage(int index) {
    if (index == 0) return new TFrmOptimizer(this, Host());
    if (index == 3) return new TFrmStartupMgr(this, Host());
    return TSectionShell::MakePage(index);
}
