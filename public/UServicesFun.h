// Service control: start, stop and wait for services, read their state, start type, description
// and program file, change the start type, install a service, list all services, and read the
// version information of a program file. No routine throws; each reports by its result.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace UServicesFun {

// One review of a program as the rating service returns it.
struct TReviewInfo {
    std::wstring CommentId;
    std::int32_t UserStatus = 0;
    std::wstring Unused;             // not filled from the service
    std::wstring Ip;
    std::wstring Nickname;
    std::int32_t Rate = 0;
    std::wstring Comment;
    std::int32_t Good = 0;
    std::int32_t Bad = 0;
    std::wstring CreateTime;
    std::wstring GuId;
    bool Mine = false;
};

// One program's rating-service information. The startup and services engines fill the identity
// fields (FilePath, ProductName, Introduction, ProductVersion, ProductId, TypeId, SubId, Mark, Key);
// the rating feature fills the rest.
struct TSoftRateInfo {
    double SaveDate = 0;             // day of the cached answer
    std::int32_t Rating = 0;         // half stars, 0-10
    std::int32_t RateCount = 0;
    std::int32_t StarCounts[5] = {}; // ratings per star, 1-5
    std::wstring Introduction;
    std::wstring Website;
    std::wstring FilePath;
    std::wstring ProductName;
    std::wstring ProductVersion;
    std::wstring ProductId;
    std::int32_t TypeId = 0;         // 0 startup item, 1 service
    std::wstring SubId;
    std::wstring Mark;               // lower-case hexadecimal MD5 of the UTF-8 bytes of ProductName
    std::wstring Key;                // the same of ProductName followed by the product word
    TReviewInfo Reviews[3];
    bool Reviewed = false;
    std::wstring Hint;
    std::int32_t Status = 0;
};

struct TServiceInfo {
    std::wstring ServiceName;
    std::wstring DisplayName;
    std::wstring Description;
    std::wstring ImagePath;
    std::wstring Company;
    std::wstring FileVersion;
    std::int32_t Reserved1 = 0;      // used by the services engine
    std::int32_t Reserved2 = 0;      // used by the services engine
    std::int32_t CurrentState = 0;   // 1 stopped .. 7 paused, 0 unknown
    std::int32_t StartType = 0;      // 0 boot, 1 system, 2 automatic, 3 on demand, 4 disabled
    std::int32_t Suggestion = 2;
    std::int32_t DisableMode = 3;    // start type to set when the user disables the service
    std::int32_t Reserved3 = 0;
    TSoftRateInfo Rating;
};

// Version information of one file.
struct TFileInfo {
    std::wstring CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTrademarks,
        OriginalFileName, ProductName, ProductVersion, Comments;
    // The fixed block, in its own order: signature, structure version, file version MS/LS, product
    // version MS/LS, flags mask, flags, OS, type, subtype, date MS/LS.
    std::uint32_t Fixed[13] = {};
    std::wstring ExtraValue;
};

// Service states and start types as the manager reports them.
inline constexpr int kStateStopped = 1;
inline constexpr int kStateRunning = 4;

bool SetServiceRunning(const std::wstring& serviceName, bool start, int timeoutMs);
// The same; a service that is started gets the single argument "appinstall".
bool SetServiceRunningAppInstall(const std::wstring& serviceName, bool start, int timeoutMs);

int GetServiceState(const std::wstring& serviceName);        // 1..7; 0 when it cannot be opened
int GetServiceStartType(const std::wstring& serviceName);    // 0..4; 0 also when it cannot be opened
// A service's state and start type, each 0 when it cannot be read.
struct TServiceStateAndStart {
    int State = 0;
    int StartType = 0;
};
// One connection to the service manager kept for several queries: connecting costs several times
// what the queries do.
class TServiceQuery {
public:
    TServiceQuery();
    ~TServiceQuery();
    TServiceQuery(const TServiceQuery&) = delete;
    TServiceQuery& operator=(const TServiceQuery&) = delete;
    TServiceStateAndStart StateAndStartType(const std::wstring& serviceName) const;

private:
    SC_HANDLE manager_ = nullptr;
};
std::wstring GetServiceDescription(const std::wstring& serviceName);
std::wstring GetServiceImagePath(const std::wstring& serviceName);

// Cleans a configured binary path into a program file name (quotes, arguments, system-root forms).
std::wstring CleanServiceBinaryPath(const std::wstring& binaryPath);
// The cleaning of GetServiceImagePath applied to a configured binary path.
std::wstring NormaliseServiceImagePath(const std::wstring& binaryPath);

// Start kind 1 system, 2 automatic, 3 on demand, 4 disabled; serviceType -1 keeps the type. True
// when both the start type and the description were written.
bool ChangeServiceStartType(const std::wstring& serviceName, int startKind, const std::wstring& description,
                            int serviceType);
// Creates an own-process interactive service under the local system account. The program path is
// written quoted, so a path with blanks cannot be read as another program; a path holding a double
// quote is refused. True when the service was created.
bool InstallService(const std::wstring& binaryPath, const std::wstring& serviceName,
                    const std::wstring& displayName, DWORD startType);

bool GetFileInfo(const std::wstring& fileName, TFileInfo& info, const std::wstring& extraKey);
std::wstring GetFileCompany(const std::wstring& path);
bool GetFileCompanyVersion(const std::wstring& path, std::wstring& fileVersion, std::wstring& company);
bool IsMicrosoftFile(const std::wstring& path);
// The test of IsMicrosoftFile on version information already read.
bool IsMicrosoftInfo(const TFileInfo& info);

// The version information of files, each read once (by its path, case ignored) and kept: many
// services share one host program, and a listing asks for each program's publisher and version
// and whether it is Microsoft's.
class TFileInfoCache {
public:
    // The file's information as GetFileInfo reads it; null when it has none.
    const TFileInfo* Get(const std::wstring& path);
    // Reads the file's information into the cache unless it is there or being read: several
    // threads may read at once; their files are all in once the last Read has returned.
    void Read(const std::wstring& path);

private:
    std::mutex lock_;
    std::unordered_map<std::wstring, std::optional<TFileInfo>> files_;
};

// Appends one record per own-process and shared-process service, in the manager's order; each
// program's version information is read through Files (a cache of the call's own when null).
void EnumServices(std::vector<std::unique_ptr<TServiceInfo>>* list, TFileInfoCache* files = nullptr);

// Helpers of the unit (the shared routines of PublicFuns).
bool IsWow64();
bool DisableWowRedirection();
bool RevertWowRedirection();
bool FileExistsEx(const std::wstring& path);
std::wstring AddBackslash(const std::wstring& path);
std::wstring ExpandEnvStr(const std::wstring& text);

}  // namespace UServicesFun
