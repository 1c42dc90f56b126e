// The Tune-up section: tune-up, disk defragmenter, registry defragmenter, startup manager and
// context-menu manager.
#pragma once
#include "app/shell/SectionShell.h"

class TFrmTabSysTune : public TSectionShell {
public:
    TFrmTabSysTune(classlib::TComponent* owner, IPageHost& host, int* rememberedIndex);

protected:
    TPageFrame* MakePage(int index) override;
};
