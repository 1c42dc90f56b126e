// A windowless picture control with alpha-blended PNG drawing, proportional fitting and centring,
// and paint hooks.
#pragma once
#include <functional>
#include "Controls/Vusk/VuskGraphicControl.h"
#include "classlib/Picture.h"

namespace vusk {

using TVuskImagePaint = std::function<void(TObject* sender, TBitmap32& canvas)>;

class TVuskImage : public TVuskGraphicControl {
public:
    explicit TVuskImage(TComponent* owner);
    const classlib::TPicture& Picture() const { return picture_; }
    void SetPicture(const classlib::TPicture& p);
    void SetPng(const TPngImage& png);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);
    bool Center() const { return center_; }
    void SetCenter(bool v);
    // Both run within Paint on the same buffer: the first under the picture, the second over it.
    // Either may stay unset.
    TVuskImagePaint OnBeforePaint, OnAfterPaint;

    RECT GetDestRect() const;
    // Refits the bounds under auto size and repaints; the setters call it themselves.
    void PictureChanged();

protected:
    void Paint() override;

private:
    classlib::TPicture picture_;
    // Stretch governs enlarging alone, since too large a picture is shrunk either way.
    bool stretch_ = false, center_ = false;
};

}  // namespace vusk
