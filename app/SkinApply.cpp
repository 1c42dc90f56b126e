#include "app/SkinApply.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Controls/Kelm/DefaultSkin.h"
#include "Controls/Kelm/KelmPanel.h"
#include "classlib/Picture.h"
#include "classlib/PngImage.h"
#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/FileSystemSeam.h"
#include "public/PublicFuns.h"
#include "public/ChangeDoor.h"
#include "public/ZipArchive.h"

using classlib::TBitmap32;
using classlib::TColor;
using USkinItem::TSkinItem;
using ZipArchive::TReadResult;

namespace SkinApply {

namespace {

std::wstring LowerExt(const std::wstring& name) { return classlib::LowerCase(classlib::ExtractFileExt(name)); }

// The designed frame with its face and caption band taken out, so that a skin picture or colour
// drawn below shows through: only the outer band (shadow) and a two-pixel edge stay.
TBitmap32 MakeOverlay(const TBitmap32& frame) {
    TBitmap32 out;
    out.Assign(frame);
    const int w = frame.Width(), h = frame.Height();
    auto opaque = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && (frame.Pixel(x, y) >> 24) == 0xFF;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (opaque(x, y) && opaque(x - 2, y) && opaque(x + 2, y) && opaque(x, y - 2) && opaque(x, y + 2))
                out.SetPixel(x, y, 0);
    out.DrawMode = frame.DrawMode;
    out.CombineMode = frame.CombineMode;
    return out;
}

void SetFontColor(classlib::TFont& f, const std::wstring& text) {
    if (text.empty()) return;
    if (auto c = USkinItem::ParseColorText(text)) f.SetColor(*c);
}

}  // namespace

bool DecodePictureBytes(const std::string& bytes, const std::wstring& name, TBitmap32& out) {
    const std::wstring ext = LowerExt(name);
    if (bytes.empty()) return false;
    if (ext == L".png") {
        classlib::TPngImage png;
        if (!png.LoadFromBytes(bytes)) return false;
        png.AssignTo(out);
        return !out.Empty();
    }
    if (ext != L".jpg" && ext != L".jpeg" && ext != L".bmp") return false;
    // Read by the imaging component from memory: no file is made for it.
    TBitmap32 b;
    if (!classlib::DecodeImageBytes(bytes, b) || b.Empty()) return false;
    out.Assign(b);
    return true;
}

namespace {
std::wstring FullPath(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (!n) return {};
    std::wstring out(n, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
    if (!got || got >= n) return {};
    out.resize(got);
    return out;
}
}  // namespace

bool IsInThemesFolder(const std::wstring& path, const std::wstring& themesFolder) {
    const std::wstring file = FullPath(path), folder = FullPath(themesFolder);
    if (file.empty() || folder.empty()) return false;
    std::wstring bare = folder;
    while (!bare.empty() && (bare.back() == L'\\' || bare.back() == L'/')) bare.pop_back();
    return PublicFuns::IsPathInFolder(file, folder) && !classlib::SameText(file, bare) &&
           !classlib::SameText(file, bare + L"\\");
}

bool DeleteBrokenPackage(const std::wstring& path, const std::wstring& themesFolder) {
    // Only a package inside the program's own themes folder is ever removed; one the user keeps
    // anywhere else stays where it is.
    if (!IsInThemesFolder(path, themesFolder)) return false;
    // What was found broken: still no archive, and the size and write time seen then.
    std::vector<std::string> names;
    WIN32_FILE_ATTRIBUTE_DATA seen{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &seen) || ZipArchive::ListEntries(path, names))
        return false;
    HANDLE h = FileSystemSeam::OpenObject(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE) return false;
    FileSystemSeam::TObjectFacts facts;
    BY_HANDLE_FILE_INFORMATION now{};
    bool ok = FileSystemSeam::QueryObject(h, path, facts) && !facts.IsDirectory() && !facts.NameOnly() &&
              GetFileInformationByHandle(h, &now) && now.nFileSizeLow == seen.nFileSizeLow &&
              now.nFileSizeHigh == seen.nFileSizeHigh &&
              CompareFileTime(&now.ftLastWriteTime, &seen.ftLastWriteTime) == 0;
    if (ok) ok = FileSystemSeam::DeleteObject(h);
    CloseHandle(h);
    return ok;
}

std::optional<std::wstring> InstallSkinFromArgs(const std::vector<std::wstring>& args,
                                                const std::wstring& programFolder) {
    if (args.size() < 2) return std::nullopt;
    std::wstring file = args[1];
    for (size_t i = 2; i < args.size(); ++i) file += L" " + args[i];
    const DWORD attr = GetFileAttributesW(file.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY) || LowerExt(file) != L".vskn")
        return std::nullopt;
    const std::wstring themes = programFolder + L"Themes\\";
    const size_t slash = file.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? file : file.substr(slash + 1);
    // Already in the themes folder: chosen where it lies.
    if (IsInThemesFolder(file, themes)) return file;
    const std::wstring target = themes + name;
    // An installed package of that name is never overwritten: it stays the one chosen.
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return target;
    // The package is read once and, when it is an archive, those very bytes become a new file of the
    // themes folder (with that folder's access list); the user's file then goes, as a move would take
    // it. A rename would bring the user's file itself, with its owner and access list and any other
    // name it has, into a folder only administrators may write.
    std::string bytes, probe;
    // Read once, through one handle; no larger than a downloaded package may be.
    constexpr unsigned long long kMaxPackage = 64ull << 20;
    if (!classlib::ReadFileBytes(file, bytes, kMaxPackage)) return std::nullopt;
    // A file that is no package stays where the user keeps it, untouched.
    if (ZipArchive::ReadEntryFromBytes(bytes, "skin.ini", probe) == ZipArchive::TReadResult::NotArchive)
        return std::nullopt;
    CreateDirectoryW(themes.c_str(), nullptr);
    if (!classlib::WriteFileBytes(target, bytes)) return std::nullopt;
    ChangeDoor::DeleteAsWritten(file);
    return target;
}

