// The Privacy section: privacy eraser, disk eraser, file shredder and password generator. Files
// dropped on the main window are taken only while the file shredder is the chosen tool.
#pragma once
#include "app/shell/SectionShell.h"

class TFrmPrivacyErase;
class TFrmDiskErase;
class TFrmFileShredder;
class TFrmPwGenerator;

class TFrmTabPrivcay : public TSectionShell {
public:
    TFrmTabPrivcay(classlib::TComponent* owner, IPageHost& host, int* rememberedIndex);

    TFrmPrivacyErase* PrivacyErase() const;
    TFrmDiskErase* DiskErase() const;
    TFrmFileShredder* FileShredder() const;
    TFrmPwGenerator* PwGenerator() const;
    // Whether the main window takes dropped files now (only while the shredder is chosen).
    bool AcceptsDrops() const { return acceptsDrops_; }
    // The main window has files for the shredder (a drop, or a "-shred" path from a later start):
    // the shredder takes them when it exists and is shown.
    void FilesArrived();

protected:
    TPageFrame* MakePage(int index) override;
    void PageChosen(int index) override;

private:
    void AcceptDrops(bool on);
    bool acceptsDrops_ = false;
};
