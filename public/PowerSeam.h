// Power actions (power-off, restart) behind one replaceable interface, so that tests run the code
// that decides on them without ever switching a machine off.
#pragma once
#include <windows.h>
#include <memory>

namespace PowerSeam {

class IPowerActions {
public:
    virtual ~IPowerActions() = default;
    // ExitWindowsEx with the given flags and shutdown reason; true on success.
    virtual bool ExitSession(UINT flags, DWORD reason) = 0;
    // InitiateSystemShutdown for the local machine, no message, no delay.
    virtual bool InitiateShutdown(bool forceAppsClosed, bool rebootAfter) = 0;
    // SetThreadExecutionState: the state asked for; returns the previous state (0 on failure).
    virtual EXECUTION_STATE SetExecutionState(EXECUTION_STATE state) { return SetThreadExecutionState(state); }
};

// The actions in use: the real system calls unless a test set others.
std::shared_ptr<IPowerActions> PowerActions();
// Replaces the actions; nullptr restores the real ones. Tests only.
void SetPowerActions(std::shared_ptr<IPowerActions> actions);

// Keeps the machine from sleeping while a long job runs (a wipe, a defragmentation): active, the
// calling thread asks for the system to stay up; inactive, or when the object goes, it gives the
// request back.
class TSystemCritical {
public:
    TSystemCritical() = default;
    ~TSystemCritical() { SetActive(false); }
    TSystemCritical(const TSystemCritical&) = delete;
    TSystemCritical& operator=(const TSystemCritical&) = delete;
    void SetActive(bool value);
    bool Active() const { return active_; }

private:
    bool active_ = false;
};

}  // namespace PowerSeam