void SetPanelsAlpha(classlib::TWinControl* parent, int alpha) {
    if (!parent) return;
    for (int i = 0; i < parent->ControlCount(); ++i) {
        classlib::TControl* c = parent->Controls(i);
        if (auto* panel = dynamic_cast<kelm::TKelmPanel*>(c)) {
            if (panel->Alpha() > 219) {
                panel->SetAlpha(alpha);
                SetPanelsAlpha(panel, alpha);
            }
        } else if (auto* frame = dynamic_cast<kelm::TKelmFrameControl*>(c)) {
            SetPanelsAlpha(frame, alpha);
        }
    }
}

TSkinApplier::TSkinApplier(const TSkinTargets& targets, const std::wstring& programFolder,
                           const USkinItem::TPackageKeys& keys)
    : t_(targets), programFolder_(programFolder), keys_(keys) {
    if (t_.FrameStyle) {
        designedFrame_.Assign(t_.FrameStyle->ImgForm);
        designedFrame_.DrawMode = t_.FrameStyle->ImgForm.DrawMode;
        designedFrame_.CombineMode = t_.FrameStyle->ImgForm.CombineMode;
        overlayFrame_ = MakeOverlay(designedFrame_);
    }
    if (t_.Frame) designedColor_ = t_.Frame->Color();
    if (t_.Sections[0]) designedTabBg_.Assign(t_.Sections[0]->ImgBtn);
    tabBase_.Assign(designedTabBg_);
    if (t_.TabFont)
        fontBase_ = {t_.TabFont->FontSelect.Color(), t_.TabFont->FontOver.Color(), t_.TabFont->FontDown.Color()};
    for (size_t i = 0; i < t_.Sections.size(); ++i)
        if (t_.Sections[i]) designedIcons_[i].Assign(t_.Sections[i]->Graph);
}

const TSkinItem* TSkinApplier::DefaultItem() {
    if (!defaultRead_) {
        defaultRead_ = true;
        std::string ini;
        if (USkinItem::OpenPackageEntry(DefaultPackage(), L"skin.ini", keys_, ini) == TReadResult::Ok)
            default_ = USkinItem::ReadSkinIni(classlib::DecodeText(ini), DefaultPackage());
    }
    return default_ ? &*default_ : nullptr;
}

bool TSkinApplier::ReadPng(const TSkinItem& item, const std::wstring TSkinItem::*key, TBitmap32& out) {
    auto read = [&](const TSkinItem& from) {
        const std::wstring& entry = from.*key;
        if (entry.empty()) return false;
        std::string bytes;
        if (USkinItem::OpenPackageEntry(from.FileName, entry, keys_, bytes) != TReadResult::Ok) return false;
        classlib::TPngImage png;
        if (!png.LoadFromBytes(bytes)) return false;
        png.AssignTo(out);
        return !out.Empty();
    };
    if (read(item)) return true;
    if ((item.*key).empty() && !item.IsDefault())
        if (const TSkinItem* d = DefaultItem()) return read(*d);
    return false;
}

