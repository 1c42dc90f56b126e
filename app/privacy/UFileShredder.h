// The file shredder of the Privacy section: files and folders collected by dialog, by a drop on the
// main window, by "-shred <path>" (first start or a later start's hand-over) are overwritten, renamed
// and deleted by the erase engine on its worker; the list shows each entry's result. Protected system
// folders and network paths are refused.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmProgress.h"
#include "app/shell/PageFrame.h"
#include "engines/EraseFile.h"

class TFrmFileShredder : public TPageFrame {
public:
    TFrmFileShredder(classlib::TComponent* owner, IPageHost& host);
    ~TFrmFileShredder() override;

    kelm::TKelmPanel *pnltop, *pnlbottom;
    kelm::TKelmImage* imglog;
    kelm::TKelmColorLabel *lblinfo, *lblfiletime;
    kelm::TKelmLabel* lblFileLine2;
    kelm::TKelmProgress* g1;
    kelm::TKelmButton *btnaddfile, *btnaddfolder, *btndelitem, *btnErase;
    kelm::TKelmListView* lvfile;

    // Adds files and folders in order; a protected folder ends the call with the SysPath message,
    // a network path is skipped with the NetPath message, a path already listed (same case) is skipped.
    // While a shred runs the paths are kept aside and added when it ended.
    // Unticked entries (files handed over from where a lower-integrity process could have sent them)
    // show tick boxes and are left out of a shred until the user ticks them.
    void AddFiles(const std::vector<std::wstring>& files, bool ticked = true);
    // Takes what the main window holds for the shredder: the "-shred" path and dropped files.
    void TakeHostFiles();
    // "Add Folders" with the folder the user chose.
    void AddFolder(const std::wstring& folder);
    // "Add Files": the open dialog starts in the user's documents (DialogSeam::DocumentsFolder).
    void AddFilesClick();
    void AddFolderClick();
    void RemoveSelected();
    // "Shred": asks first, with the number of ticked entries; nothing changes unless the answer is Yes.
    void StartShred();
    void StopShred();
    void UpdateButtons();

    EraseFile::TEraseFile* Engine() const { return engine_.get(); }
    EraseFile::TFileList* List() const { return list_.get(); }
    bool Running() const { return engine_ && engine_->Busy; }
    bool CancelledByUser() const { return cancelled_; }
    // Waits until a running shred ended, handling the engine's messages meanwhile (tests, closing).
    void WaitForEnd(DWORD timeoutMs = 30000);
    std::wstring ResultText() const { return lblinfo->GetText(); }
    // The status text and colour of an erase state.
    static std::wstring StateText(int state);
    static classlib::TColor StateColor(int state);
    // What the empty list says.
    static std::wstring EmptyNote();

    void ApplyLanguage() override;
    void FormShow() override;
    void WndProc(classlib::TMessage& m) override;

private:
    void CreateEngine();
    void BuildColumns();
    void TranslateColumns();
    void ShowIntro();
    void ShowRunning();
    void ShowCurrentFile();
    void ShowFinished();
    void AddEntry(const std::wstring& path, bool folder, bool ticked = true);

    std::unique_ptr<EraseFile::TEraseFile> engine_;
    std::unique_ptr<EraseFile::TFileList> list_;
    bool cancelled_ = false, shownOnce_ = false;
    std::vector<std::pair<std::wstring, bool>> waiting_;   // handed over during a run (with the tick)
public:
    std::vector<std::wstring> Waiting() const {
        std::vector<std::wstring> out;
        for (const auto& w : waiting_) out.push_back(w.first);
        return out;
    }
};
