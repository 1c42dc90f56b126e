// Window-message timers: one system timer per enabled timer object, delivered on the thread that
// made it through a hidden message window.
#pragma once
#include "classlib/Controls.h"

namespace classlib {

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    TNotifyEvent OnTimer;
    // Runs the timer event as the system timer would (tests).
    void Fire();
private:
    void Update();
    unsigned interval_ = 1000;
    bool enabled_ = true;
    UINT_PTR id_ = 0;
};

}  // namespace classlib
