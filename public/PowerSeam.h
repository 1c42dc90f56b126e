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
};

// The actions in use: the real system calls unless a test set others.
std::shared_ptr<IPowerActions> PowerActions();
// Replaces the actions; nullptr restores the real ones. Tests only.
void SetPowerActions(std::shared_ptr<IPowerActions> actions);

}  // namespace PowerSeam
