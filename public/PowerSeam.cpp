#include "public/PowerSeam.h"

#include <mutex>

namespace PowerSeam {

namespace {

class RealPowerActions : public IPowerActions {
public:
    bool ExitSession(UINT flags, DWORD reason) override { return ExitWindowsEx(flags, reason) != FALSE; }
    bool InitiateShutdown(bool forceAppsClosed, bool rebootAfter) override
    {
        return InitiateSystemShutdownW(nullptr, nullptr, 0, forceAppsClosed, rebootAfter) != FALSE;
    }
};

std::mutex g_lock;
std::shared_ptr<IPowerActions> g_actions;

}  // namespace

std::shared_ptr<IPowerActions> PowerActions()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_actions) g_actions = std::make_shared<RealPowerActions>();
    return g_actions;
}

void SetPowerActions(std::shared_ptr<IPowerActions> actions)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_actions = std::move(actions);
}

void TSystemCritical::SetActive(bool value)
{
    if (value == active_) return;
    const EXECUTION_STATE state = value ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS;
    if (PowerActions()->SetExecutionState(state) != 0 || !value) active_ = value;
}

}  // namespace PowerSeam
