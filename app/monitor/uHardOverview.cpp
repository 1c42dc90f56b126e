#include "app/monitor/uHardOverview.h"

#include <mutex>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "app/AppArt.h"
#include "app/shell/PageKit.h"
#include "public/LanguageTexts.h"
#include "public/PublicFuns.h"

using classlib::TBitmap32;
using classlib::TColor32;
using namespace kelm;
using classlib::TObject;

namespace {

// The gathering thread has ended (wParam: the page).
constexpr UINT WM_HARDWARE_GATHERED = WM_APP + 0x141;

// The end of a gathering, posted to the page's window by a watcher thread.
struct TGatherWatch {
    HANDLE thread;
    HWND window;
};

DWORD WINAPI WatchProc(void* p) {
    auto* w = static_cast<TGatherWatch*>(p);
    if (w->thread) {
        WaitForSingleObject(w->thread, INFINITE);
        CloseHandle(w->thread);
    }
    PostMessageW(w->window, WM_HARDWARE_GATHERED, 0, 0);
    delete w;
    return 0;
}

std::mutex g_factoryLock;
TFrmHardOverview::THardwareFactory g_factory;

std::wstring SysMon(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"SysMon", key, def);
}
std::wstring Trans(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Translation", key, def);
}

}  // namespace

void TFrmHardOverview::SetHardwareFactory(THardwareFactory factory) {
    std::lock_guard<std::mutex> g(g_factoryLock);
    g_factory = std::move(factory);
}

TFrmHardOverview::TFrmHardOverview(classlib::TComponent* owner, IPageHost& host)
    : TPageFrame(owner, L"FrmHardOverview", &host) {
    PublicFuns::EnableDebugPrivilege();
    SetBounds(0, 0, 699, 485);
    Font().SetName(L"Tahoma");
    Font().SetSize(9);

    pantop = PageKit::NewTopBar(this, this, 40, 0x00FBF8F6, 699);
    img1 = new TKelmImage(this);
    img1->SetBounds(28, 3, 32, 32);
    img1->SetParent(pantop);
    img1->OnAfterDrawPaint = [this](TObject*, TBitmap32& dst, const RECT& r, RECT&) {
        if (iconCell_ < 0 || iconCell_ >= dmglst1->GetCount()) return;
        // Blended over the title bar: copied as they are, their clear pixels showed black round the part.
        TBitmap32 icon;
        dmglst1->Items.GetItem(iconCell_)->Png.AssignTo(icon);
        icon.DrawMode = classlib::TDrawMode::dmBlend;
        dst.Draw(RECT{r.left, r.top, r.left + 32, r.top + 32}, icon.BoundsRect(), icon);
    };
    lblCation = new TKelmLabel(this);
    lblCation->SetBounds(72, 9, 598, 24);
    lblCation->Font().SetName(L"Tahoma");
    lblCation->Font().SetHeight(-17);
    lblCation->Font().SetColor(0x282828);
    lblCation->SetWordBreak(true);
    lblCation->SetParent(pantop);
    lblCation->Show();

    tvov = new TKelmTreeView(this);
    ApplyDefaultSkin(*tvov, new TKelmScrollStyle(this), new TKelmScrollStyle(this));
    tvov->SetBounds(0, 40, 699, 445);
    tvov->SetAlign(classlib::TAlign::alClient);
    tvov->Transparent = true;
    tvov->ShowButton = true;
    tvov->MultiSelect = false;
    tvov->SetBorderColor(classlib::clNone);
    tvov->Font().SetName(L"Tahoma");
    tvov->Font().SetSize(9);
    tvov->Font().SetColor(0x282828);
    // A part the system reported nothing about says so in place of the empty tree.
    tvov->OnAfterDraw = [this](TBitmap32& dst, const RECT& r) {
        if (ready_ && tvov->GetCount() == 0) PageKit::DrawEmptyNote(dst, tvov->Font(), r, EmptyNote(), 0xFFFFFFFF);
    };
    tvov->SetParent(this);

    wht1 = new TKelmWindowHint(this);
    ApplyDefaultSkin(*wht1);

    dmglst1 = new TKelmImageList(this);
    dmglst1->Name = L"dmglst1";
    dmglst1->ImgWidth = dmglst1->ImgHeight = 32;
    for (int i = 0; i < 8; ++i) dmglst1->Items.Add()->Png.AssignFrom(AppArt::HardwareIcon(i));

    tmrload = new classlib::TTimer(this);
    tmrload->SetEnabled(false);
    tmrload->SetInterval(10);
    tmrload->OnTimer = [this](TObject*) {
        tmrload->SetEnabled(false);
        StartGathering();
    };
    tmr1 = new classlib::TTimer(this);
    tmr1->SetInterval(1000);
    tmr1->OnTimer = [this](TObject*) {
        if (Visible()) tvov->Redraw();
    };
    tmr1->SetEnabled(true);

    draws_.SetTemperatureUnit([this] { return Host().Settings().TmperatureTag; });
}

