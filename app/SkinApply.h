// The current skin on the main window: loads the skin named by ThemeFile (a package, a picture or a
// colour text) and puts a skin description onto the frame, the section buttons and the home page's
// checkup button. The window only hands over its controls and calls these.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmFormStyle.h"
#include "Controls/Kelm/KelmStyles.h"
#include "app/USkinItem.h"
#include "classlib/Bitmap32.h"
#include "classlib/Components.h"

namespace SkinApply {

// The controls a skin changes.
struct TSkinTargets {
    kelm::TKelmForm* Frame = nullptr;
    kelm::TKelmFormStyle* FrameStyle = nullptr;
    kelm::TKelmFontStyle* TabFont = nullptr;
    // Checkup, Cleaner, Tune-up, Privacy, Monitor, Assistance.
    std::array<kelm::TKelmButton*, 6> Sections{};
    // The home page's checkup button and the panel it sits in, when they exist.
    std::function<kelm::TKelmButton*()> ExamButton;
    std::function<classlib::TControl*()> ExamPanel;
    // Stops the window's mask animation and resets its counter.
    std::function<void()> StopAnimation;
};

// Decodes picture bytes by the entry or file name's extension: ".png", ".jpg", ".jpeg" or ".bmp";
// any other extension, or bytes that do not decode, give false.
bool DecodePictureBytes(const std::string& bytes, const std::wstring& name, classlib::TBitmap32& out);

// True when path lies inside the themes folder (full paths, whole components, any case), not the
// folder itself.
bool IsInThemesFolder(const std::wstring& path, const std::wstring& themesFolder);
// Deletes a package file that is no readable archive, through one handle on the file itself, only
// when it lies inside the program's themes folder and is still a plain file of the size and write
// time seen when it was checked. False when nothing was deleted.
bool DeleteBrokenPackage(const std::wstring& path, const std::wstring& themesFolder);

// Installs a skin file named on the command line ("/skn" followed by the file name, possibly split
// on blanks): a ".vskn" file outside ProgramFolder\Themes\ is moved there when it is a readable
// archive (keeping its name; an installed package of that name is kept and chosen instead): its bytes,
// read once, become a new file there and the user's file goes; one that is no archive stays where it
// is and nothing is chosen.
// Returns the new ThemeFile, or nothing when the file is missing, of another extension or cannot
// be moved.
std::optional<std::wstring> InstallSkinFromArgs(const std::vector<std::wstring>& args,
                                                const std::wstring& programFolder);

// Sets the opacity of every panel below Parent whose opacity is above 219 (and of the panels below
// those, and below frame controls); panels of 219 or less and other controls are left alone.
void SetPanelsAlpha(classlib::TWinControl* parent, int alpha);

// Puts a main window's frame skin onto a dialog's frame: the picture when there is one, else the
// colour (when not clNone), drawn below the dialog's designed frame with its face and caption band
// taken out; with neither the dialog keeps its designed look. The frame is rebuilt.
void PutFrameSkin(kelm::TKelmForm& frame, kelm::TKelmFormStyle& style, const classlib::TBitmap32* picture,
                  classlib::TColor color);

// The mean colour of a skin picture's caption band (its top 30 rows), for windows that draw their
// caption in one colour; Fallback for an empty picture.
classlib::TColor CaptionBandColour(const classlib::TBitmap32& picture, classlib::TColor fallback);

// The colour a selection shows under a frame skin: the frame's colour, or the mean colour of its
// picture's caption band; clNone for the designed look (the selection keeps its designed blue).
classlib::TColor SelectionColour(const classlib::TBitmap32* framePicture, classlib::TColor frameColour);
// The skin file or colour text the main window loads for ThemeFile (ProgramFolder with a trailing
// backslash): ThemeFile itself, or the default package (ProgramFolder\Themes\Default.vskn) for an
// empty name and for a file that is missing or lies outside the program's themes folder.
std::wstring ThemeToLoad(const std::wstring& themeFile, const std::wstring& programFolder);
// The colour a selection shows under the skin ThemeFile names, as the main window shows it (its
// frame's colour, or the mean colour of its frame picture's caption band), for the programs that
// show the skin without the main window; clNone for the designed look and for a skin that does not
// read.
classlib::TColor ThemeSelectionColour(const std::wstring& themeFile, const std::wstring& programFolder,
                                      const USkinItem::TPackageKeys& keys);
// The designed look's blue turned to the hue of Colour: every pixel of a blue hue keeps its
// saturation, brightness and alpha and takes Colour's hue (greys and other hues stay); a copy for
// clNone.
classlib::TBitmap32 TintToColour(const classlib::TBitmap32& picture, classlib::TColor colour);
classlib::TColor TintColour(classlib::TColor designed, classlib::TColor colour);

// The main window's skin reaches every open window that shows it: each such window keeps a follower
// (a component it owns), whose Retake runs after every change of the main window's frame skin.
class TSkinFollower : public classlib::TComponent {
public:
    TSkinFollower(classlib::TComponent* owner, std::function<void()> retake);
    ~TSkinFollower() override;

private:
    int id_;
};
// Runs every follower's Retake (the applier does after each change of the frame).
void BroadcastSkinChange();
// The number of followers now (tests).
int SkinFollowerCount();

class TSkinApplier {
public:
    // Remembers the window's designed look (the default skin's pictures when no package has them).
    TSkinApplier(const TSkinTargets& targets, const std::wstring& programFolder, const USkinItem::TPackageKeys& keys);

