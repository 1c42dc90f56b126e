// The Cleaner section: registry cleaner, junk files and traces, advanced clean, system slimming and
// large files. It hands its pages the data module's two settings records.
#pragma once
#include "app/shell/SectionShell.h"

struct TCleanConfig;
struct TRegScanConfig;

class TFrmTabSysClean : public TSectionShell {
public:
    TFrmTabSysClean(classlib::TComponent* owner, IPageHost& host, int* rememberedIndex);
    TCleanConfig* CleanConfig = nullptr;
    TRegScanConfig* RegConfig = nullptr;

protected:
    TPageFrame* MakePage(int index) override;
};