void TSkinApplier::ApplySkinItem(const TSkinItem& item) {
    if (t_.StopAnimation) t_.StopAnimation();
    if (t_.Frame) SetFontColor(t_.Frame->CaptionFont, item.MainCaptionColor);
    if (t_.TabFont) {
        SetFontColor(t_.TabFont->FontNormal, item.BtnNormalColor);
        SetFontColor(t_.TabFont->FontOver, item.BtnOverColor);
        SetFontColor(t_.TabFont->FontDown, item.BtnDownColor);
        SetFontColor(t_.TabFont->FontFocus, item.BtnFocusColor);
        SetFontColor(t_.TabFont->FontSelect, item.BtnSelectColor);
        SetFontColor(t_.TabFont->FontDisable, item.BtnDisableColor);
    }
    // The button picture of all six section buttons: the skin's, else the default skin's, else the
    // designed one (a skin chosen after another never keeps the other's picture).
    TBitmap32 tab;
    const bool haveTab = ReadPng(item, &TSkinItem::MainBtnTabBg, tab);
    if (haveTab || item.MainBtnTabBg.empty()) {
        tabBase_.Assign(haveTab ? tab : designedTabBg_);
        for (kelm::TKelmButton* b : t_.Sections)
            if (b) {
                b->SetImgBtn(tabBase_);
                b->ImageChanged();
            }
    }
    // A skin that names no selection of its own (a colour, another package's picture) has the
    // selection follow its frame; the default skin and a package with its own keep theirs.
    tintTabs_ = item.MainBtnTabBg.empty() && !item.IsDefault();
    tintFonts_ = item.BtnSelectColor.empty() && !item.IsDefault();
    if (t_.TabFont)
        fontBase_ = {t_.TabFont->FontSelect.Color(), t_.TabFont->FontOver.Color(), t_.TabFont->FontDown.Color()};
    ApplyExamButton(item);
    // Section icons: when the skin names none, the default skin's (or the designed ones).
    const std::wstring TSkinItem::*icons[6] = {&TSkinItem::Btncheckup, &TSkinItem::Btnsysclean, &TSkinItem::Btnsystune,
                                               &TSkinItem::Btnprivacy, &TSkinItem::BtnSysMon,   &TSkinItem::BtnRescue};
    const bool ownIcons = !item.Btncheckup.empty();
    for (size_t i = 0; i < 6; ++i) {
        kelm::TKelmButton* b = t_.Sections[i];
        if (!b) continue;
        TBitmap32 icon;
        if (ownIcons) {
            if ((item.*icons[i]).empty()) continue;
            if (ReadPng(item, icons[i], icon)) b->SetGraph(icon);
        } else {
            b->SetGraph(ReadPng(item, icons[i], icon) ? icon : designedIcons_[i]);
        }
    }
    for (kelm::TKelmButton* b : t_.Sections)
        if (b) b->Redraw();
}

void TSkinApplier::ApplyExamButton(const TSkinItem& item) {
    kelm::TKelmButton* btn = t_.ExamButton ? t_.ExamButton() : nullptr;
    if (!btn) return;
    if (kelm::TKelmFontStyle* fs = btn->FontStyle()) {
        SetFontColor(fs->FontNormal, item.BtnExamNormalColor);
        SetFontColor(fs->FontOver, item.BtnExamOverColor);
        SetFontColor(fs->FontDown, item.BtnExamDownColor);
    }
    btn->CaptionTopFix = item.BtnExamTopy;
    btn->CaptionLeftFix = item.BtnExamLeftx;
    TBitmap32 pic;
    if (!ReadPng(item, &TSkinItem::BtnExam, pic)) {
        btn->Redraw();
        return;
    }
    btn->SetImgBtn(pic);
    btn->BtnStateCount = 3;
    btn->ImageChanged();
    classlib::TControl* panel = t_.ExamPanel ? t_.ExamPanel() : nullptr;
    const int width = pic.Width() / 3;
    int left = btn->Left(), top = btn->Top();
    if (panel) {
        if (item.BtnExamX > 0 || item.BtnExamY > 0) {
            if (item.BtnExamX > 0 && item.BtnExamX < panel->Width()) left = item.BtnExamX;
            if (item.BtnExamY > 0 && item.BtnExamY < panel->Height()) top = item.BtnExamY;
        } else {
            left = (panel->Width() - width) / 2;
            top = 171;
        }
    }
    btn->SetBounds(left, top, width, pic.Height());
    btn->Redraw();
}

