// COM set-up shared by the programs and their workers. The System Restore service calls back into
// the process that sets a restore point, so each program sets the process's COM security once at
// start (letting the local system accounts call in), and a thread that sets a restore point
// initialises COM for itself first. The COM calls go through IComApi so tests can see them.
#pragma once
#include <windows.h>

#include <memory>

namespace ComSetup {

class IComApi {
public:
    virtual ~IComApi() = default;
    virtual HRESULT Initialize(DWORD concurrency) = 0;   // CoInitializeEx for the calling thread
    virtual void Uninitialize() = 0;                    // CoUninitialize
    // CoInitializeSecurity for the process: administrators, this account, the local system,
    // local service and network service accounts may call in (packet privacy, identify level).
    virtual HRESULT InitializeSecurity() = 0;
};

// The real COM calls.
std::shared_ptr<IComApi> MakeSystemComApi();
// Replaces the COM calls (nullptr: the real ones) and forgets whether security was set up. Tests only.
void SetComApi(std::shared_ptr<IComApi> api);

// Sets the process's COM security unless that was done already; also true when COM reports that
// the process's security is set (by an earlier caller). COM must be initialised on this thread.
bool EnsureComSecurity();

// COM on the calling thread while the object lives; uninitialised again only when this object
// initialised it.
class TThreadCom {
public:
    explicit TThreadCom(DWORD concurrency);
    ~TThreadCom();
    TThreadCom(const TThreadCom&) = delete;
    TThreadCom& operator=(const TThreadCom&) = delete;
    // COM can be used on this thread (initialised here, or before in either model).
    bool Usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }
private:
    std::shared_ptr<IComApi> api_;
    HRESULT hr_;
};

// The start of a program: COM for the main thread (apartment-threaded) and the process's COM
// security. Keep the answer until the program ends.
std::unique_ptr<TThreadCom> StartProgramCom();

}  // namespace ComSetup
