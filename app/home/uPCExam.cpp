#include "app/home/uPCExam.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/AppArt.h"
#include "app/DataMsg.h"
#include "app/shell/PageKit.h"
#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "classlib/SafeFormat.h"
#include "classlib/SysUtils.h"
#include "engines/OptUtility.h"
#include "engines/RegCleanFacade.h"
#include "engines/RegScanTypes.h"
#include "engines/TrashHelper.h"
#include "public/LanguageTexts.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"
#include "public/ChangeDoor.h"
#include "system/uChangeRecords.h"

using namespace kelm;
using namespace uExamBase;
using classlib::TColor;
using classlib::TObject;

namespace uPCExam {

bool SameIgnoreItem(const TIgnoreItem& a, const TIgnoreItem& b) {
    if (a.Kind != b.Kind) return false;
    return a.Kind == kAreaRegistry ? a.Id == b.Id : a.Name == b.Name;
}

namespace {

// The names of a profile-string list (a run of zero-ended strings ending with an empty one).
std::vector<std::wstring> ProfileNames(const std::wstring& file, const wchar_t* section) {
    std::vector<wchar_t> buf(4096);
    for (;;) {
        const DWORD n = GetPrivateProfileStringW(section, nullptr, L"", buf.data(), static_cast<DWORD>(buf.size()),
                                                 file.c_str());
        if (n + 2 < buf.size() || buf.size() > (1u << 22)) {
            std::vector<std::wstring> names;
            for (const wchar_t* p = buf.data(); *p && p < buf.data() + n; p += wcslen(p) + 1) names.emplace_back(p);
            return names;
        }
        buf.resize(buf.size() * 4);
    }
}

bool DecimalNumber(const std::wstring& s, int& value) {
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (wchar_t c : s) {
        if (c < L'0' || c > L'9') return false;
        v = v * 10 + (c - L'0');
    }
    value = v;
    return true;
}

}  // namespace

bool ReadExcludeFile(const std::wstring& fileName, std::vector<TIgnoreItem>& list) {
    list.clear();
    if (GetFileAttributesW(fileName.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    for (int kind = 0; kind < 6; ++kind) {
        for (const std::wstring& key : ProfileNames(fileName, kExcludeSections[kind])) {
            TIgnoreItem e;
            e.Kind = kind;
            if (kind == kAreaRegistry) {
                int id = 0;
                e.Id = DecimalNumber(classlib::Trim(key), id) ? id : static_cast<int32_t>(_None);
            } else {
                e.Name = key;
            }
            list.push_back(std::move(e));
        }
    }
    return true;
}

void WriteExcludeFile(const std::wstring& fileName, const std::vector<TIgnoreItem>& list) {
    // The file lies in the data folder, which every process of the user can write: it is replaced by
    // a whole new one written beside it, never written in place (where a link or a second name of
    // another file may stand).
    classlib::TMemIniFile ini;
    ini.Rename(fileName, false);
    bool any = false;
    for (const TIgnoreItem& e : list) {
        if (e.Kind < 0 || e.Kind > 5) continue;
        const std::wstring key = e.Kind == kAreaRegistry ? std::to_wstring(e.Id) : e.Name;
        // A name the profile format cannot hold as a key is skipped, like any entry that fails.
        if (key.empty() || key.find_first_of(L"=[]\r\n;") != std::wstring::npos || key != classlib::Trim(key)) continue;
        ini.WriteString(kExcludeSections[e.Kind], key, L"");
        any = true;
    }
    if (any) ini.UpdateFile();
    else ChangeDoor::DeleteAsWritten(fileName);
}

std::vector<TIgnoreItem> ReadChosenList() {
    return uExamBase::ChoiceItems(uChangeRecords::GuardedList(uExamBase::kChosenListName));
}

bool WriteChosenList(const std::vector<TIgnoreItem>& list) {
    return uChangeRecords::SetGuardedList(uExamBase::kChosenListName, uExamBase::ChoiceTexts(list));
}

std::vector<TIgnoreItem> DefaultIgnoreList(const TExamHelper& engine) {
    std::vector<TIgnoreItem> list;
    auto add = [&](int kind, int id, const std::wstring& name) {
        TIgnoreItem e{kind, id, name};
        // What the administrators chose to check stays checked.
        if (uExamBase::ListNames(engine.ChosenList, kind, id, name)) return;
        for (const auto& x : list)
            if (SameIgnoreItem(x, e)) return;
        list.push_back(std::move(e));
    };
    for (int i = 0; i < engine.GetAreaCount(); ++i) {
        const TExamBase* area = engine.GetArea(i);
        switch (area->AreaId) {
        case kAreaJunk:
        case kAreaTraces:
            if (area->Trash)
                for (int k = 0; k < area->Trash->GetCount(); ++k)
                    if (!area->Trash->GetItem(k)->Recommended) add(area->AreaId, 0, area->Trash->GetItem(k)->TranName);
            break;
        case kAreaRegistry:
            for (const auto& c : area->RegCategories)
                if (!c.DefaultOn) add(kAreaRegistry, static_cast<int>(c.ScanType), L"");
            break;
        case kAreaTuneup:
            if (area->Tuneup)
                for (const auto& item : area->Tuneup->Items)
                    if (!item->Selected) add(kAreaTuneup, 0, item->Name);
            break;
        case kAreaSecurity:
            if (area->Security)
                for (const auto& check : area->Security->Checks)
                    if (!check->Selected) add(kAreaSecurity, 0, check->Name);
            break;
        default:
            break;
        }
    }
    return list;
}

}  // namespace uPCExam

namespace {

const TColor kDark = 0x282828;          // RGB(40,40,40)
const TColor kHintGrey = 0x414141;      // RGB(65,65,65)
const TColor kGreen = 0x1E6D31;         // RGB(49,109,30)
const TColor kOrange = 0x0071E4;        // RGB(228,113,0)
const TColor kRed = 0x0615B1;           // RGB(177,21,6)
const TColor kGrey = 0x707070;          // RGB(112,112,112)
const TColor kLink = 0xA2651A;          // RGB(26,101,162)
const TColor kLinkHover = 0xE7A20D;     // RGB(13,162,231)
const classlib::TColor32 kLineColour = 0xFFD9D9D9;

std::wstring TrMsg(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"Message", key, def);
}
std::wstring TrExam(const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(L"PCExam", key, def);
}

// Fills the %d and %s placeholders of Text in order; false when they do not match the arguments.
bool Fill(const std::wstring& text, const std::vector<std::wstring>& args, std::wstring& out) {
    out.clear();
    size_t used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const wchar_t c = text[i + 1];
        if (c == L'%') out += L'%';
        else if ((c == L'd' || c == L's') && used < args.size()) out += args[used++];
        else return false;
        ++i;
    }
    return used == args.size();
}

// A translated text with its arguments; the English default when the translation does not fit,
// empty when neither does.
std::wstring Formatted(const std::wstring& section, const std::wstring& key, const std::wstring& def,
                       const std::vector<std::wstring>& args) {
    std::wstring out;
    if (Fill(PublicFuns::GetTranslation(section, key, def), args, out)) return out;
    if (Fill(def, args, out)) return out;
    return L"";
}

classlib::TColor32 Opaque(TColor c) {
    return 0xFF000000u | (static_cast<unsigned>(c) & 0xFF) << 16 | (static_cast<unsigned>(c) & 0xFF00) |
           (static_cast<unsigned>(c) >> 16 & 0xFF);
}

// A filled disc with a soft edge.
void Disc(TBitmap32& dst, int cx, int cy, int r, TColor colour) {
    const classlib::TColor32 c = Opaque(colour);
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) {
            const double d = std::hypot(x - cx + 0.5 - 0.5, y - cy + 0.5 - 0.5);
            if (d <= r - 0.5) dst.SetPixelS(x, y, c);
        }
}

// The small state pictures: 0 clean (green), 1 attention (orange), 2 danger (red).
void StateIcon(TBitmap32& dst, int x, int y, int size, int kind) {
    const TColor colour = kind == 0 ? kGreen : kind == 1 ? kOrange : kRed;
    Disc(dst, x + size / 2, y + size / 2, size / 2, colour);
    const classlib::TColor32 white = 0xFFFFFFFF;
    if (kind == 0) {
        for (int i = 0; i < size / 4; ++i) dst.SetPixelS(x + size / 4 + i, y + size / 2 + i - 1, white);
        for (int i = 0; i < size / 2; ++i) dst.SetPixelS(x + size / 2 + i - 1, y + size / 2 + size / 4 - i - 2, white);
    } else {
        dst.FillRectS(RECT{x + size / 2 - 1, y + 3, x + size / 2 + 1, y + size - 6}, white);
        dst.FillRectS(RECT{x + size / 2 - 1, y + size - 5, x + size / 2 + 1, y + size - 3}, white);
    }
}