TFrmHardOverview::~TFrmHardOverview() {
    tmr1->SetEnabled(false);
    tmrload->SetEnabled(false);
    // A gathering still running ends before the page goes; its aggregate goes with the page.
    if (thread_) {
        Hardware::WaitPumpingSentMessages(thread_);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    tvov->OnAfterItemDraw = nullptr;
    if (hardware_) hardware_->StopUpdate();
}

void TFrmHardOverview::TranslateControls() {
    std::wstring face = PublicFuns::GetTranslationFont();
    if (face.empty()) face = L"Tahoma";
    const int size = PublicFuns::GetTranslationFontSize();
    Font().SetName(face);
    Font().SetSize(size > 0 ? size : 9);
    Font().SetCharset(static_cast<BYTE>(PublicFuns::GetTranslationCharset()));
    if (Root) Root->LockPresent();
    lblCation->Font().SetName(face);
    lblCation->Font().SetCharset(Font().Charset());
    tvov->Font().SetName(face);
    tvov->Font().SetCharset(Font().Charset());
    pantop->SetAlpha(Host().Settings().Alpha);
    if (Root) Root->UnlockPresent();
}

void TFrmHardOverview::ApplyLanguage() {
    TranslateControls();
    ShowCategory(category_);
}

void TFrmHardOverview::FormShow() {
    wasVisible_ = true;
    if (hardware_) hardware_->StartUpdate(1000, nullptr, 0);
    if (!loaded_) {
        loaded_ = true;
        tmrload->SetEnabled(true);
        TranslateControls();
    }
}

void TFrmHardOverview::FormHide() {
    if (hardware_) hardware_->StopUpdate();
}

void TFrmHardOverview::VisibleChanged() {
    TPageFrame::VisibleChanged();
    if (wasVisible_ && !Visible()) {
        wasVisible_ = false;
        FormHide();
    }
}

DWORD WINAPI TFrmHardOverview::GatherProc(void* self) {
    auto* page = static_cast<TFrmHardOverview*>(self);
    try {
        THardwareFactory factory;
        {
            std::lock_guard<std::mutex> g(g_factoryLock);
            factory = g_factory;
        }
        std::unique_ptr<Hardware::THardware> h = factory ? factory() : std::make_unique<Hardware::THardware>();
        if (h) h->Refresh(Hardware::kRefreshAll);
        page->gathered_ = std::move(h);
    } catch (...) {
        page->gathered_.reset();
    }
    return 0;
}

void TFrmHardOverview::StartGathering() {
    if (thread_) return;
    ++gatherings_;
    DWORD id = 0;
    thread_ = CreateThread(nullptr, 0, GatherProc, this, 0, &id);
    if (!thread_) {
        HardwareReady();
        return;
    }
    // A watcher posts the end of the gathering to the page's window, so the page takes the aggregate
    // on the main thread.
    HANDLE dup = nullptr;
    DuplicateHandle(GetCurrentProcess(), thread_, GetCurrentProcess(), &dup, SYNCHRONIZE, FALSE, 0);
    auto* w = new TGatherWatch{dup, Handle()};
    HANDLE watcher = CreateThread(nullptr, 0, WatchProc, w, 0, &id);
    if (watcher) CloseHandle(watcher);
    else {
        if (dup) CloseHandle(dup);
        delete w;
    }
    if (OnLoadingHint) OnLoadingHint(wht1);
}

void TFrmHardOverview::HardwareReady() {
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    hardware_ = std::move(gathered_);
    ready_ = true;
    wht1->CloseWindowHint();
    if (hardware_) hardware_->StartUpdate(1000, nullptr, 0);
    ShowCategory(category_);
}

void TFrmHardOverview::ShowCategory(int category) {
    if (!ready_) {
        category_ = category;
        return;
    }
    Hardware::THardware* h = hardware_.get();
    using namespace uHardwareTrees;
    using TFill = void (*)(TTreeDraws&, TKelmTreeView*, Hardware::THardware*, const std::wstring&);
    int cell = 0;
    std::wstring title;
    TFill fill = nullptr;
    switch (category) {
    case kOverview: cell = 2, title = SysMon(L"Overview", L"Hardware Overview"), fill = FillOverviewTree; break;
    case kProcessor:
        cell = 0, title = h && h->Cpu ? h->Cpu->Name : Trans(L"FrmTabSysMon.btnProcessor.caption", L"Processor");
        if (h && h->Cpu) fill = FillCpuTree;
        break;
    case kBoard:
        cell = 5, title = Trans(L"FrmTabSysMon.btnBoard.caption", L"Mainboard");
        if (h && h->Board)
            title = h->Board->Manufacturer + L" " + h->Board->Product + L" " + h->Board->Version, fill = FillBoardSensorTree;
        break;
    case kMemory:
        cell = 1, title = Trans(L"FrmTabSysMon.btnMemory.caption", L"Memory");
        if (h && h->SmBios) fill = FillMemoryTree;
        break;
    case kGraphics:
        cell = 3, title = Trans(L"FrmTabSysMon.btnGraphic.caption", L"Graphic Card");
        if (h && h->Graphics && h->Graphics->Count() > 0) fill = FillGraphicsTree;
        break;
    case kDisks:
        cell = 4, title = Trans(L"FrmTabSysMon.btnDisk.caption", L"Hard Drive");
        if (h && h->Disks) fill = FillDiskTree;
        break;
    case kNetwork:
        cell = 7, title = Trans(L"FrmTabSysMon.btnNetAdapter.caption", L"Network Adapter");
        if (h) fill = FillNetworkTree;
        break;
    case kSound:
        cell = 6, title = Trans(L"FrmTabSysMon.btnSoundCard.caption", L"Sound Card");
        if (h) fill = FillSoundTree;
        break;
    default: return;
    }
    iconCell_ = cell;
    img1->Redraw();
    lblCation->SetCaption(title);
    // Overview without an aggregate: the title over an empty tree. A part the system told nothing
    // about shows its title over an empty tree, which then says so.
    if (fill && (h || category == kOverview)) {
        fill(draws_, tvov, h, L"SysMon");
    } else {
        tvov->BeginUpdate();
        tvov->Clear();
        tvov->EndUpdate();
    }
    category_ = category;
    if (Root) Root->PresentAll();
}

std::wstring TFrmHardOverview::EmptyNote() const {
    if (category_ == kDisks)
        return SysMon(L"NoDisk", L"No hard drive could be read: the system answered none of the drive queries.");
    return SysMon(L"NoPartInfo", L"The system reported nothing about this part of the computer.");
}

void TFrmHardOverview::WndProc(classlib::TMessage& m) {
    if (m.Msg == WM_HARDWARE_GATHERED) {
        m.Result = 0;
        if (thread_) HardwareReady();
        return;
    }
    TPageFrame::WndProc(m);
}
