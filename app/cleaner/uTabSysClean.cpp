/*
 * Supplies the section shell with a table of five tabs and creates the page behind a tab when
 * MakePage is called with its index. The table's order and the index tests in MakePage form one
 * mapping, so a tab that is added or moved must change in both.
 */
#include "app/cleaner/uTabSysClean.h"

#include "app/cleaner/uAdvancedClean.h"
#include "app/cleaner/uBigFile.h"
#include "app/cleaner/uCommonClean.h"
#include "app/cleaner/uFrmSysClean.h"
#include "app/cleaner/uRegistryClean.h"
#include "public/LanguageTexts.h"

namespace {
const std::array<TSubTab, 5> kTabs{{
    {L"TabbtnRegclean", L"Registry Cleaner", L"FrmRegClean", 8},
    {L"TabBtnCommonClean", L"Common Cleaner", L"FrmCommon", 9},
    {L"TabBtnAdvClean", L"Advanced Cleaner", L"Frmadvdc", 10},
    {L"TabBtnSysSimming", L"System Slimming", L"FrmSysClean", 7},
    {L"TabBtnBigFile", L"Big Files Manager", L"FrmBigFile", 1},
}};
}  // namespace

TFrmTabSysClean::TFrmTabSysClean(classlib::TComponent* owner, IPageHost& host, int* rememberedIndex)
    : TSectionShell(owner, L"FrmTabSysClean", kTabs, rememberedIndex, L"Tahoma", host) {
    LanguageToAllPages = true;
    // These are stored as functions, so each call reads the translation's font values at that
    // moment, not at construction.
    FontFace = [] { return pubfun::GetTranslationFont(); };
    FontSize = [] { return pubfun::GetTranslationFontSize(); };
    FontCharset = [] { return pubfun::GetTranslationCharset(); };
    // Without a data module both pointers keep their null defaults.
    if (Tdm1* dm = host.DataModule()) {
        CleanConfig = &dm->CleanConfig;
        RegConfig = &dm->RegConfig;
    }
}

TPageFrame* TFrmTabSysClean::MakePage(int index) {
    if (index == 0) return new TFrmRegClean(this, Host());
    if (index == 1) return new TFrmCommon(this, Host());
    if (index == 2) return new TFrmadvdc(this, Host());
    if (index == 3) return new TFrmSysClean(this, Host());
    if (index == 4) return new TFrmBigFile(this, Host());
    return TSectionShell::MakePage(index);
}