namespace {
struct TFollowers {
    int Next = 1;
    std::vector<std::pair<int, std::function<void()>>> List;
};
// Never freed: a window freed while the process ends (after the statics) still finds the list.
TFollowers& Followers() {
    static TFollowers* f = new TFollowers;
    return *f;
}
}  // namespace

TSkinFollower::TSkinFollower(classlib::TComponent* owner, std::function<void()> retake) : TComponent(owner) {
    id_ = Followers().Next++;
    Followers().List.emplace_back(id_, std::move(retake));
}

TSkinFollower::~TSkinFollower() {
    auto& list = Followers().List;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->first == id_) {
            list.erase(it);
            break;
        }
}

void BroadcastSkinChange() {
    // A follower may be freed by another's Retake: each is looked up again before it runs.
    std::vector<int> ids;
    for (const auto& f : Followers().List) ids.push_back(f.first);
    for (int id : ids) {
        std::function<void()> retake;
        for (const auto& f : Followers().List)
            if (f.first == id) retake = f.second;
        if (retake) retake();
    }
}

int SkinFollowerCount() { return static_cast<int>(Followers().List.size()); }

void PutFrameSkin(kelm::TKelmForm& frame, kelm::TKelmFormStyle& style, const TBitmap32* picture, TColor color) {
    const bool hasPicture = picture && !picture->Empty();
    if (!hasPicture && color == classlib::clNone) return;
    const TBitmap32 designed = [&] {
        TBitmap32 b;
        b.Assign(style.ImgForm);
        b.DrawMode = style.ImgForm.DrawMode;
        b.CombineMode = style.ImgForm.CombineMode;
        return b;
    }();
    style.SetImgForm(MakeOverlay(designed));
    if (hasPicture) {
        frame.SetSkinPic(picture);
    } else {
        frame.SetColor(color);
        frame.SetSkinPic(nullptr);
    }
    frame.ApplySkinPic();
}