// The area pictures: the rendered picture of the area, or without the icon set a coloured disc
// with the area's first letter.
void AreaIcon(TBitmap32& dst, int x, int y, int areaId) {
    TBitmap32 picture = AppArt::AreaIcon(areaId);
    if (!picture.Empty()) {
        picture.DrawMode = classlib::TDrawMode::dmBlend;
        dst.Draw(x, y, picture);
        return;
    }
    static const TColor kColours[6] = {0x3A9E2B, 0x2C7FD8, 0x1E6FB9, 0xA2651A, 0x7A4BB0, 0x0071E4};
    static const wchar_t* kLetters[6] = {L"J", L"T", L"R", L"O", L"S", L"P"};
    const int id = std::clamp(areaId, 0, 5);
    Disc(dst, x + 16, y + 16, 16, kColours[id]);
    classlib::TFont f;
    f.SetName(L"Tahoma");
    f.SetSize(14);
    f.SetStyle(classlib::fsBold);
    f.SetColor(0xFFFFFF);
    DrawTextOnBmp32(dst, &f, RECT{x, y, x + 32, y + 32}, kLetters[id], tfCenter | tfVCenter | tfSingleLine);
}

// The 7 x 4 arrow of an area: pointing down while the area is closed (a click opens it downwards),
// up while it is open.
void Arrow(TBitmap32& dst, int x, int y, bool expanded) {
    const classlib::TColor32 c = 0xFF808080;
    for (int i = 0; i < 4; ++i) {
        if (!expanded) dst.FillRectS(RECT{x + i, y + i, x + 7 - i, y + i + 1}, c);
        else dst.FillRectS(RECT{x + i, y + 3 - i, x + 7 - i, y + 4 - i}, c);
    }
}

bool AreaFound(int areaId) { return areaId != kAreaSecurity && areaId != kAreaPrivacy; }
}  // namespace

void uPCExam::DrawAreaIcon(TBitmap32& dst, int x, int y, int areaId) { AreaIcon(dst, x, y, areaId); }

namespace {

// Browser groups of the fix question.
struct TBrowser {
    const wchar_t* Name;
    const wchar_t* Process;
};
const TBrowser kBrowsers[6] = {{L"Internet Explorer", L"iexplore.exe"}, {L"Google Chrome", L"Chrome.exe"},
                               {L"FireFox", L"FireFox.exe"},           {L"Safari", L"Safari.exe"},
                               {L"Opera", L"Opera.exe"},               {L"MSEdge", L"MicrosoftEdge.exe"}};

bool BrowserRunning(int group) {
    if (group == 0) return FindWindowW(L"IEFrame", nullptr) != nullptr;
    return PublicFuns::IsProcessRunning(kBrowsers[group].Process);
}

}  // namespace

// What a tree node stands for.
struct TFrmExam::TNodeData {
    TExamBase* Area = nullptr;       // the area (area nodes and their children)
    bool IsArea = false;
    TBaseItem* Category = nullptr;   // junk, traces, privacy
    OptUtility::TOptItem* Tuneup = nullptr;
    TCheckItem* Check = nullptr;
    int RegCategory = -1;            // registry
    int64_t RegCount = 0;
    std::wstring CountText;          // registry count text
    bool Done = false;               // fixed: no result text any more
};

std::function<std::wstring(const std::wstring&)>& TFrmExam::RuleSource() {
    static std::function<std::wstring(const std::wstring&)> source;
    return source;
}

TFrmExam::TFrmExam(classlib::TComponent* owner, IPageHost& host) : TPageFrame(owner, L"FrmExam", &host) {
    SetBounds(0, 0, 670, 485);
    Font().SetName(L"Tahoma");
    Font().SetSize(8);

    pnlexam = new TKelmPanel(this);
    pnlexam->SetBounds(0, 0, 670, 485);
    pnlexam->SetAlign(classlib::TAlign::alClient);
    pnlexam->SetSurfaceColor(0x00FFFFFF);
    pnlexam->SetParent(this);
    pnlexam->OnAfterDraw = [](TObject*, TBitmap32& dst, const RECT& r) {
        // The separator above the tree.
        dst.FillRectS(RECT{r.left + 20, r.top + 112, r.right - 20, r.top + 113}, kLineColour);
    };

    ani1 = new TKelmAnimator(this);
    ApplyDefaultSkin(*ani1);
    ani1->SetBounds(24, 20, 50, 50);
    ani1->DrawInterval = 33;
    ani1->SetParent(pnlexam);

    lblExaminfo = new TKelmColorLabel(this);
    lblExaminfo->SetBounds(90, 18, 400, 32);
    lblExaminfo->SetParent(pnlexam);

    g1 = new TKelmProgress(this);
    ApplyDefaultSkin(*g1);
    g1->SetBounds(92, 58, 400, 6);
    g1->SetParent(pnlexam);
    g1->Hide();

    imgstat = new TKelmImage(this);
    // Ends short of the Fix Now button (x 520) so its white cells never cover the button's corner.
    imgstat->SetBounds(90, 54, 420, 40);
    imgstat->SetParent(pnlexam);
    imgstat->OnAfterDrawPaint = [this](TObject*, TBitmap32& dst, const RECT& r, RECT&) { DrawSummary(dst, r); };
    imgstat->Hide();

    btnfix = new TKelmButton(this);
    btnfix->Name = L"btnfix";
    ApplyDefaultSkin(*btnfix);
    btnfix->AutoSize = false;
    btnfix->CenterJustify = true;
    btnfix->SetBounds(520, 28, 130, 36);
    btnfix->Font().SetStyle(classlib::fsBold);
    btnfix->SetCaption(L"Fix Now");
    btnfix->SetParent(pnlexam);
    btnfix->OnClick = [this](TObject*) {
        if (buttonFixes_) FixNow();
        else StartCheckup();
    };
    btncancel = new TKelmButton(this);
    btncancel->Name = L"btncancel";
    ApplyDefaultSkin(*btncancel);
    btncancel->AutoSize = false;
    btncancel->CenterJustify = true;
    btncancel->SetBounds(520, 28, 130, 36);
    btncancel->SetCaption(L"Cancel");
    btncancel->SetParent(pnlexam);
    btncancel->Hide();
    btncancel->OnClick = [this](TObject*) { StopCheckup(); };

    lblrecheck = new TKelmLabel(this);
    lblrecheck->Name = L"lblrecheck";
    lblrecheck->SetBounds(540, 72, 110, 16);
    lblrecheck->Font().SetColor(kLink);
    lblrecheck->Font().SetStyle(classlib::fsUnderline);
    lblrecheck->Cursor = classlib::crHandPoint;
    lblrecheck->SetCaption(L"Checkup again");
    lblrecheck->SetParent(pnlexam);
    lblrecheck->Hide();
    lblrecheck->OnClick = [this](TObject*) { StartCheckup(); };
    // The buttons follow the page's right edge; the texts and the progress take the room left of them.
    for (classlib::TControl* c : std::initializer_list<classlib::TControl*>{btnfix, btncancel, lblrecheck})
        c->Anchors = classlib::akTop | classlib::akRight;
    for (classlib::TControl* c : std::initializer_list<classlib::TControl*>{lblExaminfo, g1, imgstat})
        c->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight;

    tvExam = new TKelmTreeView(this);
    ApplyDefaultSkin(*tvExam, new TKelmScrollStyle(this));
    tvExam->SetBounds(0, 114, 670, 371);
    // The tree takes the page's height: on the home page the schedule bar below shortens the page,
    // and rows under the bar could not be scrolled to nor clicked.
    tvExam->Anchors = classlib::akLeft | classlib::akTop | classlib::akRight | classlib::akBottom;
    tvExam->ShowButton = false;
    tvExam->ShowCheckBox = false;
    // A wheel notch moves the list by about one area row (62 high), not by a few pixels: with the
    // list's default step a turn of the wheel hardly moved it.
    tvExam->ScrollSmallChange = 60;
    tvExam->HotTrack = true;
    tvExam->SetBorderColor(classlib::clNone);
    tvExam->SetParent(pnlexam);
    tvExam->OnMeasureItem = [this](TKelmTVItem* item, int, int& h) {
        const TNodeData* d = DataOf(item);
        h = d && d->IsArea ? 62 : 30;
    };
    tvExam->OnItemLeftDraw = [](TKelmTVItem* item, int, int& left) {
        if (item->Level > 0) left = 75;
    };
    tvExam->OnAfterItemDraw = [this](TBitmap32& dst, int, TKelmTVItem* item, bool& reset) {
        DrawNode(dst, item);
        reset = true;
    };
    tvExam->OnItemClick = [this](TObject*, TKelmTVItem* item) {
        const TNodeData* d = DataOf(item);
        if (!d || !d->IsArea) return;
        item->SetExpanded(!item->Expanded);
        tvExam->Redraw();
    };
    tvExam->OnItemMouseMove = [this](TObject*, TKelmTVItem* item, classlib::TShiftState, int x, int y) {
        const TNodeData* d = DataOf(item);
        // Over an area whose title or hint is cut: the whole texts in the tree's hint, below the pointer;
        // over one whose walk left places out, those places with why.
        std::wstring cut = d && d->IsArea ? AreaCutText(item) : std::wstring();
        if (d && d->IsArea && d->Area && LeavesPlacesOut(d->Area->AreaId)) {
            const std::wstring places = AreaLeftOutText(d->Area->AreaId);
            if (!places.empty()) cut = cut.empty() ? places : cut + L"\n" + places;
        }
        if (cut.empty()) {
            if (tvExam->ItemHintShown()) tvExam->HideItemHint();
        } else if (!tvExam->ItemHintShown() || tvExam->Hint != cut) {
            tvExam->ShowItemHint(cut, POINT{x, y + 20});
        }
        if (!d || d->IsArea) return;
        const RECT r = IgnoreRect(item);
        const bool over = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        if (over != ignoreHover_) {
            ignoreHover_ = over;
            tvExam->RedrawItem(item, true);
        }
    };
    tvExam->OnItemMouseUp = [this](TObject*, TKelmTVItem* item, classlib::TMouseButton, classlib::TShiftState, int x,
                                   int y) {
        const TNodeData* d = DataOf(item);
        if (!d || d->IsArea) return;
        const RECT r = IgnoreRect(item);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) IgnoreItem(item);
    };

    tmrscan = new classlib::TTimer(this);
    tmrscan->SetInterval(150);
    tmrscan->SetEnabled(false);
    tmrscan->OnTimer = [this](TObject*) {
        spinner_ = (spinner_ + 1) % 8;
        if (current_)
            if (TKelmTVItem* n = AreaNode(current_->AreaId)) tvExam->RedrawItem(n, true);
    };

    // Copies of the data module's exclusions, taken now.
    if (Host().DataModule()) {
        for (const auto& s : Host().DataModule()->CleanConfig.Exclusions) excludedFiles_.Add(s);
        for (const auto& s : Host().DataModule()->RegConfig.Exclusions) excludedKeys_.Add(s);
    }
}

