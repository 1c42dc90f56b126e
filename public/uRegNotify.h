// The client of the registry-notification device: its requests by function number and the reading
// of every answer. The device is reached through one transport (the driver-manager library's device
// in the program, a fake in tests); every offset, length and count of an answer is checked against
// the answer's size before anything is read.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "public/CommandProgram.h"

namespace uRegNotify {

// Driver number of the registry-notification device in the driver-manager library.
inline constexpr int kRegNotifyDriver = 3;

// Function numbers of the requests.
enum : DWORD {
    fnRegister = 2049,
    fnUnregister = 2050,
    fnFetch = 2052,
    fnAnswer = 2053,
    fnAddProgramRule = 2054,
    fnRemoveProgramRule = 2055,
    fnSetGroupRule = 2057,
    fnListGroups = 2058,
    fnListPrograms = 2059,
    fnLoadRuleSet = 2060,
    fnListLog = 2061,     // the protection log, newest first (asked first without a buffer for the size);
                          // input u32 skip, u32 count (without input: the newest kLogPageDefault)
    fnRestoreLog = 2062,  // u32 entry id: put back what that entry removed, from its backup
    fnGetProtection = 2063,  // out u32: registry protection switched on (1) or off (0), as the store holds it
    fnSetProtection = 2064,  // u32 1 on, 0 off: kept in the store beside the rules
    fnRemoveLogEntry = 2065, // u32 entry id: the user removes the entry from the log (its backup file stays)
};

// Device type 0x22, buffered, any access.
constexpr DWORD ControlCode(DWORD function) { return 0x220000u | (function << 2); }

// Rule and decision values.
enum : DWORD { ruleNone = 0, ruleAllow = 1, ruleDeny = 2 };

// Programs that start other programs (service, script, installer and console hosts) get no program
// rule: it would act on everything they host (a rule for the place still works).
inline bool IsSharedHostProgram(const std::wstring& path) { return CommandProgram::IsSharedHostProgram(path); }

// Size limits of the answers.
inline constexpr DWORD kFetchAnswerSize = 2050;
inline constexpr DWORD kFetchHeaderSize = 40;
inline constexpr DWORD kGroupAnswerSize = 1025;
inline constexpr DWORD kGroupEntrySize = 10;
inline constexpr DWORD kProgramEntrySize = 8;
// The program list is refused above this size (a device asking for more is taken as broken).
inline constexpr DWORD kProgramAnswerLimit = 1u << 20;

// The device calls. Open gives INVALID_HANDLE_VALUE when there is no device.
class ITransport {
public:
    virtual ~ITransport() = default;
    virtual HANDLE Open() = 0;
    virtual bool Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD& bytesReturned) = 0;
    virtual void Close(HANDLE device) = 0;
};

// The real transport: the driver-manager library from the program folder, loaded by full path. When
// the library serves the device itself (export DrvDeviceIoControl) it stays loaded while the handle is
// open and takes the requests; else the handle goes to DeviceIoControl.
std::shared_ptr<ITransport> LibraryTransport(const std::wstring& programFolder);

// The transport new clients use (the library beside this program unless a test set another).
std::shared_ptr<ITransport> DefaultTransport();
void SetDefaultTransport(std::shared_ptr<ITransport> t);  // nullptr: the real one again

class ScopedTransport {
public:
    explicit ScopedTransport(std::shared_ptr<ITransport> t);
    ~ScopedTransport();
    ScopedTransport(const ScopedTransport&) = delete;
    ScopedTransport& operator=(const ScopedTransport&) = delete;
private:
    std::shared_ptr<ITransport> previous_;
};

struct TProgramRule {
    DWORD Mode = 0;
    std::wstring DevicePath;
};

// One entry of the protection log (request 2061).
struct TLogEntry {
    DWORD Id = 0;
    DWORD State = 0;    // logState* below
    bool IsKey = false; // Name is a subkey of Key, else a value of Key
    bool HasBackup = false;
    std::wstring Time, Action, Program, Key, Name;
};
enum : DWORD { logPending = 0, logDone = 1, logFailed = 2, logSkipped = 3, logRestored = 4, logKept = 5 };
inline constexpr DWORD kLogEntrySize = 36;  // u32 id, state, is-key, has-backup, five text offsets
// Entries of the log given at once: by default, and at most.
inline constexpr DWORD kLogPageDefault = 200;
inline constexpr DWORD kLogPageLimit = 1000;