namespace {
// Hue (degrees), saturation and value of an RGB colour, and back.
struct THsv {
    double H = 0, S = 0, V = 0;
};
THsv ToHsv(int r, int g, int b) {
    const double rf = r / 255.0, gf = g / 255.0, bf = b / 255.0;
    const double hi = std::max({rf, gf, bf}), lo = std::min({rf, gf, bf}), d = hi - lo;
    THsv o;
    o.V = hi;
    o.S = hi > 0 ? d / hi : 0;
    if (d > 0) {
        double h = hi == rf ? std::fmod((gf - bf) / d, 6.0) : hi == gf ? (bf - rf) / d + 2 : (rf - gf) / d + 4;
        h *= 60;
        o.H = h < 0 ? h + 360 : h;
    }
    return o;
}
void FromHsv(const THsv& c, int& r, int& g, int& b) {
    const double h = std::fmod(c.H, 360.0) / 60.0, f = h - std::floor(h);
    const double p = c.V * (1 - c.S), q = c.V * (1 - c.S * f), t = c.V * (1 - c.S * (1 - f));
    double rf = c.V, gf = t, bf = p;
    switch (static_cast<int>(std::floor(h)) % 6) {
    case 0: rf = c.V, gf = t, bf = p; break;
    case 1: rf = q, gf = c.V, bf = p; break;
    case 2: rf = p, gf = c.V, bf = t; break;
    case 3: rf = p, gf = q, bf = c.V; break;
    case 4: rf = t, gf = p, bf = c.V; break;
    default: rf = c.V, gf = p, bf = q; break;
    }
    r = static_cast<int>(std::lround(rf * 255));
    g = static_cast<int>(std::lround(gf * 255));
    b = static_cast<int>(std::lround(bf * 255));
}
// The designed selection's blues: hues from cyan-blue to violet-blue with some colour in them.
bool IsDesignedBlue(const THsv& c) { return c.S > 0.04 && c.H >= 185 && c.H <= 250; }
// The target: Colour's hue, and its greyness (a grey skin turns the blues grey, not to a hue).
bool TargetOf(TColor colour, THsv& target) {
    if (colour == classlib::clNone) return false;
    const unsigned c = static_cast<unsigned>(colour);
    target = ToHsv(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return true;
}
THsv Tinted(THsv c, const THsv& target) {
    c.H = target.H;
    // A skin colour with little colour in it takes the colour out of the selection in proportion.
    if (target.S < 0.5) c.S *= target.S / 0.5;
    return c;
}
}  // namespace

TColor SelectionColour(const TBitmap32* framePicture, TColor frameColour) {
    if (framePicture && !framePicture->Empty()) return CaptionBandColour(*framePicture, classlib::clNone);
    return frameColour;
}

TBitmap32 TintToColour(const TBitmap32& picture, TColor colour) {
    TBitmap32 out;
    out.Assign(picture);
    out.DrawMode = picture.DrawMode;
    out.CombineMode = picture.CombineMode;
    THsv target;
    if (!TargetOf(colour, target)) return out;
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x) {
            const std::uint32_t p = out.Pixel(x, y);
            if ((p >> 24) == 0) continue;
            const THsv c = ToHsv((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            if (!IsDesignedBlue(c)) continue;
            int r = 0, g = 0, b = 0;
            FromHsv(Tinted(c, target), r, g, b);
            out.SetPixel(x, y, (p & 0xFF000000u) | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
                                   static_cast<std::uint32_t>(b));
        }
    return out;
}

TColor TintColour(TColor designed, TColor colour) {
    THsv target;
    if (!TargetOf(colour, target) || designed == classlib::clNone) return designed;
    const unsigned d = static_cast<unsigned>(designed);
    const THsv c = ToHsv(d & 0xFF, (d >> 8) & 0xFF, (d >> 16) & 0xFF);
    if (!IsDesignedBlue(c)) return designed;
    int r = 0, g = 0, b = 0;
    FromHsv(Tinted(c, target), r, g, b);
    return static_cast<TColor>(r | g << 8 | b << 16);
}

TColor CaptionBandColour(const TBitmap32& picture, TColor fallback) {
    std::uint64_t r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < std::min(30, picture.Height()); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint32_t c = picture.Pixel(x, y);
            r += (c >> 16) & 0xFF, g += (c >> 8) & 0xFF, b += c & 0xFF, ++n;
        }
    if (n == 0) return fallback;
    return static_cast<TColor>((r / n) | ((g / n) << 8) | ((b / n) << 16));
}

const TBitmap32* TSkinApplier::FramePicture() const {
    if (designed_ || !t_.Frame) return nullptr;
    const TBitmap32* pic = t_.Frame->SkinBitmap();
    return pic && !pic->Empty() ? pic : nullptr;
}

TColor TSkinApplier::FrameColor() const {
    if (designed_ || !t_.Frame || FramePicture()) return classlib::clNone;
    return t_.Frame->Color();
}

void TSkinApplier::RetintSelection() {
    const TColor colour = SelectionColour(FramePicture(), FrameColor());
    if (!tabBase_.Empty()) {
        const TBitmap32 tab = tintTabs_ ? TintToColour(tabBase_, colour) : tabBase_;
        for (kelm::TKelmButton* b : t_.Sections)
            if (b) {
                b->SetImgBtn(tab);
                b->ImageChanged();
            }
    }
    if (t_.TabFont) {
        classlib::TFont* fonts[3] = {&t_.TabFont->FontSelect, &t_.TabFont->FontOver, &t_.TabFont->FontDown};
        for (size_t i = 0; i < 3; ++i) fonts[i]->SetColor(tintFonts_ ? TintColour(fontBase_[i], colour) : fontBase_[i]);
    }
    for (kelm::TKelmButton* b : t_.Sections)
        if (b) b->Redraw();
}

void TSkinApplier::SetFrameColor(TColor color) {
    if (!t_.Frame) return;
    designed_ = false;
    if (t_.FrameStyle) t_.FrameStyle->SetImgForm(overlayFrame_);
    t_.Frame->SetColor(color);
    t_.Frame->SetSkinPic(nullptr);
    t_.Frame->ApplySkinPic();
    RetintSelection();
    BroadcastSkinChange();
}

void TSkinApplier::SetFramePicture(const TBitmap32& picture) {
    if (!t_.Frame) return;
    designed_ = false;
    if (t_.FrameStyle) t_.FrameStyle->SetImgForm(overlayFrame_);
    t_.Frame->SetSkinPic(&picture);
    t_.Frame->ApplySkinPic();
    RetintSelection();
    BroadcastSkinChange();
}

void TSkinApplier::RestoreDesignedFrame() {
    if (!t_.Frame) return;
    designed_ = true;
    if (t_.FrameStyle) t_.FrameStyle->SetImgForm(designedFrame_);
    t_.Frame->SetColor(designedColor_);
    t_.Frame->SetSkinPic(nullptr);
    t_.Frame->ApplySkinPic();
    RetintSelection();
    BroadcastSkinChange();
}

bool TSkinApplier::ApplyFrame(const TSkinItem& item) {
    if (!item.Frame.empty()) {
        std::string bytes;
        TBitmap32 pic;
        if (USkinItem::OpenPackageEntry(item.FileName, item.Frame, keys_, bytes) != TReadResult::Ok ||
            !DecodePictureBytes(bytes, item.Frame, pic))
            return false;
        SetFramePicture(pic);
        return true;
    }
    if (!item.MainColor.empty())
        if (auto c = USkinItem::ParseColorText(item.MainColor)) {
            SetFrameColor(*c);
            return true;
        }
    RestoreDesignedFrame();
    return true;
}

std::wstring ThemeToLoad(const std::wstring& themeFile, const std::wstring& programFolder) {
    const std::wstring themes = programFolder + L"Themes\\";
    const std::wstring ext = LowerExt(themeFile);
    // config.ini is the user's to write: a skin file is loaded only from the program's themes folder.
    if (themeFile.empty() || (!ext.empty() && (!IsInThemesFolder(themeFile, themes) ||
                                               GetFileAttributesW(themeFile.c_str()) == INVALID_FILE_ATTRIBUTES)))
        return themes + L"Default.vskn";
    return themeFile;
}

TColor ThemeSelectionColour(const std::wstring& themeFile, const std::wstring& programFolder,
                            const USkinItem::TPackageKeys& keys) {
    const std::wstring theme = ThemeToLoad(themeFile, programFolder);
    const std::wstring kind = LowerExt(theme);
    if (kind.empty()) {
        const auto c = USkinItem::ParseColorText(theme);
        return c ? *c : classlib::clNone;
    }
    TBitmap32 pic;
    if (kind != L".vskn")
        return classlib::DecodeImageFile(theme, pic) && !pic.Empty() ? SelectionColour(&pic, classlib::clNone)
                                                                     : classlib::clNone;
    std::string ini;
    if (USkinItem::OpenPackageEntry(theme, L"skin.ini", keys, ini) != TReadResult::Ok) return classlib::clNone;
    const TSkinItem item = USkinItem::ReadSkinIni(classlib::DecodeText(ini), theme);
    // The frame as the main window puts it on: its picture, else its colour, else the designed look.
    if (!item.Frame.empty()) {
        std::string bytes;
        if (USkinItem::OpenPackageEntry(theme, item.Frame, keys, bytes) != TReadResult::Ok ||
            !DecodePictureBytes(bytes, item.Frame, pic) || pic.Empty())
            return classlib::clNone;
        return SelectionColour(&pic, classlib::clNone);
    }
    if (!item.MainColor.empty())
        if (const auto c = USkinItem::ParseColorText(item.MainColor)) return *c;
    return classlib::clNone;
}

std::wstring TSkinApplier::LoadCurrentSkin(const std::wstring& themeFile) {
    const std::wstring theme = ThemeToLoad(themeFile, programFolder_);
    const std::wstring kind = LowerExt(theme);
    if (kind.empty()) {
        // A colour text; one that is no colour leaves the designed look. The selection follows it.
        tintTabs_ = tintFonts_ = true;
        if (auto c = USkinItem::ParseColorText(theme)) SetFrameColor(*c);
        return theme;
    }
    if (kind != L".vskn") {
        tintTabs_ = tintFonts_ = true;
        TBitmap32 pic;
        if (classlib::DecodeImageFile(theme, pic) && !pic.Empty()) SetFramePicture(pic);
        return theme;
    }
    std::string ini;
    lastRead_ = USkinItem::OpenPackageEntry(theme, L"skin.ini", keys_, ini);
    if (lastRead_ != TReadResult::Ok) {
        // Only a file that is no archive at all is removed; one that cannot be opened now (held by
        // another program, no access) or whose entry does not unpack stays. The designed look stays.
        if (lastRead_ == TReadResult::NotArchive) DeleteBrokenPackage(theme, ThemesFolder());
        return programFolder_ + L"Themes\\default.vskn";
    }
    const TSkinItem item = USkinItem::ReadSkinIni(classlib::DecodeText(ini), theme);
    ApplySkinItem(item);
    ApplyFrame(item);
    return theme;
}

}  // namespace SkinApply