TFrmExam::~TFrmExam() { ReleaseEngine(); }

void TFrmExam::ReleaseEngine() {
    if (destroying_) return;
    destroying_ = true;
    // Stopping the engine handles messages while its workers end: nothing drawn from then on may
    // reach the engine's areas, which go with it.
    tmrscan->SetEnabled(false);
    tmrscan->OnTimer = nullptr;
    tvExam->OnAfterItemDraw = nullptr;
    tvExam->OnMeasureItem = nullptr;
    tvExam->OnItemClick = nullptr;
    tvExam->OnItemMouseMove = nullptr;
    tvExam->OnItemMouseUp = nullptr;
    imgstat->OnAfterDrawPaint = nullptr;
    tvExam->Clear();
    current_ = nullptr;
    if (engine_) {
        WriteExcludeList();
        // The engine waits for its workers here, handling messages meanwhile.
        std::unique_ptr<TExamHelper> engine = std::move(engine_);
        engine.reset();
    }
}

std::wstring TFrmExam::ExcludeFileName() const {
    std::wstring folder = engine_ ? engine_->DataFolder() : Host().DataFolder();
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder + uPCExam::kExcludeFileName;
}

void TFrmExam::FormShow() {
    ApplyLanguage();
    if (shownOnce_) return;
    shownOnce_ = true;
    CreateEngine();
    BuildAreaNodes();
}

void TFrmExam::CreateEngine() {
    if (engine_) return;
    auto rules = [](const wchar_t* name) {
        std::wstring text = RuleSource() ? RuleSource()(name) : OptUtility::LoadRulesResource(name);
        classlib::TStringList l;
        l.SetText(text);
        return l;
    };
    const classlib::TStringList trash = rules(L"trashcfg"), trace = rules(L"tracecfg"),
                                privacy = rules(L"privacycfg"), tuneup = rules(L"tuneupcfg");
    const std::wstring folder = Host().DataFolder();
    engine_ = std::make_unique<TExamHelper>(trash, trace, tuneup, privacy, &excludedFiles_, &excludedKeys_, Handle(),
                                            folder);
    engine_->OnScanStart = [this](TExamHelper*) { OnExamStart(); };
    engine_->OnAreaScanStart = [this](TExamHelper*, TExamBase* a, int) { OnAreaStart(a); };
    engine_->OnProgress = [this](TExamHelper*) { OnProgress(); };
    engine_->OnRegCategory = [this](TExamHelper*, int c) { OnRegCategory(c); };
    engine_->OnAreaScanEnd = [this](TExamHelper*, TExamBase* a, int) { OnAreaFinish(a); };
    // The page's own loop already handles the messages between two item ticks.
    engine_->OnItemTick = [](TExamHelper*) {};
    engine_->OnScanEnd = [this](TExamHelper*) { OnExamFinish(); };
    engine_->OnFixStart = [this](TExamHelper*) { OnFixStart(); };
    engine_->OnAreaFixStart = [this](TExamHelper*, TExamBase* a, int) { OnAreaFixStart(a); };
    engine_->OnAreaFixEnd = [this](TExamHelper*, TExamBase* a, int) { OnAreaFixFinish(a); };
    engine_->OnFixEnd = [this](TExamHelper*) { OnFixFinish(); };
    engine_->ChosenList = &chosen_;
    LoadExcludeList();
    engine_->IgnoreList = &ignore_;
    if (!ignore_.empty() || !chosen_.empty()) engine_->ApplyIgnoreList();
}

// ---- Ignore list ------------------------------------------------------------------------------

void TFrmExam::LoadExcludeList() {
    chosen_ = uPCExam::ReadChosenList();
    ignore_.clear();
    if (uPCExam::ReadExcludeFile(ExcludeFileName(), ignore_)) return;
    if (!engine_) return;
    ignore_ = uPCExam::DefaultIgnoreList(*engine_);
    if (!ignore_.empty()) WriteExcludeList();
}

void TFrmExam::WriteExcludeList() {
    if (ExcludeFileName() == uPCExam::kExcludeFileName) return;   // no data folder
    uPCExam::WriteExcludeFile(ExcludeFileName(), ignore_);
}

void TFrmExam::IgnoreItem(TKelmTVItem* node) {
    TNodeData* d = DataOf(node);
    if (!d || d->IsArea || !d->Area || !engine_ || engine_->Running) return;
    TIgnoreItem e;
    e.Kind = d->Area->AreaId;
    switch (e.Kind) {
    case kAreaRegistry:
        e.Id = d->RegCategory;
        d->Area->UncheckRegCategory(static_cast<TScanType>(d->RegCategory));
        break;
    case kAreaTuneup:
        if (!d->Tuneup) return;
        e.Name = d->Tuneup->Name;
        d->Tuneup->Selected = false;
        break;
    case kAreaSecurity:
        if (!d->Check) return;
        e.Name = d->Check->Name;
        d->Check->Selected = false;
        break;
    default:
        if (!d->Category) return;
        e.Name = d->Category->TranName;
        d->Category->Checked = false;
        break;
    }
    const bool known = std::any_of(ignore_.begin(), ignore_.end(),
                                   [&](const TIgnoreItem& x) { return uPCExam::SameIgnoreItem(x, e); });
    if (!known) {
        ignore_.push_back(e);
        WriteExcludeList();
    }
    ignoreHover_ = false;
    if (node->Parent) node->Parent->DeleteChild(node);
    // The problems found are those still listed: an ignored finding is no longer one of them.
    if (!fixed_ && resultState_ == 0) RecountFound();
    tvExam->Redraw();
    imgstat->Redraw();
    UpdateButtons();
}

// ---- Tree ---------------------------------------------------------------------------------------

