// A windowless PNG progress bar: background, load bar (a second value under the main bar), main
// bar and a shine that sweeps over the filled part. A bar that opts in mirrors its position on the
// taskbar button of the program's main window; the taskbar is reached through a replaceable seam.
#pragma once
#include <functional>
#include <memory>
#include "Controls/Vusk/VuskGraphicControl.h"
#include "classlib/Timer.h"

namespace vusk {

// The taskbar button's progress display (the shell's taskbar list on the real system).
class ITaskbarProgress {
public:
    virtual ~ITaskbarProgress() = default;
    enum TState { NoProgress = 0, Indeterminate = 1, Normal = 2, Error = 4, Paused = 8 };
    virtual void SetProgressState(HWND wnd, TState state) = 0;
    virtual void SetProgressValue(HWND wnd, unsigned long long completed, unsigned long long total) = 0;
};
using TTaskbarFactory = std::function<std::unique_ptr<ITaskbarProgress>()>;
// Replaces how bars obtain the taskbar (tests install a spy); an empty function restores the shell's.
void SetTaskbarFactory(TTaskbarFactory factory);
// The shell's taskbar list, or null when the system offers none.
std::unique_ptr<ITaskbarProgress> CreateShellTaskbar();

class TVuskProgress : public TVuskGraphicControl {
public:
    explicit TVuskProgress(TComponent* owner);
    ~TVuskProgress() override;

    TVuskProgressKind Kind() const { return kind_; }
    void SetKind(TVuskProgressKind v) { kind_ = v; Redraw(); }
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    int LoadValue() const { return load_; }
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    void SetLoadValue(int v);
    TPngImage ImgBack, ImgLoad, ImgFront, ImgAni;
    TVuskPadding ImgSplit;
    bool AniActive() const { return aniActive_; }
    void SetAniActive(bool v);
    int DrawInterval() const { return interval_; }
    void SetDrawInterval(int v);
    bool ShowPrecent = false;
    std::wstring AheadPrecentStr;

    // Opt-in: mirror Position on the main window's taskbar button (Windows 7 and later).
    bool TaskbarProgress() const { return taskbarOn_; }
    void SetTaskbarProgress(bool v);
    bool HasTaskbar() const { return static_cast<bool>(taskbar_); }

    RECT GetLoadRect() const;
    RECT GetFrontRect() const;
    const RECT& ShineRect() const { return shine_; }
    int ShineLeft() const { return shineLeft_; }
    void AnimationTick();
    void CutParts();

protected:
    void Loaded() override;
    void Paint() override;
    void DoVisibleChanged() override;

private:
    struct TParts {
        TPngPtr First, Middle, Last;
        bool Ok() const { return First && Middle && Last; }
    };
    void CutOne(TPngImage& img, TParts& parts);
    void DrawThree(TBitmap32& buf, const TParts& parts, const RECT& r) const;
    RECT BarRect(int value, const TParts& parts) const;
    void ClearTaskbar();
    HWND MainWindow() const;

    TVuskProgressKind kind_ = TVuskProgressKind::WpHor;
    int min_ = 0, max_ = 100, position_ = 0, load_ = 0;
    bool aniActive_ = false;
    int interval_ = 100;
    bool taskbarOn_ = false;
    TParts back_, loadParts_, front_;
    RECT shine_{-1, -1, -1, -1};
    int shineLeft_ = -100000;
    classlib::TTimer* timer_ = nullptr;
    std::unique_ptr<ITaskbarProgress> taskbar_;
};

}  // namespace vusk