struct TGroupEntry {
    int16_t GroupId = 0;
    DWORD NameOffset = 0;
    DWORD Mode = 0;
    std::wstring Name;
};

// One notification as fetched (request 2052). Absent texts are empty.
struct TNotification {
    DWORD IdA = 0, IdB = 0, GroupId = 0;
    std::wstring ProgramPath;  // device form
    std::wstring KeyPath, SubKey, ValueName, Text5;
    bool HasValueName = false;  // the value-name offset was not 0
};

// Answer readers, usable without a device. False (nothing filled) when the answer is malformed.
bool ParseGroups(const uint8_t* data, DWORD size, std::vector<TGroupEntry>& out);
bool ParsePrograms(const uint8_t* data, DWORD size, std::vector<TProgramRule>& out);
bool ParseNotification(const uint8_t* data, DWORD size, TNotification& out);
bool ParseLog(const uint8_t* data, DWORD size, std::vector<TLogEntry>& out);
// A NUL-terminated UTF-16 text at offset inside [0, limit); false when it runs out of it.
bool ReadText(const uint8_t* data, DWORD limit, DWORD offset, std::wstring& out);

// Request inputs as the device expects them.
std::vector<uint8_t> ProgramRuleInput(const std::wstring& devicePath, DWORD rule);
std::vector<uint8_t> GroupRuleInput(uint16_t groupId, DWORD rule);

class TRegNotify {
public:
    explicit TRegNotify(std::shared_ptr<ITransport> transport = DefaultTransport());
    ~TRegNotify();
    TRegNotify(const TRegNotify&) = delete;
    TRegNotify& operator=(const TRegNotify&) = delete;

    // The device handle, INVALID_HANDLE_VALUE (-1) when there is none.
    HANDLE Handle() const { return handle_; }
    bool Available() const { return handle_ != INVALID_HANDLE_VALUE; }

    // One request; false without a device or when the call failed.
    bool CallRegNotifyDriver(DWORD function, const void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* bytesReturned = nullptr);

    int RegNotifyListPrograms(std::vector<TProgramRule>& out);
    int RegNotifyListGroups(std::vector<TGroupEntry>& out);
    bool RegNotifyAddProgramRule(DWORD first, const std::wstring& devicePath, DWORD mode);
    bool RegNotifyRemoveProgramRule(const std::wstring& devicePath);
    bool RegNotifySetGroupRule(uint16_t groupId, DWORD mode);
    bool RegNotifyRegister(HANDLE event);
    bool RegNotifyUnregister();
    bool RegNotifyFetch(TNotification& out);
    bool RegNotifyAnswer(DWORD idA, DWORD idB, DWORD decision);
    bool RegNotifyLoadRuleSet(const void* data, DWORD size);
    // The protection log, newest first, from the entry `skip` on, at most `count` (0 entries on any
    // failure).
    int RegNotifyListLog(std::vector<TLogEntry>& out, DWORD skip = 0, DWORD count = kLogPageDefault);
    // Puts back what a log entry removed; true when its backup was imported.
    bool RegNotifyRestoreLog(DWORD id);
    // The protection switch as the store beside the rules holds it; false when it cannot be read.
    bool RegNotifyGetProtection(bool& on);
    bool RegNotifySetProtection(bool on);
    // Removes an entry from the log (an entry that can put back stays until this is asked).
    bool RegNotifyRemoveLogEntry(DWORD id);

private:
    std::shared_ptr<ITransport> transport_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The program-wide client (nullptr until CreateRegNotify). CreateRegNotify may be called from any
// thread: the client is made once, and a caller arriving while it is made waits for it.
TRegNotify* RegNotify();
void CreateRegNotify();
void FreeRegNotify();

}  // namespace uRegNotify