TFrmExam::TNodeData* TFrmExam::DataOf(const TKelmTVItem* node) const {
    return node ? static_cast<TNodeData*>(node->Data) : nullptr;
}

TKelmTVItem* TFrmExam::AreaNode(int areaId) const {
    for (int i = 0; i < tvExam->GetCount(); ++i) {
        TKelmTVItem* n = tvExam->GetItem(i);
        if (const TNodeData* d = DataOf(n); d && d->Area && d->Area->AreaId == areaId) return n;
    }
    return nullptr;
}

void TFrmExam::BuildAreaNodes() {
    tvExam->BeginUpdate();
    tvExam->Clear();
    nodeData_.clear();
    if (engine_)
        for (int i = 0; i < engine_->GetAreaCount(); ++i) {
            TExamBase* area = engine_->GetArea(i);
            auto d = std::make_unique<TNodeData>();
            d->Area = area;
            d->IsArea = true;
            auto* n = new TKelmTVItem();
            // The title is drawn with the area's picture and hint (the tree draws no caption here).
            n->Data = d.get();
            nodeData_.push_back(std::move(d));
            tvExam->AppendItem(n);
        }
    tvExam->EndUpdate();
}

RECT TFrmExam::IgnoreRect(const TKelmTVItem* node) const {
    const RECT& r = node->ItemRect;
    const int right = tvExam->Width() - 50;
    const int top = r.top + (r.bottom - r.top - ignoreHeight_) / 2;
    return RECT{right - ignoreWidth_, top, right, top + ignoreHeight_};
}

std::wstring TFrmExam::AreaResultText(int areaId) const {
    const TExamBase* area = engine_ ? engine_->FindArea(areaId) : nullptr;
    if (!area) return L"";
    const bool finished = std::find(finished_.begin(), finished_.end(), area) != finished_.end();
    if (!finished && current_ != area) return L"";
    const int64_t found = area->GetFoundAmount();
    const int64_t size = area->AreaId == kAreaJunk ? area->GetCleanedSize() : 0;
    if (size > 0) return FormatByteSize(size);
    if (found > 0)
        return L" " + std::to_wstring(found) + L" " +
               (area->AreaId == kAreaTraces || area->AreaId == kAreaRegistry || area->AreaId == kAreaPrivacy
                    ? TrMsg(L"Entries", L"Entries")
                    : TrMsg(L"Items", L"Items"));
    if (!finished) return L"";
    // Walked without recording: it was not looked at again since that earlier fix or clean.
    if (SkippedAt(area->AreaId) > 0) return NotScannedAgainText(area->AreaId, SkippedAt(area->AreaId));
    // Nothing found, but not everywhere looked at: not "Clean".
    if (const int skipped = AreaLeftOutCount(areaId); skipped > 0 && LeavesPlacesOut(areaId))
        return skipped == 1 ? TrExam(L"OnePlaceNotChecked", L"1 place not checked")
                            : classlib::SafeFormat(TrExam(L"PlacesNotChecked", L"%d places not checked"),
                                                   L"%d places not checked", {skipped});
    return TrMsg(L"Clean", L"Clean");
}

namespace {
// The left-out places of an area's engine, each once (by path, the first reason kept).
std::vector<std::wstring> LeftOutOf(const TExamBase* area) {
    std::vector<std::wstring> out;
    if (!area || !area->Trash) return out;
    classlib::TStringList places;
    area->Trash->GetLeftOutPlaces(places);
    for (const auto& entry : places) {
        const std::wstring path = entry.substr(0, entry.find(L'|'));
        bool known = false;
        for (const auto& o : out) known = known || classlib::SameText(o.substr(0, o.find(L'|')), path);
        if (!known) out.push_back(entry);
    }
    return out;
}
}  // namespace

int TFrmExam::AreaResultIcon(int areaId) const {
    const TExamBase* area = engine_ ? engine_->FindArea(areaId) : nullptr;
    if (!area) return 0;
    const int64_t size = area->AreaId == kAreaJunk ? area->GetCleanedSize() : 0;
    if (size > 0 || area->GetFoundAmount() > 0) return AreaFound(areaId) ? 1 : 2;
    if (SkippedAt(areaId) > 0) return kIconNotScanned;
    // Places left out: a note to look at, not a problem to fix.
    if (LeavesPlacesOut(areaId)) return 1;
    return 0;
}

bool TFrmExam::LeavesPlacesOut(int areaId) const {
    const TExamBase* area = engine_ ? engine_->FindArea(areaId) : nullptr;
    if (!area || std::find(finished_.begin(), finished_.end(), area) == finished_.end()) return false;
    if (area->GetFoundAmount() > 0 || SkippedAt(areaId) > 0) return false;
    return AreaLeftOutCount(areaId) > 0;
}

int TFrmExam::AreaLeftOutCount(int areaId) const {
    return static_cast<int>(LeftOutOf(engine_ ? engine_->FindArea(areaId) : nullptr).size());
}

std::wstring TFrmExam::AreaLeftOutText(int areaId) const {
    return PageKit::LeftOutPlacesText(LeftOutOf(engine_ ? engine_->FindArea(areaId) : nullptr));
}

std::wstring TFrmExam::NotScannedAgainText(int areaId, double when) {
    unsigned h = 0, m = 0, sec = 0, ms = 0;
    classlib::DecodeTime(when, h, m, sec, ms);
    wchar_t clock[8];
    swprintf(clock, 8, L"%02u:%02u", h, m);
    // The registry area sat out after the checkup's fix; traces and privacy after their clean.
    if (areaId == kAreaRegistry)
        return Formatted(L"PCExam", L"FixedNotScannedAgain", L"Fixed at %s, not scanned again", {clock});
    return Formatted(L"PCExam", L"CleanedNotScannedAgain", L"Cleaned at %s, not scanned again", {clock});
}

int TFrmExam::NotScannedAgainCount() const {
    int n = 0;
    for (int area = 0; area < 6; ++area) n += SkippedAt(area) > 0;
    return n;
}

std::wstring TFrmExam::ChildResultText(const TKelmTVItem* node) const {
    const TNodeData* d = DataOf(node);
    if (!d || d->IsArea || !d->Area) return L"";
    if (d->Category && d->Category->Skip) return L"(" + TrMsg(L"Skipped", L"Skipped") + L")";
    if (d->Done) return L"";
    std::wstring text;
    switch (d->Area->AreaId) {
    case kAreaJunk:
        if (d->Category && d->Category->FoundCount > 0)
            text = Formatted(L"PCExam", L"FindJunkFiles", L"%d junk files, %s.",
                             {std::to_wstring(d->Category->FoundCount), FormatByteSize(d->Category->FoundSize)});
        break;
    case kAreaTraces:
        if (d->Category && d->Category->FoundCount > 0)
            text = Formatted(L"PCExam", L"FindTraces", L"%d traces found.", {std::to_wstring(d->Category->FoundCount)});
        break;
    case kAreaPrivacy:
        if (d->Category && d->Category->FoundCount > 0)
            text = Formatted(L"PCExam", L"FindPrivacyData", L"%d privacy records found.",
                             {std::to_wstring(d->Category->FoundCount)});
        break;
    case kAreaRegistry:
        text = d->CountText;
        break;
    default:
        break;
    }
    if (text.empty()) return L"";
    return text[0] == L'(' ? text : L"(" + text + L")";
}

int TFrmExam::AreaResultLeft(const TKelmTVItem* node) const {
    const int cw = tvExam->Width();
    const TNodeData* d = DataOf(node);
    if (!d || !d->Area) return cw - 150;
    classlib::TFont f = Font();
    f.SetSize(std::max(8, PublicFuns::GetTranslationFontSize()));
    f.SetStyle(classlib::fsBold);
    // The text ends before the arrow (drawn at cw - 40) of an area with rows, else at the edge.
    const int right = node->GetCount() > 0 ? cw - 46 : cw - 10;
    const int width = TextExtentOf(&f, AreaResultText(d->Area->AreaId)).cx;
    return std::min(cw - 150, right - 18 - width);
}

int TFrmExam::AreaTextRight(const TKelmTVItem* node) const {
    const TNodeData* d = DataOf(node);
    const TExamBase* area = d ? d->Area : nullptr;
    const bool result = current_ == area || std::find(finished_.begin(), finished_.end(), area) != finished_.end();
    return result ? AreaResultLeft(node) - 10 : tvExam->Width() - 50;
}

