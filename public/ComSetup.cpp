/*
 * Sets up COM for threads and the process's COM security through one replaceable set of calls. The
 * chosen call object and the flag that security is set live in one process-wide state behind a
 * mutex. A thread object takes the call object, initialises COM with it and uses the same one to
 * uninitialise, even if the shared one is replaced meanwhile. At program start the thread comes
 * first and the security second, as the security call needs COM on the thread.
 */
#include "public/ComSetup.h"

#include <objbase.h>

#include <mutex>
#include <vector>

namespace ComSetup {

namespace {

class TSystemComApi : public IComApi {
public:
    HRESULT Initialize(DWORD concurrency) override { return CoInitializeEx(nullptr, concurrency); }
    void Uninitialize() override { CoUninitialize(); }
    HRESULT InitializeSecurity() override {
        // COM takes an absolute security descriptor only; everything below lives until the call ends.
        const WELL_KNOWN_SID_TYPE callers[] = {WinBuiltinAdministratorsSid, WinSelfSid, WinLocalSystemSid,
                                               WinLocalServiceSid, WinNetworkServiceSid};
        std::vector<std::vector<BYTE>> sids;
        DWORD aclSize = sizeof(ACL);
        for (WELL_KNOWN_SID_TYPE type : callers) {
            std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
            DWORD size = static_cast<DWORD>(sid.size());
            if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return HRESULT_FROM_WIN32(GetLastError());
            sid.resize(size);
            // ACCESS_ALLOWED_ACE already ends in a DWORD that is the start of the SID, so that
            // DWORD is taken off before the SID's real length is added. A 12-byte SID thus adds 12
            // - 4 + 12 = 20 bytes.
            aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + size;
            sids.push_back(std::move(sid));
        }
        std::vector<BYTE> aclBuffer(aclSize);
        ACL* acl = reinterpret_cast<ACL*>(aclBuffer.data());
        if (!InitializeAcl(acl, aclSize, ACL_REVISION)) return HRESULT_FROM_WIN32(GetLastError());
        for (auto& sid : sids)
            if (!AddAccessAllowedAce(acl, ACL_REVISION, COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL, sid.data()))
                return HRESULT_FROM_WIN32(GetLastError());
        SECURITY_DESCRIPTOR sd;
        // The administrators' SID is the first in the callers list; reordering that list would
        // change the owner and group set here.
        PSID administrators = sids[0].data();
        if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorOwner(&sd, administrators, FALSE) ||
            !SetSecurityDescriptorGroup(&sd, administrators, FALSE) ||
            !SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE))
            return HRESULT_FROM_WIN32(GetLastError());
        return CoInitializeSecurity(&sd, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IDENTIFY,
                                    nullptr, EOAC_DISABLE_AAA | EOAC_NO_CUSTOM_MARSHAL, nullptr);
    }
};

struct TState {
    std::mutex Lock;
    std::shared_ptr<IComApi> Api;
    bool SecuritySet = false;
};

TState& State() {
    static TState state;
    return state;
}

std::shared_ptr<IComApi> Api() {
    std::lock_guard<std::mutex> hold(State().Lock);
    if (!State().Api) State().Api = MakeSystemComApi();
    return State().Api;
}

}  // namespace

std::shared_ptr<IComApi> MakeSystemComApi() { return std::make_shared<TSystemComApi>(); }

void SetComApi(std::shared_ptr<IComApi> api) {
    std::lock_guard<std::mutex> hold(State().Lock);
    State().Api = std::move(api);
    State().SecuritySet = false;
}

bool EnsureComSecurity() {
    // Api() locks the same mutex, which is not recursive, so it must be called before the lock
    // below is taken.
    std::shared_ptr<IComApi> api = Api();
    std::lock_guard<std::mutex> hold(State().Lock);
    if (State().SecuritySet) return true;
    const HRESULT hr = api->InitializeSecurity();
    // RPC_E_TOO_LATE: the process's security was set already (or COM set its defaults); it
    // cannot be set twice, so this caller is done as well.
    State().SecuritySet = SUCCEEDED(hr) || hr == RPC_E_TOO_LATE;
    return State().SecuritySet;
}

TThreadCom::TThreadCom(DWORD concurrency) : api_(Api()), hr_(api_->Initialize(concurrency)) {}

TThreadCom::~TThreadCom() {
    // RPC_E_CHANGED_MODE leaves the object usable but is a failure code: that initialisation added
    // no reference, so there is none to give back here.
    if (SUCCEEDED(hr_)) api_->Uninitialize();
}

std::unique_ptr<TThreadCom> StartProgramCom() {
    auto com = std::make_unique<TThreadCom>(COINIT_APARTMENTTHREADED);
    if (com->Usable()) EnsureComSecurity();
    return com;
}

}  // namespace ComSetup