    // Loads the skin ThemeFile names and returns the ThemeFile to store (the default package when
    // the name was empty, named a file outside the themes folder or a missing file, or a broken
    // package that was removed). A colour text needs no file.
    std::wstring LoadCurrentSkin(const std::wstring& themeFile);
    // Puts a skin description's colours and pictures onto the section buttons and the checkup button.
    void ApplySkinItem(const USkinItem::TSkinItem& item);
    // Puts a description's frame onto the frame: its Frame picture, else its MainColor, else the
    // designed frame. False when the frame picture could not be read (the frame is left as it was).
    bool ApplyFrame(const USkinItem::TSkinItem& item);
    void SetFrameColor(classlib::TColor color);
    void SetFramePicture(const classlib::TBitmap32& picture);
    void RestoreDesignedFrame();
    // What the frame shows now, as the dialogs take it: its picture, else its colour; neither while
    // it shows the designed look.
    const classlib::TBitmap32* FramePicture() const;
    classlib::TColor FrameColor() const;

    // The default package (ProgramFolder\Themes\Default.vskn) and its description, when it reads.
    std::wstring DefaultPackage() const { return programFolder_ + L"Themes\\Default.vskn"; }
    std::wstring ThemesFolder() const { return programFolder_ + L"Themes\\"; }
    const USkinItem::TPackageKeys& Keys() const { return keys_; }
    kelm::TKelmForm* Frame() const { return t_.Frame; }
    // The result of the last package read (for the tests and the log).
    ZipArchive::TReadResult LastRead() const { return lastRead_; }

private:
    // A PNG entry of the item's package, else of the default package (unless the item is the
    // default skin); false when neither has it.
    bool ReadPng(const USkinItem::TSkinItem& item, const std::wstring USkinItem::TSkinItem::*key,
                 classlib::TBitmap32& out);
    const USkinItem::TSkinItem* DefaultItem();
    void ApplyExamButton(const USkinItem::TSkinItem& item);
    // The section buttons' selection (their picture and their selected, hot and pressed captions) in
    // the frame's colour, where the skin gives none of its own.
    void RetintSelection();

    TSkinTargets t_;
    std::wstring programFolder_;
    USkinItem::TPackageKeys keys_;
    classlib::TBitmap32 designedFrame_, overlayFrame_, designedTabBg_;
    std::array<classlib::TBitmap32, 6> designedIcons_;
    classlib::TColor designedColor_ = classlib::clNone;
    bool designed_ = true;   // the frame shows the designed look (no skin picture or colour)
    // What the section buttons show before the tint, and whether the skin leaves them to the tint.
    classlib::TBitmap32 tabBase_;
    std::array<classlib::TColor, 3> fontBase_{};   // select, over, down
    bool tintTabs_ = false, tintFonts_ = false;
    bool defaultRead_ = false;
    std::optional<USkinItem::TSkinItem> default_;
    ZipArchive::TReadResult lastRead_ = ZipArchive::TReadResult::Ok;
};

}  // namespace SkinApply