std::wstring TFrmExam::AreaCutText(const TKelmTVItem* node) {
    const TNodeData* d = DataOf(node);
    if (!d || !d->IsArea || !d->Area) return L"";
    classlib::TFont f = Font();
    f.SetSize(std::max(8, PublicFuns::GetTranslationFontSize()));
    classlib::TFont bold = f;
    bold.SetStyle(classlib::fsBold);
    const int room = AreaTextRight(node) - (node->ItemRect.left + 80);
    const std::wstring title = TrExam(d->Area->TitleKey, d->Area->Title), hint = TrExam(d->Area->HintKey, d->Area->Hint);
    if (TextExtentOf(&bold, title).cx <= room && TextExtentOf(&f, hint).cx <= room) return L"";
    return title + L"\n" + hint;
}

void TFrmExam::DrawNode(TBitmap32& dst, TKelmTVItem* node) {
    const TNodeData* d = DataOf(node);
    if (!d) return;
    const RECT r = node->ItemRect;
    const int cw = tvExam->Width();
    classlib::TFont f = Font();
    f.SetSize(std::max(8, PublicFuns::GetTranslationFontSize()));
    if (d->IsArea) {
        TExamBase* area = d->Area;
        AreaIcon(dst, r.left + 24, r.top + 16, area->AreaId);
        if (node->GetCount() > 0) Arrow(dst, cw - 40, r.top + 30, node->Expanded);
        f.SetStyle(classlib::fsBold);
        f.SetColor(kDark);
        // Title and hint reach to the area's result (at cw - 150), or to its arrow while it shows none.
        const bool finished = std::find(finished_.begin(), finished_.end(), area) != finished_.end();
        const int textRight = AreaTextRight(node);
        DrawTextOnBmp32(dst, &f, RECT{r.left + 80, r.top + 14, textRight, r.top + 32}, TrExam(area->TitleKey, area->Title),
                        tfLeft | tfSingleLine | tfEndEllipsis);
        f.SetStyle(0);
        f.SetColor(kHintGrey);
        DrawTextOnBmp32(dst, &f, RECT{r.left + 80, r.top + 36, textRight, r.top + 54},
                        TrExam(area->HintKey, area->Hint), tfLeft | tfSingleLine | tfEndEllipsis);
        const int x = AreaResultLeft(node), y = r.top + 23;
        if (engine_ && engine_->Running && !engine_->Fixing && current_ == area && tmrscan->Enabled() && !finished) {
            // The spinner: eight dots, the current one dark.
            for (int i = 0; i < 8; ++i) {
                const double a = i * 3.14159265 / 4;
                const int px = x + 7 + static_cast<int>(std::lround(5 * std::cos(a)));
                const int py = y + 7 + static_cast<int>(std::lround(5 * std::sin(a)));
                dst.FillRectS(RECT{px - 1, py - 1, px + 1, py + 1}, i == spinner_ ? 0xFF316D1E : 0xFFC0C0C0);
            }
        } else if (finished || current_ == area) {
            const std::wstring text = AreaResultText(area->AreaId);
            const int icon = AreaResultIcon(area->AreaId);
            const TColor colour = icon == kIconNotScanned ? kGrey : icon == 0 ? kGreen : icon == 1 ? kOrange : kRed;
            if (!text.empty()) {
                // An area not scanned again is no clean area: a grey dash, never the tick.
                if (icon == kIconNotScanned) dst.FillRectS(RECT{x + 3, y + 6, x + 11, y + 8}, 0xFF909090);
                else StateIcon(dst, x, y, 14, icon);
                f.SetStyle(classlib::fsBold);
                f.SetColor(colour);
                DrawTextOnBmp32(dst, &f, RECT{x + 18, y - 2, node->GetCount() > 0 ? cw - 46 : cw - 10, y + 16}, text,
                                tfLeft | tfSingleLine | tfVCenter);
            }
        }
        return;
    }
    // Child node: its state picture, the caption (drawn by the tree) and the result text.
    const int stateLeft = r.left + 58;
    const int state = node->ImageIndex;
    if (state == 0) StateIcon(dst, stateLeft, r.top + 9, 12, 0);
    else if (state == 2) StateIcon(dst, stateLeft, r.top + 9, 12, 1);
    else if (state == 3) StateIcon(dst, stateLeft, r.top + 9, 12, 2);
    else if (state == 1) dst.FillRectS(RECT{stateLeft + 2, r.top + 14, stateLeft + 10, r.top + 16}, 0xFF909090);
    f.SetStyle(0);
    const SIZE cap = TextExtentOf(&f, node->Caption);
    const std::wstring result = ChildResultText(node);
    const int from = r.left + 75 + cap.cx + 100;
    const int to = cw - ignoreWidth_ - 50;
    if (!result.empty()) {
        const SIZE ext = TextExtentOf(&f, result);
        if (from + ext.cx <= to) {
            f.SetColor(AreaFound(d->Area->AreaId) ? kOrange : kRed);
            DrawTextOnBmp32(dst, &f, RECT{from, r.top, to, r.bottom}, result, tfLeft | tfSingleLine | tfVCenter);
        }
    }
    if (tvExam->HotItem() == node && !(engine_ && engine_->Running)) {
        const RECT ir = IgnoreRect(node);
        f.SetColor(ignoreHover_ ? kLinkHover : kLink);
        f.SetStyle(classlib::fsUnderline);
        DrawTextOnBmp32(dst, &f, ir, TrMsg(L"Ignore", L"Ignore"), tfRight | tfSingleLine | tfVCenter);
    }
}

void TFrmExam::FillAreaNodes(TExamBase* area, TKelmTVItem* areaNode) {
    if (!area || !areaNode) return;
    auto add = [&](std::unique_ptr<TNodeData> d, const std::wstring& caption, int image) {
        auto* n = new TKelmTVItem();
        n->Caption = caption;
        n->ImageIndex = image;
        n->Data = d.get();
        nodeData_.push_back(std::move(d));
        areaNode->AddChild(n);
        return n;
    };
    switch (area->AreaId) {
    case kAreaJunk:
    case kAreaTraces:
    case kAreaPrivacy:
        areaNode->Clear();
        if (!area->Trash) break;
        for (int i = 0; i < area->Trash->GetCount(); ++i) {
            TBaseItem* item = area->Trash->GetItem(i);
            if (!item->Checked) continue;
            auto d = std::make_unique<TNodeData>();
            d->Area = area;
            d->Category = item;
            const bool found = item->FoundCount > 0;
            if (found) ++problems_;
            const int clean = SkippedAt(area->AreaId) > 0 ? 1 : 0;   // not scanned again: not clean
            add(std::move(d), PublicFuns::GetTranslation(L"Area", item->TranName, item->Caption),
                !found ? clean : area->AreaId == kAreaPrivacy ? 3 : 2);
        }
        break;
    case kAreaTuneup:
        if (!area->Tuneup) break;
        for (const auto& item : area->Tuneup->Items) {
            if (!item->Selected) continue;
            auto d = std::make_unique<TNodeData>();
            d->Area = area;
            d->Tuneup = item.get();
            if (!item->Optimized) ++problems_;
            add(std::move(d), PublicFuns::GetTranslation(L"Tuneup", item->Name, item->Caption), item->Optimized ? 0 : 2);
        }
        break;
    case kAreaSecurity:
        if (!area->Security) break;
        for (const auto& check : area->Security->Checks) {
            if (!check->Selected) continue;
            auto d = std::make_unique<TNodeData>();
            d->Area = area;
            d->Check = check.get();
            if (!check->IsSafe) ++problems_;
            add(std::move(d),
                check->IsSafe ? TrExam(check->OkKey, check->OkText) : TrExam(check->ProblemKey, check->ProblemText),
                check->IsSafe ? 0 : 3);
        }
        break;
    default:
        break;
    }
}

// ---- Start and scan -----------------------------------------------------------------------------

void TFrmExam::StartCheckup() {
    if (Host().IsBusy()) {
        Host().ShowMessageBox(2, TrMsg(L"Working", L"Please wait for another scanning finish."), 4);
        return;
    }
    if (!engine_) FormShow();
    if (!engine_ || engine_->Running) return;
    Host().SetBusy(true);
    fixed_ = false;
    regCountAtCategory_ = 0;
    // The automatic fix belongs to the run started in that mode (a scheduled checkup, the notice's
    // Clean Now); the host's mode is read once here, and any later run waits for the Fix click.
    autoFix_ = Host().StartMode() == 1;
    RunScan();
}

void TFrmExam::RunScan() {
    if (!engine_ || engine_->Running) return;
    if (Host().DataModule()) {
        classlib::TStringList keys, files;
        for (const auto& s : Host().DataModule()->RegConfig.Exclusions) keys.Add(s);
        for (const auto& s : Host().DataModule()->CleanConfig.Exclusions) files.Add(s);
        engine_->SetRegExclusions(&keys);
        engine_->SetTrashExclusions(&files);
    }
    const double now = classlib::Now();
    {
        // A fix less than 0.04 day ago: the registry area walks without recording (the fix took
        // what it had) and says so. The junk area always reports the junk that is there: new junk
        // comes within minutes (a notice may just have announced it).
        const double last = Host().Settings().LastFixTime;
        const bool recentFix = last != Host().Settings().LoadedAt && now - last <= 0.04;
        engine_->RegistryOption = !recentFix;
        engine_->JunkOption = true;
        skippedAt_[kAreaRegistry] = recentFix ? last : 0;
        skippedAt_[kAreaJunk] = 0;
        double privacy = now;
        if (classlib::TMemIniFile* ini = Host().Ini()) privacy = ini->ReadDateTime(L"PrivacyErase", L"LastTimeToClean", now);
        Host().Settings().LastTimeToClean = privacy;
        engine_->TraceOption = !(privacy != now && now - privacy <= 0.04);
        skippedAt_[kAreaTraces] = skippedAt_[kAreaPrivacy] = engine_->TraceOption ? 0 : privacy;
    }
    browserAsked_ = 0;
    for (int i = 0; i < engine_->GetAreaCount(); ++i)
        if (TExamBase* a = engine_->GetArea(i); a->Trash)
            for (int k = 0; k < a->Trash->GetCount(); ++k) a->Trash->GetItem(k)->Skip = false;
    engine_->StartScan();
}

void TFrmExam::StopCheckup() {
    if (engine_ && engine_->Running) engine_->Stop();
}

void TFrmExam::SetStatusLine(const std::wstring& head, const std::wstring& status) {
    lblExaminfo->ClearText();
    TFontInfo a;
    a.Name = Font().Name();
    a.Size = std::max(8, PublicFuns::GetTranslationFontSize());
    a.Color = kDark;
    lblExaminfo->AddText(head, a);
    if (!status.empty()) {
        TFontInfo b = a;
        b.Color = kGreen;
        b.Style = classlib::fsBold;
        lblExaminfo->AddText(L" " + status, b);
    }
    lblExaminfo->Redraw();
}

void TFrmExam::OnExamStart() {
    if (destroying_) return;
    current_ = nullptr;
    finished_.clear();
    currentCategoryNode_ = nullptr;
    problems_ = 0;
    health_ = 0;
    g1->SetMax(std::max(1, engine_->CheckTotal));
    g1->SetPosition(0);
    g1->Show();
    ani1->SetStatus(WaRuning);
    btncancel->Show();
    BuildAreaNodes();
    startTick_ = GetTickCount();
    elapsedMs_ = 0;
    scannedSections_ = 0;
    imgstat->Hide();
    phase_ = kPhaseScan;
    tmrscan->SetEnabled(true);
    UpdateButtons();
}

void TFrmExam::OnAreaStart(TExamBase* area) {
    if (destroying_) return;
    TExamBase* previous = current_;
    current_ = area;
    if (previous)
        if (TKelmTVItem* n = AreaNode(previous->AreaId)) tvExam->RedrawItem(n, true);
}

void TFrmExam::OnProgress() {
    if (destroying_ || !engine_) return;
    SetStatusLine(engine_->Fixing ? TrExam(L"Fixing", L"Fixing for:") : TrExam(L"ScanFor", L"Scan for:"),
                  engine_->StatusText);
    // An area walking without recording scans no section.
    if (!engine_->Fixing && current_ && current_->AreaId != kAreaTuneup && SkippedAt(current_->AreaId) <= 0)
        ++scannedSections_;
    g1->SetPosition(std::min(engine_->Progress, g1->Max()));
}

void TFrmExam::CloseRegCategoryNode(TExamBase* area, int64_t foundNow) {
    const int64_t n = std::max<int64_t>(0, foundNow - regCountAtCategory_);
    regCountAtCategory_ = foundNow;
    if (n <= 0 || !currentCategoryNode_) return;
    TNodeData* d = DataOf(currentCategoryNode_);
    if (!d) return;
    d->CountText = Formatted(L"PCExam", L"RegEntriesCount", L"%d invalid entries found.", {std::to_wstring(n)});
    d->RegCount = n;
    currentCategoryNode_->ImageIndex = 2;
    ++problems_;
    (void)area;
}

void TFrmExam::OnRegCategory(int category) {
    if (destroying_ || !engine_) return;
    g1->SetPosition(std::min(engine_->Progress, g1->Max()));
    TExamBase* area = engine_->FindArea(kAreaRegistry);
    TKelmTVItem* areaNode = AreaNode(kAreaRegistry);
    if (!area || !areaNode) return;
    CloseRegCategoryNode(area, area->GetResultCount());
    std::wstring caption;
    GetScanTypeSummary(category, caption);
    auto d = std::make_unique<TNodeData>();
    d->Area = area;
    d->RegCategory = category;
    auto* n = new TKelmTVItem();
    n->Caption = caption;
    // A category not scanned again is not shown clean: the grey mark of what sat out.
    n->ImageIndex = SkippedAt(kAreaRegistry) > 0 ? 1 : 0;
    n->Data = d.get();
    nodeData_.push_back(std::move(d));
    areaNode->AddChild(n);
    currentCategoryNode_ = n;
    SetStatusLine(TrExam(L"ScanFor", L"Scan for:"), caption);
}

void TFrmExam::OnAreaFinish(TExamBase* area) {
    if (destroying_ || !area) return;
    TKelmTVItem* node = AreaNode(area->AreaId);
    if (area->AreaId == kAreaTuneup) scannedSections_ += static_cast<int>(area->GetFoundAmount());
    else if (area->AreaId == kAreaRegistry) CloseRegCategoryNode(area, area->GetResultCount());
    else FillAreaNodes(area, node);
    if (area->AreaId == kAreaTuneup) FillAreaNodes(area, node);
    if (std::find(finished_.begin(), finished_.end(), area) == finished_.end()) finished_.push_back(area);
    tvExam->Redraw();
}

void TFrmExam::RecountFound() {
    regFoundEntries_ = 0;
    if (TKelmTVItem* node = AreaNode(kAreaRegistry))
        for (int k = 0; k < node->GetCount(); ++k)
            if (const TNodeData* d = DataOf(node->GetItem(k)); d && !d->CountText.empty()) regFoundEntries_ += d->RegCount;
    foundProblems_ = CountProblems(true);
    leftProblems_ = foundProblems_;
}

void TFrmExam::OnExamFinish() {
    if (destroying_) return;
    Host().SetBusy(false);
    stopped_ = engine_->StopRequested;
    resultState_ = 0;
    RecountFound();
    g1->SetPosition(g1->Max());
    g1->Hide();
    btncancel->Hide();
    ShowResultText(kPhaseScan);
    imgstat->Show();
    elapsedMs_ = static_cast<int64_t>(GetTickCount() - startTick_);
    UpdateButtons();
    PublicFuns::TrimOwnWorkingSet();
    tmrscan->SetEnabled(false);
    tvExam->Redraw();
    imgstat->Redraw();
    if (autoFix_ && !stopped_) FixNow();
    autoFix_ = false;
}

// ---- Fix ------------------------------------------------------------------------------------------

void TFrmExam::AskBrowsers() {
    if (!engine_ || autoFix_) return;
    for (int group = 0; group < 6; ++group) {
        if (!engine_->HasBrowserData(group) || !BrowserRunning(group)) continue;
        browserAsked_ |= 1u << group;
        const std::wstring text = Formatted(
            L"Message", L"BrowserRunning",
            L"%s is running. Would you like to close it? Otherwise, caches and cookies can't be cleaned.",
            {kBrowsers[group].Name});
        const int answer = Host().ShowMessageBox(3, text, 3);
        if (answer == 6) {
            PublicFuns::KillProcessByName(kBrowsers[group].Process);
            continue;
        }
        // No: the browser's categories are left alone in this fix.
        for (int i = 0; i < engine_->GetAreaCount(); ++i) {
            TExamBase* a = engine_->GetArea(i);
            if (!a->Trash) continue;
            for (int k = 0; k < a->Trash->GetCount(); ++k) {
                TBaseItem* item = a->Trash->GetItem(k);
                const std::wstring& n = item->TranName;
                bool belongs = false;
                switch (group) {
                case 0: belongs = n.rfind(L"IE", 0) == 0 || n == L"DOMStoreCookies"; break;
                case 1: belongs = n.find(L"Chrome") != std::wstring::npos; break;
                case 2: belongs = n.find(L"FireFox") != std::wstring::npos; break;
                case 4: belongs = n.find(L"Opera") != std::wstring::npos; break;
                case 5: belongs = n.find(L"Edge") != std::wstring::npos; break;
                default: break;
                }
                // The clean walks ticked categories only: the category sits out this fix.
                if (belongs && item->Checked) {
                    item->Skip = true;
                    item->Checked = false;
                }
            }
        }
    }
}

void TFrmExam::FixNow() {
    if (!engine_ || engine_->Running) return;
    AskBrowsers();
    bool backup = true;
    if (Host().Ini()) backup = Host().Ini()->ReadBool(L"General", L"CreateRestore", true);
    engine_->MakeBackup = backup;
    engine_->FixPrivacy = true;
    regFixStarted_ = false;
    engine_->StartFix();
}

void TFrmExam::OnFixStart() {
    if (destroying_) return;
    health_ = 0;
    phase_ = kPhaseFix;
    g1->SetMax(std::max(1, engine_->FixTotal));
    g1->SetPosition(0);
    g1->Show();
    ani1->SetStatus(WaRuning);
    fixedTotal_ = 0;
    imgstat->Hide();
    UpdateButtons();
}

void TFrmExam::OnAreaFixStart(TExamBase* area) {
    if (destroying_) return;
    current_ = area;
    if (area && area->AreaId == kAreaRegistry) regFixStarted_ = true;
    SetStatusLine(TrExam(L"Fixing", L"Fixing for:"), engine_->StatusText);
    UpdateButtons();
}

void TFrmExam::OnAreaFixFinish(TExamBase* area) {
    if (destroying_ || !area) return;
    if (area->AreaId == kAreaPrivacy && Host().Ini()) {
        Host().Ini()->WriteDateTime(L"PrivacyErase", L"LastTimeToClean", classlib::Now());
        Host().Settings().LastTimeToClean = classlib::Now();
    }
    if (TKelmTVItem* node = AreaNode(area->AreaId))
        for (int i = 0; i < node->GetCount(); ++i) {
            TKelmTVItem* child = node->GetItem(i);
            TNodeData* d = DataOf(child);
            if (!d) continue;
            // What the fix could not take stays shown as found, with what is left of it.
            const bool left = (d->Category && !d->Category->Skip && d->Category->FoundCount > 0) ||
                              (d->Tuneup && !d->Tuneup->Optimized);
            if (left) continue;
            d->Done = true;
            child->ImageIndex = 0;
            if (d->Category && d->Category->Skip && area->AreaId != kAreaPrivacy) child->ImageIndex = 1;
            if (d->Check) {
                child->Caption = d->Check->IsSafe ? TrExam(d->Check->OkKey, d->Check->OkText)
                                                  : TrExam(d->Check->ProblemKey, d->Check->ProblemText);
                child->ImageIndex = d->Check->IsSafe ? 0 : 3;
            }
        }
    tvExam->Redraw();
    UpdateButtons();
}

void TFrmExam::CollectFixCounts() {
    counts_ = {};
    if (!engine_) return;
    counts_ = uExamBase::CollectFixCounts(*engine_);
    // Only a clean of this fix counts (the cleaner keeps the figures of an earlier one).
    if (!regFixStarted_) counts_.RegEntries = 0;
}

void TFrmExam::OnFixFinish() {
    if (destroying_) return;
    g1->SetPosition(g1->Max());
    g1->Hide();
    CollectFixCounts();
    // Categories that sat out this fix for a running browser are ticked again.
    for (int i = 0; i < engine_->GetAreaCount(); ++i)
        if (TExamBase* a = engine_->GetArea(i); a->Trash)
            for (int k = 0; k < a->Trash->GetCount(); ++k)
                if (a->Trash->GetItem(k)->Skip) a->Trash->GetItem(k)->Checked = true;
    resultState_ = 2;
    stopped_ = engine_->StopRequested;
    ShowResultText(kPhaseNone);
    if (!stopped_) {
        fixed_ = true;
        if (!engine_->IsScanning()) Host().Settings().LastFixTime = classlib::Now();
    }
    {
        MainSettings::TCleanCounts counts;
        counts.TrashBytes = counts_.JunkBytes;
        counts.Traces = counts_.TraceEntries;
        counts.RegErrors = counts_.RegEntries;
        counts.Privacy = counts_.PrivacyEntries;
        counts.Tuneups = counts_.TuneupItems;
        MainSettings::AddCleanCounts(Host().Ini(), Host().Settings(), counts);
    }
    // What the fix took is what the problems found lost, counted alike: the engines' own counts
    // (files below a removed folder, entries of a removed key) are not the problems the scan showed.
    leftProblems_ = std::min(foundProblems_, CountProblems(true));
    fixedTotal_ = foundProblems_ - leftProblems_;
    PublicFuns::TrimOwnWorkingSet();
    imgstat->Show();
    imgstat->Redraw();
    pnlexam->Redraw();
    UpdateButtons();
}

// ---- Result line, summary, buttons ----------------------------------------------------------------

void TFrmExam::ShowResultText(int phase) {
    lblExaminfo->ClearText();
    TFontInfo a;
    a.Name = Font().Name();
    a.Size = std::max(8, PublicFuns::GetTranslationFontSize()) + 1;
    a.Style = classlib::fsBold;
    if (engine_ && engine_->StopRequested) {
        ani1->SetStatus(WaWarning);
        a.Color = kOrange;
        lblExaminfo->AddText(phase == kPhaseScan ? TrExam(L"ExamCanceled", L"Checkup has been canceled!")
                                                 : TrExam(L"FixCanceled", L"The repair operation has been canceled!"),
                             a);
        lblExaminfo->Redraw();
        return;
    }
    const double score = engine_ ? engine_->GetScore() : 10.0;
    a.Color = kDark;
    lblExaminfo->AddText(TrExam(L"PCHealthNum", L"PC Health Index:"), a);
    TFontInfo b;
    b.Name = L"Candara";
    b.Size = a.Size - 1 + 10;
    b.Style = classlib::fsBold | classlib::fsItalic;
    b.Color = score < 4.0 ? kRed : score < 10.0 ? kOrange : kGreen;
    wchar_t num[16];
    swprintf(num, 16, L"%.1f", score);
    lblExaminfo->AddText(std::wstring(L" ") + num, b);
    // The index rates the areas checked: one not scanned again is not counted as checked.
    if (const int notScanned = NotScannedAgainCount(); phase == kPhaseScan && notScanned > 0) {
        TFontInfo c = a;
        c.Style = 0;
        c.Size = a.Size - 1;
        c.Color = kGrey;
        const int areas = engine_ ? engine_->GetAreaCount() : 6;
        lblExaminfo->AddText(L"  " + classlib::SafeFormat(TrExam(L"AreasChecked", L"(%d of %d areas checked)"),
                                                          L"(%d of %d areas checked)", {areas - notScanned, areas}),
                             c);
    }
    // Nothing to fix: no warning, whatever the index says.
    if (phase == kPhaseScan && CountProblems(true) == 0) ani1->SetStatus(WaStart);
    else if (phase == kPhaseScan) ani1->SetStatus(score < 4.0 ? Wainfo : score < 10.0 ? WaWarning : WaStart);
    else ani1->SetStatus(WaStart);
    health_ = score;
    lblExaminfo->Redraw();
}

int64_t TFrmExam::CountProblems(bool includePrivacy) const {
    if (!engine_) return 0;
    int64_t n = 0;
    for (int i = 0; i < engine_->GetAreaCount(); ++i) {
        const TExamBase* a = engine_->GetArea(i);
        switch (a->AreaId) {
        case kAreaJunk:
        case kAreaTraces:
        case kAreaPrivacy:
            if (a->AreaId == kAreaPrivacy && !includePrivacy) break;
            if (a->Trash)
                for (int k = 0; k < a->Trash->GetCount(); ++k)
                    if (a->Trash->GetItem(k)->Checked && a->Trash->GetItem(k)->FoundCount > 0)
                        n += a->Trash->GetItem(k)->FoundCount;
            break;
        case kAreaRegistry:
            // By findings, as the other areas count entries. After a fix: those it did not remove.
            if (a->GetResultCount() == 0) break;
            if (fixed_ || resultState_ == 2) {
                n += std::max<int64_t>(0, regFoundEntries_ - counts_.RegEntries);
                break;
            }
            if (TKelmTVItem* node = AreaNode(kAreaRegistry))
                for (int k = 0; k < node->GetCount(); ++k)
                    if (const TNodeData* d = DataOf(node->GetItem(k)); d && !d->CountText.empty() && !d->Done)
                        n += d->RegCount;
            break;
        case kAreaTuneup:
            if (a->Tuneup)
                for (const auto& item : a->Tuneup->Items)
                    if (item->Selected && !item->Optimized) ++n;
            break;
        case kAreaSecurity:
            if (a->Security)
                for (const auto& c : a->Security->Checks)
                    if (c->Selected && !c->IsSafe) ++n;
            break;
        default:
            break;
        }
    }
    return n;
}

void TFrmExam::DrawSummary(TBitmap32& dst, const RECT& r) {
    if (!imgstat->Visible() || !engine_) return;
    lastProblems_ = CountProblems(true);
    summaryText_.clear();
    classlib::TFont f = Font();
    f.SetSize(std::max(8, PublicFuns::GetTranslationFontSize()));
    int x = r.left, top = r.top;
    // A run of one colour, word by word: a word that does not fit the line goes to the summary's
    // second line, so no word is ever cut.
    auto run = [&](const std::wstring& text, TColor colour, bool bold) {
        f.SetColor(colour);
        f.SetStyle(bold ? classlib::fsBold : 0);
        size_t from = 0;
        while (from < text.size()) {
            size_t to = text.find(L' ', from);
            to = to == std::wstring::npos ? text.size() : to + 1;
            const std::wstring word = text.substr(from, to - from);
            const SIZE e = TextExtentOf(&f, word);
            const SIZE bare = TextExtentOf(&f, classlib::TrimRight(word));
            if (x > r.left && x + bare.cx > r.right && top + 40 <= r.bottom) {
                x = r.left;
                top += 20;
            }
            DrawTextOnBmp32(dst, &f, RECT{x, top, std::max<int>(x, r.right), top + 20}, word,
                            tfLeft | tfSingleLine | tfVCenter);
            x += e.cx;
            from = to;
        }
        summaryText_ += text;
    };
    const bool scan = phase_ == kPhaseScan;
    if (stopped_) {
        // The hint is longer than one line of the summary: it wraps into the summary's two lines.
        summaryText_ = scan ? TrExam(L"ReScanHint", L"We strongly recommend you to complete PC checkup to find more problems which slow your PC down.")
                            : TrExam(L"ReFixHint", L"We strongly recommend you to complete PC repair operation to make your computer faster.");
        f.SetColor(kDark);
        f.SetStyle(0);
        DrawTextOnBmp32(dst, &f, r, summaryText_, tfLeft | tfWordBreak | tfEndEllipsis);
        return;
    }
    if (scan) {
        run(TrMsg(L"ScannedSection", L"Scanned Sections:") + L" ", kDark, false);
        run(std::to_wstring(scannedSections_), kGreen, true);
        const std::wstring elapsed = TrMsg(L"ElapsedTime", L"Elapsed Time:") + L" " + PublicFuns::FormatDuration(elapsedMs_ / 1000);
        f.SetStyle(0);
        if (x + 20 + TextExtentOf(&f, elapsed).cx <= r.left + (r.right - r.left) / 2) {
            x += 20;
            summaryText_ += L" ";
            run(TrMsg(L"ElapsedTime", L"Elapsed Time:") + L" ", kDark, false);
            run(PublicFuns::FormatDuration(elapsedMs_ / 1000), kGreen, false);
        }
        x += 20;
        summaryText_ += L" ";
        run(TrMsg(L"Problems", L"Problems:") + L" ", kDark, false);
        run(std::to_wstring(lastProblems_), kOrange, true);
        // Problems counted over the areas checked only: those not scanned again are named apart.
        if (const int notScanned = NotScannedAgainCount(); notScanned > 0) {
            x += 20;
            summaryText_ += L" ";
            run(notScanned == 1 ? TrExam(L"OneAreaNotScanned", L"(1 area not scanned again)")
                                : classlib::SafeFormat(TrExam(L"AreasNotScanned", L"(%d areas not scanned again)"),
                                                       L"(%d areas not scanned again)", {notScanned}),
                kGrey, false);
        }
        return;
    }
    // After a fix: the sentence split at its numbers.
    if (resultState_ == 2) lastProblems_ = leftProblems_;
    const bool left = lastProblems_ > 0;
    const wchar_t* allFixed = L"Congratulations! %d Problems which need to be fixed have been fixed.";
    const std::wstring text =
        left ? TrExam(L"ExamEndHintFixed3", L"%d Problems have been fixed, %d are left to fix by hand.")
             : LanguageTexts::ForCount(TrExam(L"ExamEndHintFixed4", allFixed), fixedTotal_, allFixed,
                                       L"Congratulations! %d Problem which needed to be fixed has been fixed.");
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (size_t p = text.find(L"%d"); p != std::wstring::npos && parts.size() < (left ? 2u : 1u); p = text.find(L"%d", start)) {
        parts.push_back(text.substr(start, p - start));
        start = p + 2;
    }
    if (parts.size() != (left ? 2u : 1u)) return;   // a translation without its numbers draws nothing
    parts.push_back(text.substr(start));
    const int64_t numbers[2] = {fixedTotal_, lastProblems_};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!parts[i].empty()) run(parts[i], kDark, false);
        if (i + 1 < parts.size()) run(L" " + std::to_wstring(numbers[i]) + L" ", kOrange, true);
    }
}

void TFrmExam::UpdateButtons() {
    const bool running = engine_ && engine_->Running;
    auto fixButton = [this] {
        buttonFixes_ = true;
        btnfix->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmExam.btnfix.caption", L"Fix Now"));
    };
    auto againButton = [this] {
        buttonFixes_ = false;
        btnfix->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmExam.lblrecheck.caption", L"Checkup again"));
    };
    btnfix->SetVisible(!running);
    btnfix->SetEnabled(!running);
    bool link = false;
    if (phase_ == kPhaseNone && resultState_ == 1) {
        // Nothing run yet.
        fixButton();
    } else if (fixed_) {
        againButton();
        btnfix->Hide();
        link = true;
    } else if (stopped_ && phase_ == kPhaseScan) {
        if (CountProblems(false) > 0) {
            fixButton();
            link = true;
        } else {
            againButton();
        }
    } else if (health_ != 10.0 && !(phase_ == kPhaseScan && !stopped_ && CountProblems(true) == 0)) {
        fixButton();
        link = btnfix->Visible();
    } else {
        // Nothing left to fix (an index of 10, or no problem found): only "Checkup again".
        againButton();
        btnfix->Hide();
        link = true;
    }
    // No problem left to fix (none found, or all ignored): no warning either.
    if (!running && phase_ == kPhaseScan && !stopped_ && resultState_ == 0 && CountProblems(true) == 0)
        ani1->SetStatus(WaStart);
    // The button's face is light: its caption is orange while problems wait for a fix, else dark.
    btnfix->Font().SetColor(buttonFixes_ && health_ < 10.0 && phase_ == kPhaseScan ? kOrange : kDark);
    btncancel->SetVisible(running);
    lblrecheck->SetVisible(link && !running);
    pnlexam->Redraw();
}

void TFrmExam::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    Font().SetName(face.empty() ? L"Tahoma" : face);
    for (int i = 0; i < ComponentCount(); ++i) {
        if (auto* b = dynamic_cast<TKelmButton*>(Components(i))) {
            b->Font().SetName(Font().Name());
            if (b != btnfix)
                b->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmExam." + b->Name + L".caption", b->Caption()));
        } else if (auto* l = dynamic_cast<TKelmLabel*>(Components(i))) {
            l->Font().SetName(Font().Name());
            if (!l->Name.empty())
                l->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmExam." + l->Name + L".caption", l->Caption()));
        }
    }
    tvExam->Font().SetName(Font().Name());
    classlib::TFont f = Font();
    const SIZE e = TextExtentOf(&f, TrMsg(L"Ignore", L"Ignore"));
    ignoreWidth_ = std::max<int>(20, e.cx);
    ignoreHeight_ = std::max<int>(12, e.cy);
    tvExam->Redraw();
    if (phase_ != kPhaseNone || resultState_ != 1) {
        if (engine_ && !engine_->Running) ShowResultText(resultState_ == 2 ? kPhaseNone : kPhaseScan);
    }
    UpdateButtons();
}
