// The full registry backup (".rbk"), its restore, and the restore dialog's list of backups.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <optional>
#include <set>

#include "app/dialogs/UCreateBackup.h"
#include "app/dialogs/uBRThread.h"
#include "app/dialogs/uExportFolder.h"
#include "app/dialogs/uRestore.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/SysRestore.h"
#include "engines/RegBackupRecords.h"
#include "engines/RegExport.h"
#include "public/ProductInfo.h"
#include "public/ZipArchive.h"
#include "system/uChangeRecords.h"

#include <minizip/zip.h>
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/ForeignFront.h"
#include "tests/support/InputDriver.h"
#include "tests/support/TestSupport.h"

using testsupport::ReadBytes;
using testsupport::RunProcess;

namespace {

std::wstring SystemTool(const wchar_t* name) {
    wchar_t buf[MAX_PATH];
    GetSystemDirectoryW(buf, MAX_PATH);
    return std::wstring(buf) + L"\\" + name;
}

int RegExportTo(const std::wstring& key, const std::wstring& file) {
    return RunProcess(L"\"" + SystemTool(L"reg.exe") + L"\" export \"" + key + L"\" \"" + file + L"\" /y /reg:64");
}

// A string value in the 64-bit view; empty when it is not there.
std::wstring RegString(HKEY root, const std::wstring& key, const std::wstring& name) {
    wchar_t buf[512] = {};
    DWORD size = sizeof buf - sizeof(wchar_t);
    if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buf, &size) !=
        ERROR_SUCCESS)
        return {};
    return buf;
}

// The files of the temporary folder, to see that a job leaves none of its own behind.
std::vector<std::wstring> TempFiles() {
    wchar_t dir[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, dir);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW((std::wstring(dir) + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// The product key (where the hashes of written archives are kept) moved to a test key.
struct TTestProductKey {
    testsupport::TestRegKey Key{HKEY_CURRENT_USER};
    TTestProductKey() {
        Key.CreateKey(L"Product");
        ProductInfo::SetProductKeyLocation({Key.Root(), Key.Sub(L"Product"), KEY_WOW64_64KEY});
    }
    ~TTestProductKey() { ProductInfo::ResetProductKeyLocation(); }
};

// Wine keeps no access lists on files: the export folders count as the administrators' alone
// while this lives (the check itself is tested on folders where the platform keeps them).
struct TPrivateFoldersUnderWine {
    testsupport::ScopedFakePathAtUse seam;   // every object reports the administrators-only list
};

// A key's full path as a registry file names it.
std::wstring FullName(const testsupport::TestRegKey& key, const std::wstring& rel = L"") {
    const std::wstring root = key.Root() == HKEY_LOCAL_MACHINE ? L"HKEY_LOCAL_MACHINE\\" : L"HKEY_CURRENT_USER\\";
    return root + (rel.empty() ? key.Path() : key.Sub(rel));
}

// The bytes of a registry file: the byte-order mark and the text as UTF-16LE.
std::string Utf16File(const std::wstring& text) {
    const std::wstring withMark = L"\xFEFF" + text;
    return std::string(reinterpret_cast<const char*>(withMark.data()), withMark.size() * sizeof(wchar_t));
}

// A full backup's archive holding the export as it is, recorded as one this program wrote (as an
// earlier build recorded the registry editor's exports).
std::wstring RecordedFullBackup(const testsupport::TempDir& dir, const std::wstring& name, const std::string& exportBytes) {
    const std::wstring archive = dir.File(name + L".rbk");
    EXPECT_TRUE(ZipArchive::WriteArchive(archive, {{dir.WriteBytes(name + L".reg", exportBytes), "FullReg.rbk"}}, 9));
    EXPECT_TRUE(uBRThread::RecordArchive(archive));
    return archive;
}

// The export a backup archive holds, as text (after its byte-order mark).
std::wstring ArchivedText(const std::wstring& archive) {
    std::string data;
    EXPECT_EQ(ZipArchive::ReadEntry(archive, "FullReg.rbk", data, {}, 64u << 20), ZipArchive::TReadResult::Ok);
    if (data.size() < 2) return {};
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data() + 2), (data.size() - 2) / 2);
}

// A full backup and its restore confined to test keys: the scope holds the user's test key "Top"
// (and whatever the test adds), the records go to a test key, and the export folders count as the
// administrators' alone.
struct TFullBackupFixture {
    TTestProductKey product;
    TPrivateFoldersUnderWine folders;
    testsupport::TestRegKey user{HKEY_CURRENT_USER};
    uBRThread::TFullBackupScope scope;
    TFullBackupFixture() {
        user.CreateKey(L"Top");
        scope.Kept = {FullName(user, L"Top")};
        Rescope();
    }
    ~TFullBackupFixture() {
        uBRThread::SetScope(nullptr);
        uBRThread::SetRestoreKillPoint(nullptr);
        uBRThread::SetRestoreValueWriter(nullptr);
    }
    void Rescope() { uBRThread::SetScope(&scope); }
    std::wstring Top() const { return FullName(user, L"Top"); }
};

}  // namespace

// A backup is one archive in the folder, named after the time stamp, holding only "FullReg.rbk"
// with the program's own export of the scope (as its writer gives it); no temporary file stays.
// A name shown to the user keeps every control character visible, so a name cannot draw lines of its
// own; everything else is shown as it is.
TEST(BackupWorker, AShownNameMakesEveryControlCharacterVisible) {
    const struct {
        std::wstring name, shown;
    } cases[] = {
        {L"plain name \u00e9\u4e2d", L"plain name \u00e9\u4e2d"},
        {std::wstring(L"a\r\nb\0c", 6), L"a<CR><LF>b<NUL>c"},
        {L"a\tb", L"a<TAB>b"},
        {L"a\x0b\x0c\x1b\x7f", L"a<U+000B><U+000C><U+001B><U+007F>"},
        {L"a\u0085b\u2028c\u2029", L"a<U+0085>b<U+2028>c<U+2029>"},
    };
    for (const auto& c : cases) EXPECT_EQ(uBRThread::ShownName(c.name), c.shown);
}

TEST(BackupWorker, BackupWritesOneArchiveWithTheExportOnly) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    f.user.SetString(L"Top\\Sub", L"Name", L"value");
    const auto before = TempFiles();
    uBRThread::TBackThread worker(dir.File(L"Backup"), L"2014-25-03 142233", true);
    EXPECT_EQ(worker.Run(), 0u);
    EXPECT_EQ(worker.FileName, dir.File(L"Backup\\2014-25-03 142233.rbk"));
    std::vector<std::string> entries;
    ASSERT_TRUE(ZipArchive::ListEntries(worker.FileName, entries));
    EXPECT_EQ(entries, std::vector<std::string>{"FullReg.rbk"});
    RegExport::TRegExportBuffer expected;
    ASSERT_TRUE(expected.AppendKey(HKEY_CURRENT_USER, f.user.Sub(L"Top")));
    std::string data;
    ASSERT_EQ(ZipArchive::ReadEntry(worker.FileName, "FullReg.rbk", data, {}, 1u << 20), ZipArchive::TReadResult::Ok);
    EXPECT_EQ(data, expected.Bytes());
    EXPECT_EQ(TempFiles(), before);
    // A name that already ends in ".rbk" gets no second extension.
    uBRThread::TBackThread again(dir.File(L"Backup"), L"named.RBK", true);
    EXPECT_EQ(again.Run(), 0u);
    EXPECT_EQ(again.FileName, dir.File(L"Backup\\named.RBK"));
}

// What goes wrong is reported, never "complete": an archive without the entry, a damaged archive, a
// missing one, and a key the restore cannot write (a key that must be made below a volatile one,
// which the registry refuses), which is named. Nothing is written from a bad archive, and no
// temporary file stays.
TEST(BackupWorker, FailuresAreReportedAndLeaveNoTemporaryFile) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    const auto before = TempFiles();
    const std::wstring other = dir.WriteBytes(L"other.txt", "text");
    ASSERT_TRUE(ZipArchive::WriteArchive(dir.File(L"wrong.rbk"), {{other, "Other.reg"}}, 9));
    const std::wstring damaged = dir.WriteBytes(L"damaged.rbk", "PK\x03\x04 not really an archive");
    ASSERT_TRUE(uBRThread::RecordArchive(dir.File(L"wrong.rbk")));
    ASSERT_TRUE(uBRThread::RecordArchive(damaged));
    for (const std::wstring& archive : {dir.File(L"wrong.rbk"), damaged, dir.File(L"missing.rbk")}) {
        uBRThread::TBackThread restore(dir.Path(), archive, false);
        EXPECT_NE(restore.Run(), 0u) << archive;
    }

    f.user.SetString(L"Top\\V\\Sub", L"Name", L"backed up");
    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    ASSERT_EQ(backup.Run(), 0u);
    // "V" made again as a volatile key: the registry makes no lasting key below it.
    HKEY top = nullptr, v = nullptr, sub = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, f.user.Sub(L"Top").c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &top),
              ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeW(top, L"V"), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(top, L"V", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &v, nullptr),
              ERROR_SUCCESS);
    const LONG proof = RegCreateKeyExW(v, L"Probe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
    if (sub) RegCloseKey(sub);
    RegCloseKey(v);
    RegCloseKey(top);
    ASSERT_EQ(proof, ERROR_CHILD_MUST_BE_VOLATILE) << "the precondition: this Wine refuses the key";
    uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
    EXPECT_EQ(restore.Run(), static_cast<DWORD>(ERROR_FUNCTION_FAILED));
    EXPECT_EQ(restore.Problem, f.Top() + L"\\V\\Sub");
    EXPECT_EQ(TempFiles(), before);
}

// Back up, change a key, restore the backup: the key is as before, value for value, as the
// system's own registry tool exports it.
TEST(BackupWorker, RealBackupAndRestoreGiveTheKeyBack) {
    TTestProductKey product;
    TPrivateFoldersUnderWine folders;
    testsupport::TempDir dir;
    testsupport::TestRegKey key(HKEY_CURRENT_USER);
    uBRThread::TFullBackupScope scope;
    scope.Kept = {FullName(key)};
    uBRThread::SetScope(&scope);
    struct TReset {
        ~TReset() { uBRThread::SetScope(nullptr); }
    } reset;
    key.SetString(L"Kept", L"Name", L"before");
    key.SetDword(L"Kept", L"Count", 7);
    const std::wstring full = L"HKEY_CURRENT_USER\\" + key.Path();
    ASSERT_EQ(RegExportTo(full, dir.File(L"before.reg")), 0);

    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    ASSERT_EQ(backup.Run(), 0u);
    key.SetString(L"Kept", L"Name", L"after");
    key.SetDword(L"Kept", L"Count", 8);
    ASSERT_EQ(RegExportTo(full, dir.File(L"changed.reg")), 0);
    ASSERT_NE(ReadBytes(dir.File(L"changed.reg")), ReadBytes(dir.File(L"before.reg"))) << "the change is real";

    uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
    ASSERT_EQ(restore.Run(), 0u);
    ASSERT_EQ(RegExportTo(full, dir.File(L"after.reg")), 0);
    EXPECT_EQ(ReadBytes(dir.File(L"after.reg")), ReadBytes(dir.File(L"before.reg")));
}

namespace {

// The bytes as the registry editor writes them in a "hex:" value, without its line breaks.
std::wstring HexForm(const std::string& bytes) {
    std::wstring out;
    for (unsigned char b : bytes) {
        wchar_t two[4];
        swprintf(two, 4, L"%02x", b);
        if (!out.empty()) out += L',';
        out += two;
    }
    return out;
}

// An export's text with the registry editor's line continuations taken out, lower case.
std::wstring JoinedText(const std::string& exportBytes) {
    std::wstring text(reinterpret_cast<const wchar_t*>(exportBytes.data() + 2), (exportBytes.size() - 2) / 2);
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 2 < text.size() && text[i + 1] == L'\r' && text[i + 2] == L'\n') {
            i += 2;
            while (i + 1 < text.size() && text[i + 1] == L' ') ++i;
            continue;
        }
        out += static_cast<wchar_t>(towlower(text[i]));
    }
    return out;
}

}  // namespace

// The full backup holds the whole registry, except the key that seals the program's records: that
// key (and everything below it) is left out of the export, and the archive is readable by the
// administrators alone (checked through its handle; a file any user may read is not kept). The
// system's own export tool does export the key, so leaving it out is this program's doing; and the
// backup still restores what it holds.
TEST(BackupWorker, AFullBackupHoldsNoSealKeyAndOnlyAdministratorsMayReadIt) {
    TTestProductKey product;
    TPrivateFoldersUnderWine folders;
    testsupport::TempDir dir;
    // In the machine's hive, as the program keeps it; the backup's scope is the test key holding it.
    testsupport::TestRegKey keys(HKEY_LOCAL_MACHINE);
    uBRThread::TFullBackupScope scope;
    scope.Kept = {FullName(keys)};
    uBRThread::SetScope(&scope);
    struct TResetScope {
        ~TResetScope() { uBRThread::SetScope(nullptr); }
    } resetScope;
    uChangeRecords::SetSealKeyLocation(HKEY_LOCAL_MACHINE, keys.Sub(L"Records"));
    struct TReset {
        ~TReset() { uChangeRecords::SetSealKeyLocation(nullptr, L""); }
    } reset;
    ASSERT_FALSE(uChangeRecords::SealOf(L"x").empty()) << uChangeRecords::SealKeyProblem();
    keys.SetString(L"Records\\Below", L"Kept", L"below the key");
    keys.SetString(L"RecordsBeside", L"Kept", L"beside the key");
    std::string sealKey;
    {
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keys.Sub(L"Records").c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k),
                  ERROR_SUCCESS);
        BYTE buf[32];
        DWORD size = sizeof buf;
        ASSERT_EQ(RegQueryValueExW(k, L"Key", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
        RegCloseKey(k);
        sealKey.assign(reinterpret_cast<const char*>(buf), size);
    }
    const std::wstring sealName = L"HKEY_LOCAL_MACHINE\\" + keys.Sub(L"Records");
    ASSERT_EQ(RegExportTo(sealName, dir.File(L"editor.reg")), 0);
    ASSERT_NE(JoinedText(ReadBytes(dir.File(L"editor.reg"))).find(HexForm(sealKey)), std::wstring::npos)
        << "the precondition: the registry editor exports the key";

    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    ASSERT_EQ(backup.Run(), 0u);
    ASSERT_TRUE(ZipArchive::ExtractEntry(backup.FileName, "FullReg.rbk", dir.File(L"out.reg")));
    const std::wstring text = JoinedText(ReadBytes(dir.File(L"out.reg")));
    EXPECT_EQ(text.find(HexForm(sealKey)), std::wstring::npos) << "the key's bytes";
    EXPECT_EQ(text.find(classlib::LowerCase(L"[" + sealName + L"]")), std::wstring::npos);
    EXPECT_EQ(text.find(classlib::LowerCase(L"[" + sealName + L"\\below]")), std::wstring::npos);
    EXPECT_NE(text.find(classlib::LowerCase(L"[" + sealName + L"beside]")), std::wstring::npos) << "a neighbour stays";
    EXPECT_NE(text.find(L"beside the key"), std::wstring::npos);

    // A file system that leaves the file readable by others: no backup is kept.
    folders.seam.fake->SetSecurity(L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)");
    uBRThread::TBackThread readable(dir.File(L"Backup"), L"readable", true);
    EXPECT_EQ(readable.Run(), uBRThread::kNotPrivate);
    EXPECT_FALSE(classlib::FileExists(dir.File(L"Backup\\readable.rbk")));
    const struct {
        const char* what;
        const wchar_t* sddl;
        bool adminsOnly;
    } descriptors[] = {
        {"administrators and the system", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", true},
        {"users may read", L"O:BAD:P(A;;FA;;;BA)(A;;FR;;;BU)", false},
        {"everyone may read attributes", L"O:BAD:P(A;;FA;;;BA)(A;;0x80;;;WD)", false},
        {"owned by a user", L"O:BUD:P(A;;FA;;;BA)", false},
        {"no access list", L"O:BA", false},
        {"a denial for users", L"O:BAD:P(D;;FA;;;BU)(A;;FA;;;BA)", true},
    };
    for (const auto& c : descriptors) {
        SCOPED_TRACE(c.what);
        PSECURITY_DESCRIPTOR sd = nullptr;
        ULONG size = 0;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, &size));
        const std::vector<BYTE> bytes(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + size);
        LocalFree(sd);
        EXPECT_EQ(uBRThread::IsAdministratorsOnlyFile(bytes), c.adminsOnly);
    }

    // What the backup holds still comes back.
    folders.seam.fake->SetSecurity(PathAtUse::kAdminOnlySddl);
    keys.SetString(L"RecordsBeside", L"Kept", L"changed");
    uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
    ASSERT_EQ(restore.Run(), 0u);
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, keys.Sub(L"RecordsBeside"), L"Kept"), L"beside the key");
}

namespace {

// An archive with one entry "FullReg.rbk" written as it is (Raw) under the compression method given,
// or deflated from the bytes when Method is Z_DEFLATED.
void WriteEntryArchive(const std::wstring& path, const std::string& bytes, int method) {
    const std::string narrow = classlib::WideToAnsi(path);
    zipFile zip = zipOpen64(narrow.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info{};
    const bool raw = method != Z_DEFLATED;
    // minizip writes only its own methods: another one is set in the headers afterwards.
    const int written = method == 0 ? 0 : Z_DEFLATED;
    ASSERT_EQ(zipOpenNewFileInZip2_64(zip, "FullReg.rbk", &info, nullptr, 0, nullptr, 0, nullptr, written,
                                      raw ? 0 : 9, raw ? 1 : 0, 1),
              ZIP_OK);
    // Written in pieces: a large entry need not be held twice.
    for (size_t at = 0; at < bytes.size(); at += 1 << 20)
        ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data() + at, static_cast<unsigned>(std::min<size_t>(1 << 20, bytes.size() - at))),
                  ZIP_OK);
    if (raw)
        ASSERT_EQ(zipCloseFileInZipRaw64(zip, bytes.size(), crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                                                     static_cast<uInt>(bytes.size()))),
                  ZIP_OK);
    else
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    if (method == written) return;
    std::string file = ReadBytes(path);
    for (const auto& [signature, at] : {std::pair<std::string, size_t>{std::string("PK\x03\x04", 4), 8},
                                        std::pair<std::string, size_t>{std::string("PK\x01\x02", 4), 10}}) {
        const size_t header = file.find(signature);
        ASSERT_NE(header, std::string::npos);
        file[header + at] = static_cast<char>(method & 0xFF);
        file[header + at + 1] = static_cast<char>(method >> 8);
    }
    ASSERT_TRUE(classlib::WriteFileBytes(path, file));
}

}  // namespace

// Archives whose entry is no registry export are refused before the import: plain text, empty, an
// ANSI file (the program's writer and the registry editor of earlier builds write UTF-16), a method
// this build cannot unpack (bzip2, whose packed bytes must not pass as the entry), and an entry
// larger than the cap. Each is reported as a failure and nothing is written.
TEST(BackupWorker, BadEntriesAreRefusedBeforeTheImport) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    const std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n[" + f.Top() + L"]\r\n\"A\"=\"b\"\r\n";
    const std::string reg = Utf16File(text);
    struct Case {
        const char* what;
        std::string bytes;
        int method;
    } cases[] = {
        {"plain text", "just some text\r\n", Z_DEFLATED},
        {"empty", "", Z_DEFLATED},
        {"ANSI", classlib::WideToUtf8(text), Z_DEFLATED},
        {"bzip2", reg, 12},
        {"over the cap", reg + std::string(3u << 20, '\0'), Z_DEFLATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring archive = dir.File(classlib::AnsiToWide(c.what) + L".rbk");
        WriteEntryArchive(archive, c.bytes, c.method);
        ASSERT_TRUE(uBRThread::RecordArchive(archive));
        const auto before = TempFiles();
        uBRThread::TBackThread restore(dir.Path(), archive, false);
        restore.MaxExportBytes = 2u << 20;
        EXPECT_EQ(restore.Run(), uBRThread::kBadExport);
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top"), L"A"), L"") << "nothing written";
        EXPECT_EQ(TempFiles(), before);
    }
    // The same entry deflated is written: the refusals above are the entry's, not the archive's.
    const std::wstring good = dir.File(L"good.rbk");
    WriteEntryArchive(good, reg, Z_DEFLATED);
    ASSERT_TRUE(uBRThread::RecordArchive(good));
    uBRThread::TBackThread restore(dir.Path(), good, false);
    EXPECT_EQ(restore.Run(), 0u);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top"), L"A"), L"b");
}

// Only an archive this program wrote and recorded is imported: one planted in the backup folder, or
// a recorded one changed since, is refused before anything is unpacked.
TEST(BackupWorker, OnlyRecordedUnchangedArchivesAreRestored) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    f.user.SetString(L"Top", L"A", L"b");
    uBRThread::TBackThread backup(dir.File(L"Backup"), L"ours", true);
    ASSERT_EQ(backup.Run(), 0u);
    EXPECT_TRUE(uBRThread::IsRecordedArchive(backup.FileName));

    const std::wstring planted = dir.File(L"Backup\\planted.rbk");
    ASSERT_TRUE(ZipArchive::WriteArchive(
        planted,
        {{dir.WriteBytes(L"x.reg", Utf16File(L"Windows Registry Editor Version 5.00\r\n\r\n[" + f.Top() +
                                             L"]\r\n\"C\"=\"planted\"\r\n")),
          "FullReg.rbk"}},
        9));
    EXPECT_FALSE(uBRThread::IsRecordedArchive(planted));
    uBRThread::TBackThread foreign(dir.Path(), planted, false);
    EXPECT_EQ(foreign.Run(), uBRThread::kNotOurArchive);
    // A planted file under the name of a recorded one.
    ASSERT_TRUE(CopyFileW(planted.c_str(), backup.FileName.c_str(), FALSE));
    uBRThread::TBackThread swapped(dir.Path(), backup.FileName, false);
    EXPECT_EQ(swapped.Run(), uBRThread::kNotOurArchive);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top"), L"C"), L"");
}

namespace {

// Overwrites a file as another process of the user would; true when the write went through.
bool OverwriteAsAnotherProcess(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size() &&
                    SetEndOfFile(h);
    CloseHandle(h);
    return ok;
}

}  // namespace

// The export packed is the export written. Another process that rewrites the temporary export before
// it is packed makes the backup refuse (no archive is kept); a restore writes no temporary export at
// all: it writes what it read and checked, from memory.
TEST(BackupWorker, AnExportRewrittenBeforeItIsPackedIsNeverKept) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    f.user.SetString(L"Top\\K", L"Name", L"backed up");
    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    bool rewritten = false;
    backup.OnExportWritten = [&](const std::wstring& file) {
        rewritten = OverwriteAsAnotherProcess(
            file, Utf16File(L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\CorvanePlanted]\r\n"));
    };
    EXPECT_EQ(backup.Run(), uBRThread::kNotPrivate);
    ASSERT_TRUE(rewritten) << "the rewrite happened";
    EXPECT_FALSE(classlib::FileExists(dir.File(L"Backup\\full.rbk")));

    uBRThread::TBackThread kept(dir.File(L"Backup"), L"full", true);
    ASSERT_EQ(kept.Run(), 0u);
    f.user.SetString(L"Top\\K", L"Name", L"now");
    const auto before = TempFiles();
    uBRThread::TBackThread restore(dir.Path(), kept.FileName, false);
    bool told = false;
    restore.OnExportWritten = [&](const std::wstring&) { told = true; };
    EXPECT_EQ(restore.Run(), 0u);
    EXPECT_FALSE(told) << "no temporary export";
    EXPECT_EQ(TempFiles(), before);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top\\K"), L"Name"), L"backed up");
}

// A backup whose export folder is not the administrators' alone when the export is read is
// refused: another process could have written the export. Nothing is written or recorded.
TEST(BackupWorker, ABackupRefusesAnExportFolderOthersCanWrite) {
    testsupport::TempDir dir, temp;
    testsupport::ScopedTempFolder tempFolder(temp.Path());
    TFullBackupFixture f;
    testsupport::ScopedFakePathAtUse seam;
    seam.fake->SetSecurity(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)");   // everyone may write
    uBRThread::TBackThread backup(dir.File(L"Backup"), L"open", true);
    EXPECT_EQ(backup.Run(), uBRThread::kNotPrivate);
    EXPECT_FALSE(classlib::FileExists(dir.File(L"Backup\\open.rbk")));
    // The export is never made in the temporary folder its starter names instead.
    EXPECT_TRUE(testsupport::NamesIn(temp.Path()).empty());
}

// An export larger than a restore accepts is no backup: the backup refuses and says so, and leaves
// no archive. One within the cap still round-trips.
TEST(BackupWorker, ABackupRefusesAnExportLargerThanARestoreAccepts) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    const std::string large(4096, ';');
    f.user.SetBinary(L"Top", L"Large", large.data(), static_cast<DWORD>(large.size()));
    RegExport::TRegExportBuffer expected;
    ASSERT_TRUE(expected.AppendKey(HKEY_CURRENT_USER, f.user.Sub(L"Top")));
    const std::string exportBytes = expected.Bytes();
    uBRThread::TBackThread big(dir.File(L"Backup"), L"big", true);
    big.MaxExportBytes = 4096;
    EXPECT_EQ(big.Run(), uBRThread::kExportTooLarge);
    EXPECT_FALSE(classlib::FileExists(dir.File(L"Backup\\big.rbk")));

    uBRThread::TBackThread fits(dir.File(L"Backup"), L"fits", true);
    fits.MaxExportBytes = exportBytes.size();
    ASSERT_EQ(fits.Run(), 0u);
    std::string data;
    ASSERT_EQ(ZipArchive::ReadEntry(fits.FileName, "FullReg.rbk", data, {}, 1u << 20), ZipArchive::TReadResult::Ok);
    EXPECT_EQ(data, exportBytes);
    EXPECT_TRUE(uBRThread::IsRecordedArchive(fits.FileName));
}

// The records hold the SHA-256 of a backup's bytes (known answers).
TEST(BackupRecords, TheRecordedHashIsTheSha256OfTheBytes) {
    EXPECT_EQ(RegBackupRecords::Sha256Of(""), L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(RegBackupRecords::Sha256Of("abc"), L"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A backup never replaces an archive: the same stamp twice gives two archives, the first unchanged;
// the archive writer itself refuses an existing name and leaves that file as it was.
TEST(BackupWorker, ABackupNeverReplacesAnArchive) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    f.user.CreateKey(L"Top\\First");
    uBRThread::TBackThread first(dir.File(L"Backup"), L"2014-25-10 023000", true);
    ASSERT_EQ(first.Run(), 0u);
    const std::string firstBytes = ReadBytes(first.FileName);
    f.user.CreateKey(L"Top\\Second");
    uBRThread::TBackThread second(dir.File(L"Backup"), L"2014-25-10 023000", true);
    ASSERT_EQ(second.Run(), 0u);
    EXPECT_NE(second.FileName, first.FileName);
    EXPECT_EQ(ReadBytes(first.FileName), firstBytes);
    EXPECT_TRUE(uBRThread::IsRecordedArchive(first.FileName));
    EXPECT_TRUE(uBRThread::IsRecordedArchive(second.FileName));

    const std::wstring existing = dir.WriteBytes(L"old.rbk", "an older archive");
    const std::wstring source = dir.WriteBytes(L"src.txt", "x");
    EXPECT_FALSE(ZipArchive::WriteArchive(existing, {{source, "FullReg.rbk"}}, 9));
    EXPECT_EQ(ReadBytes(existing), "an older archive");
    EXPECT_FALSE(ZipArchive::WriteArchive(existing, {{dir.File(L"no-such-source"), "FullReg.rbk"}}, 9));
    EXPECT_EQ(ReadBytes(existing), "an older archive") << "a failed write never deletes the file it found";
}

// An entry packed by a method this build cannot unpack is unreadable, never its packed bytes.
TEST(ZipEntries, OnlyStoredAndDeflatedEntriesAreRead) {
    testsupport::TempDir dir;
    const std::string text = "[Skin]\r\nName=Blue\r\n";
    struct Case { int method; bool readable; } cases[] = {{0, true}, {Z_DEFLATED, true}, {12, false}, {14, false}, {99, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const std::wstring archive = dir.File(L"m" + std::to_wstring(c.method) + L".zip");
        WriteEntryArchive(archive, text, c.method);
        std::string data = "left";
        EXPECT_EQ(ZipArchive::ReadEntry(archive, "FullReg.rbk", data),
                  c.readable ? ZipArchive::TReadResult::Ok : ZipArchive::TReadResult::BadEntry);
        EXPECT_EQ(data, c.readable ? text : std::string());
        const std::wstring out = dir.File(L"out" + std::to_wstring(c.method));
        EXPECT_EQ(ZipArchive::ExtractEntry(archive, "FullReg.rbk", out), c.readable);
        EXPECT_EQ(classlib::FileExists(out), c.readable);
    }
}

namespace {

// A folder made with the access list given (SDDL), opened as the export folder opens its own.
HANDLE FolderWithAccessList(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd, FALSE};
    const BOOL made = CreateDirectoryW(path.c_str(), &sa);
    LocalFree(sd);
    if (!made) return INVALID_HANDLE_VALUE;
    return CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// True when the folder's owner, as the system reports it, is the administrators.
bool OwnedByAdministrators(HANDLE folder) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
        ERROR_SUCCESS)
        return false;
    const bool admins = owner && IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    LocalFree(sd);
    return admins;
}

}  // namespace

// The export folder's check: owner Administrators and nobody else allowed to write. A folder that
// lets everyone write, or whose owner is someone but the administrators or the system, is not private; the folder the worker makes
// is. Wine keeps access lists only where its file system can store them: proved first.
TEST(ExportFolder, OnlyAFolderOfTheAdministratorsAloneCounts) {
    testsupport::TempDir dir;
    struct Case {
        const wchar_t* what;
        const wchar_t* sddl;
        bool isPrivate;
    } cases[] = {
        {L"administrators alone", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
        {L"everyone writes", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)", false},
        {L"users add files", L"O:BAD:P(A;OICI;FA;;;BA)(A;;0x2;;;BU)", false},
        {L"users only read", L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)", true},
        {L"no access list", L"O:BA", false},
        {L"owned by the system", L"O:SYD:P(A;OICI;FA;;;BA)", true},
        {L"owned by users", L"O:BUD:P(A;OICI;FA;;;BA)", false},
    };
    HANDLE proof = FolderWithAccessList(dir.File(L"proof"), cases[0].sddl);
    ASSERT_NE(proof, INVALID_HANDLE_VALUE);
    const bool kept = OwnedByAdministrators(proof);
    CloseHandle(proof);
    if (!kept) GTEST_SKIP() << "this Wine keeps no owner on folders";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE h = FolderWithAccessList(dir.File(c.what), c.sddl);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(uExportFolder::IsAdministratorsFolder(h), c.isPrivate);
        CloseHandle(h);
    }
    uExportFolder::TExportFolder folder;
    ASSERT_TRUE(folder.Make());
    EXPECT_TRUE(folder.StillPrivate());
}

namespace {

// Sets the uncompressed size in the entry's local and central headers (an archive written without
// 64-bit extensions).
void PatchEntrySize(const std::wstring& path, uint32_t size) {
    std::string file = ReadBytes(path);
    for (const auto& [signature, at] : {std::pair<std::string, size_t>{std::string("PK\x03\x04", 4), 22},
                                        std::pair<std::string, size_t>{std::string("PK\x01\x02", 4), 24}}) {
        const size_t header = file.find(signature);
        ASSERT_NE(header, std::string::npos);
        for (int i = 0; i < 4; ++i) file[header + at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    ASSERT_TRUE(classlib::WriteFileBytes(path, file));
}

// An archive with one entry "FullReg.rbk", stored or deflated, without 64-bit extensions.
void WritePlainArchive(const std::wstring& path, const std::string& bytes, int method) {
    zipFile zip = zipOpen64(classlib::WideToAnsi(path).c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip3_64(zip, "FullReg.rbk", &info, nullptr, 0, nullptr, 0, nullptr, method,
                                      method ? 9 : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

}  // namespace

// An entry whose data ends before the size its header gives is damaged, never data: stored and
// deflated, read into memory, from bytes or to a file. The same entries whole are read.
TEST(ZipEntries, AnEntryThatEndsEarlyIsAnError) {
    testsupport::TempDir dir;
    const std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n\"A\"=\"b\"\r\n";
    for (int method : {0, Z_DEFLATED}) {
        for (bool cut : {false, true}) {
            SCOPED_TRACE(testing::Message() << "method " << method << (cut ? " cut" : " whole"));
            const std::wstring archive = dir.File(L"e" + std::to_wstring(method) + (cut ? L"c.zip" : L"w.zip"));
            WritePlainArchive(archive, text, method);
            // The header promises more than the data holds.
            if (cut) PatchEntrySize(archive, static_cast<uint32_t>(text.size() + 100));
            const ZipArchive::TReadResult expected = cut ? ZipArchive::TReadResult::BadEntry : ZipArchive::TReadResult::Ok;
            std::string data = "left";
            EXPECT_EQ(ZipArchive::ReadEntry(archive, "FullReg.rbk", data), expected);
            EXPECT_EQ(data, cut ? std::string() : text);
            EXPECT_EQ(ZipArchive::ReadEntryFromBytes(ReadBytes(archive), "FullReg.rbk", data), expected);
            EXPECT_EQ(data, cut ? std::string() : text);
            const std::wstring out = archive + L".out";
            EXPECT_EQ(ZipArchive::ExtractEntry(archive, "FullReg.rbk", out), !cut);
            EXPECT_EQ(classlib::FileExists(out), !cut);
        }
    }
}

// An archive made in memory reads back entry for entry; bytes that are no archive say so.
TEST(ZipEntries, ArchivesInMemoryRoundTrip) {
    testsupport::TempDir dir;
    const std::string first = "first entry", second(200000, 'z');
    std::string bytes;
    ASSERT_TRUE(ZipArchive::WriteArchiveBytes(
        {{dir.WriteBytes(L"a.txt", first), "a.txt"}, {dir.WriteBytes(L"b.txt", second), "dir/b.txt"}}, 9, bytes));
    std::string data;
    EXPECT_EQ(ZipArchive::ReadEntryFromBytes(bytes, "a.txt", data), ZipArchive::TReadResult::Ok);
    EXPECT_EQ(data, first);
    EXPECT_EQ(ZipArchive::ReadEntryFromBytes(bytes, "DIR/B.TXT", data), ZipArchive::TReadResult::Ok);
    EXPECT_EQ(data, second);
    EXPECT_EQ(ZipArchive::ReadEntryFromBytes(bytes, "c.txt", data), ZipArchive::TReadResult::NoEntry);
    EXPECT_EQ(ZipArchive::ReadEntryFromBytes("not an archive at all", "a.txt", data), ZipArchive::TReadResult::NotArchive);
}

namespace {

// A restore dialog on a test host whose data folder holds the given backups.
struct TRestoreFixture {
    apptest::TTestPageWindow window;
    TFrmRestore* dialog = nullptr;
    std::wstring backup;
    TRestoreFixture() {
        backup = window.Host.DataFolder() + L"Backup\\";
        classlib::ForceDirectories(backup);
    }
    ~TRestoreFixture() { delete dialog; }
    std::wstring Plant(const std::wstring& name, const std::string& bytes, int ageDays) {
        const std::wstring path = backup + name;
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        FILETIME ft{};
        GetSystemTimeAsFileTime(&ft);
        ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
        t.QuadPart -= static_cast<ULONGLONG>(ageDays) * 864000000000ull;
        ft = {t.LowPart, t.HighPart};
        SetFileTime(h, &ft, &ft, &ft);
        CloseHandle(h);
        return path;
    }
    TFrmRestore& Open() {
        dialog = new TFrmRestore(nullptr, window.Host);
        dialog->Show();
        dialog->FormShow();
        kelmtest::PumpUntil([&] { return dialog->RestorePointsLoaded(); }, 10000);
        return *dialog;
    }
    // A click on the row.
    void Select(int row) { testinput::Click(*dialog->lv1, testinput::RowPoint(*dialog->lv1, row)); }
};

}  // namespace

// The list: every backup with its kind and problem count (0 without a record), newest first;
// Restore and Remove only with a row selected; Remove deletes the file and its record together.
TEST(RestoreDialog, ListsBackupsNewestFirstAndRemovesFileAndRecord) {
    TTestProductKey product;
    TRestoreFixture f;
    const std::wstring oldReg = f.Plant(L"2020-01-01 100000.reg", "x", 30);
    const std::wstring newReg = f.Plant(L"2020-02-01 100000.reg", "x", 1);
    for (const std::wstring& reg : {oldReg, newReg}) {
        ASSERT_TRUE(uBRThread::RecordArchive(reg));
        ASSERT_TRUE(RegBackupRecords::RecordBackupKeys(reg, {L"HKEY_CURRENT_USER\\Software\\CorvaneTest"}));
    }
    const std::wstring archive = f.Plant(L"2020-15-01 100000.rbk", "x", 10);
    f.window.Host.Ini()->WriteInteger(L"RestoreData", L"2020-02-01 100000", 12);
    TFrmRestore& d = f.Open();
    ASSERT_EQ(d.lv1->GetItemCount(), 3);
    struct Row { std::wstring kind, problems; };
    const Row rows[] = {{L"Automatic backup", L"12"}, {L"Manual backup", L"0"}, {L"Automatic backup", L"0"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.lv1->GetItem(i)->GetSubItem(0)->Caption, rows[i].kind) << i;
        EXPECT_EQ(d.lv1->GetItem(i)->GetSubItem(1)->Caption, rows[i].problems) << i;
    }
    EXPECT_FALSE(d.btnrestore->Enabled());
    EXPECT_FALSE(d.btnremove->Enabled());
    f.Select(0);
    EXPECT_TRUE(d.btnrestore->Enabled());
    kelmtest::Pump(100);
    RECT r{};
    GetWindowRect(d.Handle(), &r);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), L"restore_dialog_screen.png").empty());

    f.window.Host.Answers = {IDNO};
    testinput::Click(*d.btnremove);
    EXPECT_TRUE(classlib::FileExists(newReg)) << "No keeps it";
    f.window.Host.Answers = {IDYES};
    testinput::Click(*d.btnremove);
    EXPECT_FALSE(classlib::FileExists(newReg));
    EXPECT_EQ(f.window.Host.Ini()->ReadInteger(L"RestoreData", L"2020-02-01 100000", -1), -1);
    // Its hash record went with it: the same bytes put back under its name are no backup of ours.
    std::vector<std::wstring> keys;
    EXPECT_FALSE(RegBackupRecords::IsRecordedBackup(newReg, "x"));
    EXPECT_FALSE(RegBackupRecords::RecordedBackupKeys(newReg, keys));
    EXPECT_TRUE(RegBackupRecords::IsRecordedBackup(oldReg, "x")) << "the other backup's record stays";
    EXPECT_EQ(d.lv1->GetItemCount(), 2);
    EXPECT_TRUE(classlib::FileExists(oldReg));
    EXPECT_TRUE(classlib::FileExists(archive));
    // The tab buttons: the system's restore points only, then the backups again.
    testinput::Click(*d.btnSysBK);
    ASSERT_EQ(d.lv1->GetColumnCount(), 2);
    EXPECT_EQ(d.lv1->GetColumn(0)->Caption, L"Creation Date");
    for (int i = 0; i < d.lv1->GetItemCount(); ++i)
        EXPECT_EQ(static_cast<TRestoreData*>(d.lv1->GetItem(i)->Data)->Kind, 2) << i;
    kelmtest::Pump(100);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), L"restore_dialog_system_tab_screen.png").empty());
    testinput::Click(*d.btnRegBk);
    EXPECT_EQ(d.lv1->GetColumn(0)->Caption, L"Backup Date");
    ASSERT_EQ(d.lv1->GetItemCount(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_NE(static_cast<TRestoreData*>(d.lv1->GetItem(i)->Data)->Kind, 2) << i;
}

// Remove deletes a listed backup only while it still lies in the backup folder: a file that now leads
// elsewhere (a link placed in the data folder, stood in for by the final-path seam because this Wine
// neither makes nor resolves junctions) is left, with its record, and the user is told.
TEST(RestoreDialog, RemoveLeavesABackupThatLeadsOutOfTheBackupFolder) {
    TRestoreFixture f;
    const std::wstring listed = f.Plant(L"2020-03-01 100000.reg", "x", 2);
    const std::wstring kept = f.Plant(L"2020-03-02 100000.reg", "y", 1);
    f.window.Host.Ini()->WriteInteger(L"RestoreData", L"2020-03-01 100000", 5);
    testsupport::TempDir elsewhere;
    const std::wstring victim = elsewhere.Path() + L"\\2020-03-01 100000.reg";
    ASSERT_TRUE(CopyFileW(listed.c_str(), victim.c_str(), FALSE));
    TFrmRestore& d = f.Open();
    ASSERT_EQ(d.lv1->GetItemCount(), 2);
    const int row = d.lv1->GetItem(0)->GetSubItem(1)->Caption == L"5" ? 0 : 1;
    testsupport::ScopedFakePathAtUse seam;
    seam.fake->Redirect(listed, victim);
    f.window.Host.Answers = {IDYES};
    testinput::Click(*d.lv1, testinput::RowPoint(*d.lv1, row));
    ASSERT_TRUE(d.btnremove->Enabled());
    testinput::Click(*d.btnremove);
    EXPECT_TRUE(classlib::FileExists(listed)) << "the listed file is not deleted through a path that leads elsewhere";
    EXPECT_TRUE(classlib::FileExists(victim));
    EXPECT_EQ(f.window.Host.Ini()->ReadInteger(L"RestoreData", L"2020-03-01 100000", -1), 5) << "its record stays";
    EXPECT_EQ(d.lv1->GetItemCount(), 2);
    ASSERT_FALSE(f.window.Host.Boxes.empty());
    EXPECT_NE(f.window.Host.Boxes.back().Text.find(L"Can not remove"), std::wstring::npos);
    // The same file, leading nowhere else, goes.
    seam.fake->Clear();
    f.window.Host.Answers = {IDYES};
    testinput::Click(*d.lv1, testinput::RowPoint(*d.lv1, row));
    testinput::Click(*d.btnremove);
    EXPECT_FALSE(classlib::FileExists(listed));
    EXPECT_TRUE(classlib::FileExists(kept));
    EXPECT_TRUE(classlib::FileExists(victim));
}

// A wheel turn over the dialog (the focus elsewhere) gives the list the focus, so the wheel scrolls it.
TEST(RestoreDialog, TheWheelMovesTheFocusToTheList) {
    TRestoreFixture f;
    f.Plant(L"2020-01-01 100000.reg", "x", 3);
    TFrmRestore& d = f.Open();
    d.SetFocus();
    kelmtest::Pump(30);
    ASSERT_FALSE(d.lv1->Focused());
    testinput::Wheel(d, POINT{20, 20}, -1);
    EXPECT_TRUE(d.lv1->Focused());
    EXPECT_FALSE(d.FormMouseWheel()) << "it has the focus already";
}

// Restoring a cleaner backup: only one this program recorded, unchanged, is put back, by the
// program's own reader and never by the registry editor, and only into the keys recorded with it.
// A file another process put into the backup folder (or changed since), or one of an earlier build
// without its record of keys, is refused and nothing is written; a file gone since the list was
// made says so.
TEST(RestoreDialog, RestoreOfARegistryFileReportsWhatHappened) {
    TRestoreFixture f;
    TTestProductKey product;
    testsupport::TestRegKey key(HKEY_CURRENT_USER);
    key.SetString(L"K", L"Name", L"now");
    const std::wstring keyPath = L"HKEY_CURRENT_USER\\" + key.Sub(L"K");
    std::wstring text = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[" + keyPath + L"]\r\n\"Name\"=\"backed up\"\r\n";
    const std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    const std::wstring reg = f.Plant(L"2021-01-01 100000.reg", bytes, 1);
    TFrmRestore& d = f.Open();
    ASSERT_EQ(d.lv1->GetItemCount(), 1);
    TRestoreData entry = *static_cast<TRestoreData*>(d.lv1->GetItem(0)->Data);
    auto value = [&] { return RegString(HKEY_CURRENT_USER, key.Sub(L"K"), L"Name"); };

    // Not recorded: planted by someone else.
    EXPECT_FALSE(d.RestoreEntry(entry));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"could not be restored"));
    EXPECT_FALSE(f.window.Host.ShowedBoxContaining(L"Restore Complete"));
    EXPECT_EQ(value(), L"now");

    // Its hash recorded, but not the keys it holds (a backup of an earlier build): not read.
    ASSERT_TRUE(uBRThread::RecordArchive(reg));
    f.window.Host.Boxes.clear();
    EXPECT_FALSE(d.RestoreEntry(entry));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"could not be restored"));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"earlier version"));
    EXPECT_EQ(value(), L"now");

    ASSERT_TRUE(RegBackupRecords::RecordBackupKeys(reg, {keyPath}));
    f.window.Host.Boxes.clear();
    EXPECT_TRUE(d.RestoreEntry(entry));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"Restore Complete"));
    EXPECT_EQ(value(), L"backed up");

    // Recorded, then changed by another process: refused.
    key.SetString(L"K", L"Name", L"now");
    std::string changed = bytes;
    changed[changed.size() - 8] = 'X';
    f.Plant(L"2021-01-01 100000.reg", changed, 1);
    f.window.Host.Boxes.clear();
    EXPECT_FALSE(d.RestoreEntry(entry));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"could not be restored"));
    EXPECT_EQ(value(), L"now");

    DeleteFileW(reg.c_str());
    f.window.Host.Boxes.clear();
    EXPECT_FALSE(d.RestoreEntry(entry));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"File not find, please try again!"));
}

// A cleaner backup, even one this program recorded, writes nothing when it names any key outside
// those recorded with it: a section a planted key name once carried into a backup (the machine's
// Run key here), or a class key named through the merged view.
TEST(BackupWorker, ACleanerBackupWritesOnlyTheKeysRecordedWithIt) {
    TTestProductKey product;
    testsupport::TempDir dir;
    testsupport::TestRegKey user(HKEY_CURRENT_USER), machine(HKEY_LOCAL_MACHINE);
    user.SetString(L"Run", L"Own", L"now");
    const std::wstring own = L"HKEY_CURRENT_USER\\" + user.Sub(L"Run");
    const std::wstring head = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[" + own + L"]\r\n\"Own\"=\"backed up\"\r\n";
    const struct {
        const char* what;
        std::wstring extra;
    } cases[] = {
        {"a machine key", L"\r\n[HKEY_LOCAL_MACHINE\\" + machine.Sub(L"Run") + L"]\r\n\"Debugger\"=\"C:\\\\evil.exe\"\r\n"},
        {"the merged classes view", L"\r\n[HKEY_CLASSES_ROOT\\" + machine.Path() + L"]\r\n\"x\"=\"1\"\r\n"},
        {"a sibling of the recorded key", L"\r\n[" + own + L"x]\r\n\"x\"=\"1\"\r\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring text = head + c.extra;
        const std::wstring file = dir.WriteBytes(L"case" + std::to_wstring(++n) + L".reg",
                                                 std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
        ASSERT_TRUE(uBRThread::RecordArchive(file));
        ASSERT_TRUE(RegBackupRecords::RecordBackupKeys(file, {own}));
        uBRThread::TBackThread restore(dir.Path(), file, false);
        EXPECT_NE(restore.Run(), 0u);
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, user.Sub(L"Run"), L"Own"), L"now");
        EXPECT_FALSE(machine.KeyExists(L"Run"));
        EXPECT_FALSE(user.KeyExists(L"Runx"));
    }
    // The same backup without the extra section is put back.
    const std::wstring file = dir.WriteBytes(L"good.reg", std::string(reinterpret_cast<const char*>(head.data()), head.size() * 2));
    ASSERT_TRUE(uBRThread::RecordArchive(file));
    ASSERT_TRUE(RegBackupRecords::RecordBackupKeys(file, {own}));
    uBRThread::TBackThread restore(dir.Path(), file, false);
    EXPECT_EQ(restore.Run(), 0u);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, user.Sub(L"Run"), L"Own"), L"backed up");
}

// A cleaner backup whose record itself names a key of the merged classes view (not only its text) is
// refused before anything is read: a class key goes back to its real hive, never through the view.
TEST(BackupWorker, ACleanerBackupWhoseRecordNamesTheMergedClassesViewIsRefused) {
    TTestProductKey product;
    testsupport::TempDir dir;
    const std::wstring name = L"CorvaneTest." + testsupport::UniqueName();
    const std::wstring merged = L"HKEY_CLASSES_ROOT\\" + name;
    auto exists = [&](HKEY root) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(root, (L"Software\\Classes\\" + name).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS)
            return false;
        RegCloseKey(h);
        return true;
    };
    struct TGone {
        std::wstring key;
        ~TGone() {
            for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, key.c_str()), RegDeleteKeyW(root, key.c_str());
        }
    } gone{L"Software\\Classes\\" + name};
    const std::wstring text = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[" + merged + L"]\r\n\"x\"=\"1\"\r\n";
    const std::wstring file =
        dir.WriteBytes(L"classes.reg", std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    ASSERT_TRUE(uBRThread::RecordArchive(file));
    ASSERT_TRUE(RegBackupRecords::RecordBackupKeys(file, {merged}));
    uBRThread::TBackThread restore(dir.Path(), file, false);
    EXPECT_EQ(restore.Run(), uBRThread::kBadExport);
    EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE)) << "written through the merged view into the machine's classes";
    EXPECT_FALSE(exists(HKEY_CURRENT_USER)) << "written through the merged view into the user's classes";
}

namespace {

// Plants the key named by the path below the test key, one component at a time (names may hold
// anything but a backslash), with a value; false when the registry would not take it.
bool PlantKey(const testsupport::TestRegKey& base, const std::vector<std::wstring>& components, const wchar_t* value,
              const wchar_t* data) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(base.Root(), base.Path().c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    for (const std::wstring& c : components) {
        HKEY sub = nullptr;
        const LONG rc = RegCreateKeyExW(key, c.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return false;
        key = sub;
    }
    const std::wstring text = data;
    const bool ok = RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

}  // namespace

// A process of the user names a key of its own "a]<CR><LF>[HKEY_LOCAL_MACHINE\..." (and keys below
// it so that the rest of the machine key's path follows), with a value "Debugger". The full backup
// refuses to be made, naming the key, and keeps nothing; the same keys in a backup an earlier build
// made with the registry editor (its export of the user's key, made here by the system's own
// editor, with the machine key's header in it) are refused by the restore, which writes nothing,
// the user's own values included, and never the machine key.
TEST(BackupWorker, AUserKeyNamedWithALineBreakAndAMachineHeaderIsNeverCarriedIntoTheMachine) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    testsupport::TestRegKey machine(HKEY_LOCAL_MACHINE);
    machine.CreateKey(L"Top");
    f.scope.Kept.push_back(FullName(machine, L"Top"));
    f.Rescope();
    f.user.SetString(L"Top", L"Own", L"backed up");
    std::vector<std::wstring> planted{L"a]\r\n[HKEY_LOCAL_MACHINE"};
    for (size_t at = 0; at <= machine.Path().size();) {
        const size_t end = std::min(machine.Path().find(L'\\', at), machine.Path().size());
        planted.push_back(machine.Path().substr(at, end - at));
        at = end + 1;
    }
    planted.push_back(L"Top");
    planted.push_back(L"Y");
    ASSERT_TRUE(PlantKey(f.user, {L"Top", planted[0]}, L"Debugger", L"C:\\evil.exe"));
    std::vector<std::wstring> path{L"Top"};
    path.insert(path.end(), planted.begin(), planted.end());
    ASSERT_TRUE(PlantKey(f.user, path, L"Debugger", L"C:\\evil.exe"));

    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    EXPECT_EQ(backup.Run(), uBRThread::kNameRefused);
    EXPECT_EQ(backup.Problem, f.Top() + L"\\a]\r\n[HKEY_LOCAL_MACHINE");
    EXPECT_EQ(uBRThread::ShownName(backup.Problem), f.Top() + L"\\a]<CR><LF>[HKEY_LOCAL_MACHINE");
    EXPECT_FALSE(classlib::FileExists(dir.File(L"Backup\\full.rbk")));

    // The export of an earlier build: the system's registry editor, as those builds ran it.
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring earlier = dir.File(L"earlier.reg");
    ASSERT_EQ(RunProcess(L"\"" + std::wstring(windows) + L"\\regedit.exe\" /e \"" + earlier + L"\" \"" + f.Top() + L"\""), 0);
    const std::string exported = ReadBytes(earlier);
    const std::wstring header = L"[" + FullName(machine, L"Top\\Y") + L"]";
    ASSERT_NE(std::wstring(reinterpret_cast<const wchar_t*>(exported.data()), exported.size() / 2).find(header),
              std::wstring::npos)
        << "the precondition: the editor's export carries the machine key's header";
    f.user.SetString(L"Top", L"Own", L"now");
    const std::wstring archive = RecordedFullBackup(dir, L"earlier", exported);
    uBRThread::TBackThread restore(dir.Path(), archive, false);
    EXPECT_EQ(restore.Run(), uBRThread::kBadExport);
    EXPECT_NE(restore.Problem.find(L"HKEY_LOCAL_MACHINE"), std::wstring::npos) << restore.Problem;
    EXPECT_FALSE(machine.KeyExists(L"Top\\Y"));
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top"), L"Own"), L"now") << "nothing written";
}

// The sections of a full backup each go back only into the hive they came from. A backup (recorded,
// so only the reader's checks stand in the way) with a user's section moved among the machine's,
// or under the machine's name into the user's part, or any other section out of its place, is
// refused whole: nothing is written, not even the sections in place. The same backup without the
// moved section is written.
TEST(BackupWorker, ASectionMovedOutOfItsHiveIsRefused) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    testsupport::TestRegKey machine(HKEY_LOCAL_MACHINE);
    machine.CreateKey(L"Top");
    f.scope.Kept.push_back(FullName(machine, L"Top"));
    f.scope.Passed.push_back(L"HKEY_CLASSES_ROOT");
    f.Rescope();
    f.user.SetString(L"Top\\A", L"Own", L"now");
    const std::wstring m = FullName(machine, L"Top"), u = f.Top();
    auto section = [](const std::wstring& name, const std::wstring& values = L"") {
        return L"\r\n[" + name + L"]\r\n" + values;
    };
    const std::wstring head = L"Windows Registry Editor Version 5.00\r\n";
    const std::wstring machinePart = section(m) + section(m + L"\\K", L"\"Kept\"=\"1\"\r\n");
    const std::wstring userPart = section(u) + section(u + L"\\A", L"\"Own\"=\"backed up\"\r\n");
    const std::wstring debugger = L"\"Debugger\"=\"C:\\\\evil.exe\"\r\n";
    const struct {
        const char* what;
        std::wstring text;
    } cases[] = {
        {"a user's section among the machine's", head + section(m) + section(u + L"\\X", debugger) + userPart},
        {"a user's section named as the machine's", head + machinePart + userPart + section(m + L"\\Y", debugger)},
        {"a machine part begun twice", head + machinePart + userPart + section(m) + section(m + L"\\Y", debugger)},
        {"a key whose parent did not come before", head + machinePart + section(u) + section(u + L"\\B\\C", debugger)},
        {"a key twice", head + machinePart + userPart + section(u + L"\\A", L"\"Own\"=\"twice\"\r\n")},
        {"the merged classes view inside a hive", head + machinePart + userPart + section(L"HKEY_CLASSES_ROOT\\x", debugger)},
        {"a key before any hive", head + section(m + L"\\Y", debugger) + machinePart + userPart},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring archive = RecordedFullBackup(dir, L"case" + std::to_wstring(++n), Utf16File(c.text));
        uBRThread::TBackThread restore(dir.Path(), archive, false);
        EXPECT_EQ(restore.Run(), uBRThread::kBadExport);
        EXPECT_FALSE(restore.Problem.empty());
        EXPECT_FALSE(machine.KeyExists(L"Top\\Y"));
        EXPECT_FALSE(machine.KeyExists(L"Top\\K")) << "nothing written";
        EXPECT_FALSE(f.user.KeyExists(L"Top\\X"));
        EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top\\A"), L"Own"), L"now");
    }
    const std::wstring archive = RecordedFullBackup(dir, L"good", Utf16File(head + machinePart + userPart));
    uBRThread::TBackThread restore(dir.Path(), archive, false);
    EXPECT_EQ(restore.Run(), 0u);
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, machine.Sub(L"Top\\K"), L"Kept"), L"1");
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top\\A"), L"Own"), L"backed up");
}

// A registry larger than a restore accepts: the dialog says the backup failed and why, and no
// archive is left in the backup folder.
TEST(BackupDialog, ATooLargeRegistryIsReportedAsNoBackup) {
    apptest::TTestPageWindow window;
    TFullBackupFixture f;
    const std::string large(2000, ';');
    f.user.SetBinary(L"Top", L"Large", large.data(), static_cast<DWORD>(large.size()));
    TFrmBackup dialog(nullptr, window.Host);
    dialog.MaxExportBytes = 1000;
    dialog.Show();
    testinput::Settle();
    // "Create full registry backup" clicked.
    testinput::Click(*dialog.btnreg);
    EXPECT_EQ(dialog.ModalResult(), classlib::mrOk);
    EXPECT_TRUE(dialog.LastArchive.empty());
    EXPECT_TRUE(window.Host.ShowedBoxContaining(L"Failed to create the backup of registry."));
    EXPECT_TRUE(window.Host.ShowedBoxContaining(L"larger than a restore can take back"));
    EXPECT_FALSE(window.Host.ShowedBoxContaining(L"successfully created"));
    // An error box, titled as one: what failed, the reason, what the user can do, a line each.
    ASSERT_FALSE(window.Host.Boxes.empty());
    EXPECT_EQ(window.Host.Boxes.back().Type, 1);
    EXPECT_EQ(window.Host.Boxes.back().Text,
              L"Failed to create the backup of registry.\r\nReason: The registry is larger than a restore can take "
              L"back.\r\nCreate a system restore point instead.");
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW((window.Host.DataFolder() + L"Backup\\*.rbk").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}


// A full backup refused because its export folder cannot be kept to the administrators alone (here:
// it became open to everyone after the dialog was shown, which found it private): the error says so
// in words, with what the user can do (not a bare code, nor free space). The dialog, opened modally
// over its owner with another program's always-on-top window on the screen, steps aside for the work
// without handing the activation to that window: the owner is in front while the result is told, and
// again once the dialog has closed. The button is clicked.
TEST(BackupDialog, ARefusedExportFolderIsToldInWordsAndTheOwnerKeepsTheFront) {
    apptest::TTestPageWindow window;
    TFullBackupFixture f;
    testsupport::TForeignFront foreign;
    ASSERT_NE(foreign.Wnd(), nullptr);
    const HWND owner = window.Host.Owner;
    ASSERT_TRUE(SetForegroundWindow(owner));
    testinput::Settle();
    // Proven first: this system lets the front pass to the other thread's window.
    ASSERT_TRUE(SetForegroundWindow(foreign.Wnd()));
    kelmtest::Pump(100);
    ASSERT_EQ(GetForegroundWindow(), foreign.Wnd());
    ASSERT_TRUE(SetForegroundWindow(owner));
    kelmtest::Pump(100);
    ASSERT_EQ(GetForegroundWindow(), owner);

    HWND frontAtBox = nullptr;
    window.Host.Answer = [&](const apptest::TLoggedBox&) {
        kelmtest::Pump(100);
        frontAtBox = GetForegroundWindow();
        return IDOK;
    };
    TFrmBackup dialog(nullptr, window.Host);
    testinput::WhenReady([&] { return dialog.HandleAllocated() && IsWindowVisible(dialog.Handle()); },
                         [&] {
                             testinput::Settle();
                             EXPECT_TRUE(dialog.btnreg->Enabled()) << "a private export folder: the backup is offered";
                             // Everyone may write from now on.
                             f.folders.seam.fake->SetSecurity(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)");
                             testinput::Click(*dialog.btnreg);
                         });
    dialog.ShowModal();
    ASSERT_FALSE(testinput::ActionPending()) << "the dialog did not show";
    kelmtest::Pump(200);
    ASSERT_FALSE(window.Host.Boxes.empty());
    const std::wstring text = window.Host.Boxes.back().Text;
    EXPECT_EQ(window.Host.Boxes.back().Type, 1);
    EXPECT_EQ(text, L"Failed to create the backup of registry.\r\nReason: The folder the registry export is packed from "
                    L"could not be kept to the administrators alone, so another program could have changed the "
                    L"export.\r\nCreate a system restore point instead. A registry backup needs a system that keeps "
                    L"the access lists of folders.");
    EXPECT_EQ(text.find(L"1307"), std::wstring::npos);
    EXPECT_TRUE(dialog.LastArchive.empty());
    EXPECT_NE(frontAtBox, foreign.Wnd()) << "the other program's window took the front while the dialog stepped aside";
    EXPECT_EQ(GetForegroundWindow(), owner) << "the owner has the front (and the keys) once the dialog closed";
}

// A code the dialog does not name itself is told with the system's own words beside it.
TEST(BackupDialog, OtherFailuresAreToldWithTheSystemsWords) {
    std::wstring reason, advice;
    BackupFailureText(ERROR_DISK_FULL, reason, advice);
    EXPECT_EQ(reason, classlib::Trim(classlib::SysErrorMessage(ERROR_DISK_FULL)) + L" (112)");
    EXPECT_NE(reason.size(), std::wstring(L" (112)").size()) << "the system gives words for the code";
    EXPECT_EQ(advice, L"Make sure the drive of the program's data folder has free space, then try again.");
    BackupFailureText(ERROR_PATH_NOT_FOUND, reason, advice);
    EXPECT_EQ(reason, L"The backup folder in the program's data folder could not be made.");
}

TEST(BackupDialog, ShowsItsTwoChoices) {
    apptest::TTestPageWindow window;
    TFrmBackup dialog(nullptr, window.Host);
    dialog.Show();
    dialog.ApplyLanguage();
    kelmtest::Pump(150);
    EXPECT_EQ(dialog.btnsys->Caption(), L"Create system restore point");
    EXPECT_EQ(dialog.btnreg->Caption(), L"Create full registry backup");
    RECT r{};
    GetWindowRect(dialog.Handle(), &r);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), L"backup_dialog_screen.png").empty());
}

namespace {
// The restore client behind its seam: every request answered alike, the descriptions recorded.
class TAnsweringRestoreClient : public USysRestoreFuns::IRestoreClient {
public:
    explicit TAnsweringRestoreClient(bool works) : works_(works) {}
    bool Load() override { return loaded_ = true; }
    bool Loaded() const override { return loaded_; }
    BOOL SetRestorePoint(RESTOREPOINTINFOW& spec, STATEMGRSTATUS& status) override {
        Descriptions.push_back(spec.szDescription);
        status.nStatus = works_ ? ERROR_SUCCESS : ERROR_SERVICE_DISABLED;
        status.llSequenceNumber = works_ ? 42 : 0;
        return works_ ? TRUE : FALSE;
    }
    DWORD RemoveRestorePoint(DWORD) override { return 0; }
    std::vector<std::wstring> Descriptions;

private:
    bool works_, loaded_ = false;
};
}  // namespace

namespace {
// The restore client refusing every request without naming a status (as a platform's client that only
// names the calls does), or answering with the status given.
class TStatusRestoreClient : public USysRestoreFuns::IRestoreClient {
public:
    explicit TStatusRestoreClient(bool ok, DWORD status) : ok_(ok), status_(status) {}
    bool Load() override { return true; }
    bool Loaded() const override { return true; }
    BOOL SetRestorePoint(RESTOREPOINTINFOW&, STATEMGRSTATUS& status) override {
        status.nStatus = status_;
        return ok_ ? TRUE : FALSE;
    }
    DWORD RemoveRestorePoint(DWORD) override { return 0; }

private:
    bool ok_;
    DWORD status_;
};
}  // namespace

// The dialog asks both choices whether they can work here as it is shown: one that cannot is greyed
// with its reason under it, inside the white panel and above the next choice, and the dialog grows to
// hold the reasons; System Restore switched off still counts as usable (the dialog offers to switch
// it on). Both usable: the dialog as designed.
TEST(BackupDialog, AChoiceThatCannotWorkHereIsGreyedWithItsReasonBeforeItIsStarted) {
    classlib::ScopedOsFacts win7{6, 1, false};
    struct Case {
        const char* what;
        bool clientOk;
        DWORD status;
        bool folderPrivate;
        bool sysUsable, regUsable;
    } cases[] = {
        {"both usable", true, 0, true, true, true},
        {"System Restore switched off", false, 1058, true, true, true},
        {"the client refuses without a status", false, 0, true, false, true},
        {"the work folder open to everyone", true, 0, false, true, false},
        {"neither", false, 0, false, false, false},
    };
    int designed = 0;   // the height with nothing to say
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPrivateFoldersUnderWine folders;
        if (!c.folderPrivate) folders.seam.fake->SetSecurity(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)");
        USysRestoreFuns::SetRestoreBackend(std::make_shared<TStatusRestoreClient>(c.clientOk, c.status), nullptr);
        apptest::TTestPageWindow window;
        TFrmBackup dialog(nullptr, window.Host);
        dialog.Show();
        kelmtest::Pump(100);
        EXPECT_EQ(dialog.btnsys->Enabled(), c.sysUsable);
        EXPECT_EQ(dialog.btnreg->Enabled(), c.regUsable);
        EXPECT_EQ(dialog.lblsys->Visible(), !c.sysUsable);
        EXPECT_EQ(dialog.lblreg->Visible(), !c.regUsable);
        if (!c.sysUsable) {
            EXPECT_EQ(dialog.lblsys->Caption(),
                      L"Not possible on this computer: System Restore refuses every request without giving a reason.");
        }
        if (!c.regUsable) {
            EXPECT_NE(dialog.lblreg->Caption().find(L"may be written by others than the administrators"), std::wstring::npos)
                << classlib::WideToUtf8(dialog.lblreg->Caption());
        }
        // Each reason under its button, inside the panel, clear of the next button.
        int bottom = 0;
        for (auto [button, label] : {std::pair{dialog.btnsys, dialog.lblsys}, std::pair{dialog.btnreg, dialog.lblreg}}) {
            EXPECT_GE(button->Top(), bottom + 12);
            bottom = button->Top() + button->Height();
            if (label->Visible()) {
                EXPECT_GE(label->Top(), bottom);
                EXPECT_GE(label->Height(), 14);
                bottom = label->Top() + label->Height();
            }
        }
        EXPECT_LE(bottom, dialog.pnlwork->Height() - 8);
        EXPECT_LE(dialog.pnlwork->Top() + dialog.pnlwork->Height(), dialog.Height() - 5);
        if (!designed) designed = dialog.Height();
        if (c.sysUsable && c.regUsable) {
            EXPECT_EQ(dialog.Height(), designed) << "as designed";
            EXPECT_LE(std::abs(designed - 196), 1);
        } else {
            EXPECT_GT(dialog.Height(), designed) << "grown for the reasons";
        }
        RECT r{};
        GetWindowRect(dialog.Handle(), &r);
        if (!c.sysUsable && !c.regUsable) kelmtest::SaveResult(kelmtest::GrabScreen(r), L"backup_dialog_neither.png");
        USysRestoreFuns::SetRestoreBackend(nullptr, nullptr);
    }
}

// "Create system restore point" clicked: with System Restore on, the point is made and the dialog
// ends; with it off and the user declining to turn it on, no point is made and the dialog comes back.
TEST(BackupDialog, CreateSystemRestorePointByItsButton) {
    classlib::ScopedOsFacts win7{6, 1, false};
    for (const bool works : {true, false}) {
        SCOPED_TRACE(works);
        auto client = std::make_shared<TAnsweringRestoreClient>(works);
        USysRestoreFuns::SetRestoreBackend(client, nullptr);
        apptest::TTestPageWindow window;
        window.Host.Answer = [](const auto&) { return IDNO; };
        TFrmBackup dialog(nullptr, window.Host);
        dialog.Show();
        testinput::Settle();
        testinput::Click(*dialog.btnsys);
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return dialog.ModalResult() == classlib::mrOk || dialog.Visible(); }, 30000));
        kelmtest::Pump(50);
        const bool made = std::count(client->Descriptions.begin(), client->Descriptions.end(), L"query") <
                          static_cast<std::ptrdiff_t>(client->Descriptions.size());
        EXPECT_EQ(made, works);
        EXPECT_EQ(dialog.ModalResult() == classlib::mrOk, works);
        EXPECT_EQ(window.Host.ShowedBoxContaining(L"System Restore is disabled"), !works);
        if (!works) EXPECT_TRUE(dialog.Visible());
        USysRestoreFuns::SetRestoreBackend(nullptr, nullptr);
    }
}

namespace {

std::vector<BYTE> Bytes(const void* data, size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(p, p + size);
}

// A string's UTF-16 units with its terminating NUL.
std::vector<BYTE> Sz(const std::wstring& text) { return Bytes(text.c_str(), (text.size() + 1) * sizeof(wchar_t)); }

struct TCorpusValue {
    std::wstring Key;   // below the corpus's root; empty for the root itself
    std::wstring Name;
    DWORD Type;
    std::vector<BYTE> Data;
};

// Every value type in the forms the text writes differently, with names the text must carry as they
// are: non-Latin letters (and a character outside the basic plane), a tab, brackets, quotes and
// backslashes, the unnamed value and one named "@".
std::vector<TCorpusValue> Corpus() {
    const DWORD dw = 0x12345678;
    const unsigned long long qw = 0x1122334455667788ull;
    const wchar_t multi[] = L"eins\0zwei\0\0";
    std::vector<BYTE> big(1280);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i * 7);
    const std::wstring lines = L"Zeile 1\r\nZeile 2";
    const wchar_t embedded[] = L"a\0b";
    return {
        {L"", L"", REG_SZ, Sz(L"Standard")},
        {L"", L"Plain", REG_SZ, Sz(L"C:\\Programme\\\"x\"\\a.exe")},
        {L"", L"Tab\tname", REG_SZ, Sz(L"a\tb")},
        {L"", L"@", REG_SZ, Sz(L"")},
        {L"", L"Exp", REG_EXPAND_SZ, Sz(L"%SystemRoot%\\system32")},
        {L"", L"Multi", REG_MULTI_SZ, Bytes(multi, sizeof multi)},
        {L"", L"Bin", REG_BINARY, big},
        {L"", L"EmptyBin", REG_BINARY, {}},
        {L"", L"Dw", REG_DWORD, Bytes(&dw, 4)},
        {L"", L"ShortDw", REG_DWORD, Bytes(&dw, 3)},
        {L"", L"Qw", REG_QWORD, Bytes(&qw, 8)},
        {L"", L"None", REG_NONE, {9, 8, 7}},
        {L"", L"NoneEmpty", REG_NONE, {}},
        {L"", L"OddType", 0x12345678, {1, 2, 3}},
        {L"", L"Lines", REG_SZ, Bytes(lines.c_str(), (lines.size() + 1) * sizeof(wchar_t))},
        {L"", L"NoTerminator", REG_SZ, Bytes(L"abc", 3 * sizeof(wchar_t))},
        {L"", L"OddLength", REG_SZ, {0x41, 0x00, 0x42}},
        {L"", L"EmptySz", REG_SZ, {}},
        {L"", L"Embedded", REG_SZ, Bytes(embedded, sizeof embedded)},
        {L"Ключ \"quoted\"", L"Имя", REG_SZ, Sz(L"значение 日本語 \U0001F600")},
        {L"Ключ \"quoted\"\\Tab\tKey 日本", L"名前\t", REG_EXPAND_SZ, Sz(L"%x%")},
        {L"a]\\[b", L"[v]", REG_SZ, Sz(L"]")},
        {L"Empty", L"", REG_NONE, {}},   // a key whose only value is an empty unnamed one
    };
}

bool PutValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(h, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                                   static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

void PlantCorpus(const testsupport::TestRegKey& reg, const std::wstring& at) {
    for (const TCorpusValue& v : Corpus())
        ASSERT_TRUE(PutValue(reg.Root(), reg.Sub(v.Key.empty() ? at : at + L"\\" + v.Key), v.Name, v.Type, v.Data))
            << classlib::WideToUtf8(v.Name);
}

// Each key below Path (relative names, "" for Path itself) with its values as "name|type|bytes in
// hex", read from the registry value by value.
using TDump = std::map<std::wstring, std::vector<std::wstring>>;
void DumpKey(HKEY root, const std::wstring& path, const std::wstring& rel, TDump& out) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return;
    std::vector<std::wstring>& values = out[rel];
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameLength = 512, type = 0, size = 0;
        if (RegEnumValueW(h, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size + 1);
        nameLength = 512;
        RegEnumValueW(h, i, name, &nameLength, nullptr, &type, data.data(), &size);
        std::wstring line = std::wstring(name, nameLength) + L"|" + std::to_wstring(type) + L"|";
        for (DWORD k = 0; k < size; ++k) {
            wchar_t two[4];
            swprintf(two, 4, L"%02x", data[k]);
            line += two;
        }
        values.push_back(line);
    }
    std::sort(values.begin(), values.end());
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD length = 512;
        if (RegEnumKeyExW(h, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        children.emplace_back(name, length);
    }
    RegCloseKey(h);
    for (const std::wstring& c : children) DumpKey(root, path + L"\\" + c, rel.empty() ? c : rel + L"\\" + c, out);
}
TDump Dump(const testsupport::TestRegKey& reg, const std::wstring& at) {
    TDump out;
    DumpKey(reg.Root(), reg.Sub(at), L"", out);
    return out;
}

// Every value of the corpus changed (another type and bytes), a few removed, one key removed whole.
void ChangeCorpus(const testsupport::TestRegKey& reg, const std::wstring& at) {
    const DWORD zero = 0;
    int n = 0;
    for (const TCorpusValue& v : Corpus()) {
        const std::wstring key = reg.Sub(v.Key.empty() ? at : at + L"\\" + v.Key);
        if (++n % 5 == 0) {
            HKEY h = nullptr;
            ASSERT_EQ(RegOpenKeyExW(reg.Root(), key.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
            RegDeleteValueW(h, v.Name.c_str());
            RegCloseKey(h);
            continue;
        }
        ASSERT_TRUE(PutValue(reg.Root(), key, v.Name, REG_DWORD, Bytes(&zero, 4)));
    }
    ASSERT_EQ(RegDeleteTreeW(reg.Root(), reg.Sub(at + L"\\a]\\[b").c_str()), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyExW(reg.Root(), reg.Sub(at + L"\\a]").c_str(), KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
}

}  // namespace

// Every value type, in every form the text writes differently (empty and odd-length data, strings
// without or with an inner terminator or a line break, types the text only knows by number), and
// names in other scripts, with a tab, brackets and quotes, go through the program's own writer and
// reader byte for byte: the export read back holds the very values, and a restore after every value
// was changed, some removed and a key removed whole gives the user's and the machine's keys back
// exactly as they were.
TEST(BackupWorker, AFullBackupRoundTripsEveryValueTypeAndNameByteForByte) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    testsupport::TestRegKey machine(HKEY_LOCAL_MACHINE);
    machine.CreateKey(L"Top");
    f.scope.Kept.push_back(FullName(machine, L"Top"));
    f.Rescope();
    PlantCorpus(f.user, L"Top");
    PlantCorpus(machine, L"Top");
    const TDump userBefore = Dump(f.user, L"Top"), machineBefore = Dump(machine, L"Top");
    ASSERT_EQ(userBefore.size(), 6u) << "the precondition: the registry took every key";

    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    ASSERT_EQ(backup.Run(), 0u);
    // The reader gives back every value of the corpus, type and bytes, under its key.
    std::map<std::wstring, std::vector<std::pair<std::wstring, std::pair<DWORD, std::vector<BYTE>>>>> read;
    ASSERT_TRUE(RegExport::ReadExportText(ArchivedText(backup.FileName), [&](RegExport::TExportKey& key) {
        for (const RegExport::TExportValue& v : key.Values) read[key.Name].push_back({v.Name, {v.Type, v.Data}});
        return true;
    }));
    // (As the registry holds them: this Wine ends a string value given without its terminator with one.)
    for (const testsupport::TestRegKey* reg : {&f.user, &machine}) {
        for (const TCorpusValue& v : Corpus()) {
            SCOPED_TRACE(classlib::WideToUtf8(v.Key + L" / " + v.Name));
            const std::wstring key = reg->Sub(v.Key.empty() ? L"Top" : L"Top\\" + v.Key);
            HKEY h = nullptr;
            ASSERT_EQ(RegOpenKeyExW(reg->Root(), key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
            DWORD type = 0, size = 0;
            RegQueryValueExW(h, v.Name.c_str(), nullptr, &type, nullptr, &size);
            std::vector<BYTE> stored(size);
            ASSERT_EQ(RegQueryValueExW(h, v.Name.c_str(), nullptr, &type, stored.data(), &size), ERROR_SUCCESS);
            RegCloseKey(h);
            EXPECT_EQ(type, v.Type);
            const auto& values = read[FullName(*reg, v.Key.empty() ? L"Top" : L"Top\\" + v.Key)];
            const auto it = std::find_if(values.begin(), values.end(), [&](const auto& p) { return p.first == v.Name; });
            ASSERT_NE(it, values.end());
            EXPECT_EQ(it->second.first, type);
            EXPECT_EQ(it->second.second, stored);
        }
    }

    ChangeCorpus(f.user, L"Top");
    ChangeCorpus(machine, L"Top");
    ASSERT_NE(Dump(f.user, L"Top"), userBefore);
    uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
    ASSERT_EQ(restore.Run(), 0u) << classlib::WideToUtf8(restore.Problem);
    EXPECT_EQ(Dump(f.user, L"Top"), userBefore);
    EXPECT_EQ(Dump(machine, L"Top"), machineBefore);
}

// A restore killed while it writes leaves each key whole or untouched: killed before any value of
// the first key it writes, in the middle of a key's values, before the first value of a key it had
// to make, and before its very last value. Right after the kill the key being written is half
// written; once the record of it is finished (as the next restore or backup does first) every key
// is either as the backup holds it or as it was before the restore, the key being written as it
// was before (a key the restore made gone again). The restore run again then puts back everything.
TEST(BackupWorker, ARestoreKilledWhileItWritesLeavesEachKeyWholeOrUntouched) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    PlantCorpus(f.user, L"Top");
    const TDump whole = Dump(f.user, L"Top");
    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    ASSERT_EQ(backup.Run(), 0u);
    auto prepare = [&] {
        RegDeleteTreeW(HKEY_CURRENT_USER, f.user.Sub(L"Top").c_str());
        PlantCorpus(f.user, L"Top");
        ChangeCorpus(f.user, L"Top");
    };
    // The writes of a whole restore, in order.
    prepare();
    const TDump untouched = Dump(f.user, L"Top");
    std::vector<std::wstring> writes;
    uBRThread::SetRestoreKillPoint([&](const std::wstring& key) {
        writes.push_back(key);
        return false;
    });
    {
        uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
        ASSERT_EQ(restore.Run(), 0u);
        ASSERT_EQ(Dump(f.user, L"Top"), whole);
    }
    const std::wstring made = f.Top() + L"\\a]\\[b";
    const size_t firstOfMade = std::find(writes.begin(), writes.end(), made) - writes.begin();
    ASSERT_LT(firstOfMade, writes.size());
    ASSERT_GT(std::count(writes.begin(), writes.end(), f.Top()), 3) << "the root key takes several writes";
    const struct {
        const char* what;
        size_t at;   // the write the process is killed before (0 = the first)
    } kills[] = {{"the first write", 0}, {"within a key", 2}, {"a key it made", firstOfMade}, {"the last write", writes.size() - 1}};
    for (const auto& k : kills) {
        SCOPED_TRACE(k.what);
        prepare();
        size_t count = 0;
        std::wstring killedIn;
        uBRThread::SetRestoreKillPoint([&](const std::wstring& key) {
            if (count++ < k.at) return false;
            killedIn = key;
            return true;
        });
        {
            uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
            ASSERT_EQ(restore.Run(), uBRThread::kKilled);
        }
        uBRThread::SetRestoreKillPoint(nullptr);
        ASSERT_EQ(killedIn, writes[k.at]);
        const std::wstring rel = killedIn == f.Top() ? L"" : killedIn.substr(f.Top().size() + 1);
        if (k.at > 0 && writes[k.at - 1] == killedIn) {
            EXPECT_NE(Dump(f.user, L"Top")[rel], untouched.at(rel)) << "the precondition: the key is half written";
        }
        ASSERT_TRUE(uBRThread::FinishInterruptedRestore());
        const TDump now = Dump(f.user, L"Top");
        std::set<std::wstring> keys;
        for (const auto& [name, values] : whole) keys.insert(name);
        for (const auto& [name, values] : untouched) keys.insert(name);
        for (const auto& [name, values] : now) keys.insert(name);
        for (const std::wstring& key : keys) {
            SCOPED_TRACE(classlib::WideToUtf8(key));
            const auto get = [&key](const TDump& d) { return d.count(key) ? std::optional(d.at(key)) : std::nullopt; };
            if (key == rel) {
                EXPECT_EQ(get(now), get(untouched)) << "the key being written is as before";
            } else {
                EXPECT_TRUE(get(now) == get(whole) || get(now) == get(untouched)) << "whole or untouched";
            }
        }
        uBRThread::TBackThread again(dir.Path(), backup.FileName, false);
        ASSERT_EQ(again.Run(), 0u);
        EXPECT_EQ(Dump(f.user, L"Top"), whole);
    }
}

// The whole registry, as the shipped program backs it up: the machine's and the user's hives, each
// from its root, without the hardware description, the key that seals the records, the merged
// classes view or all users' hives. The restore writes back only what differs (here a value of the
// machine's and one of the user's changed since), so the prefix's registry is as it was before.
TEST(BackupWorker, AWholeRegistryBackupHoldsBothHivesAndRestoresWhatChanged) {
    TTestProductKey product;
    TPrivateFoldersUnderWine folders;
    testsupport::TempDir dir;
    testsupport::TestRegKey user(HKEY_CURRENT_USER), machine(HKEY_LOCAL_MACHINE);
    uChangeRecords::SetSealKeyLocation(HKEY_LOCAL_MACHINE, machine.Sub(L"Records"));
    struct TReset {
        ~TReset() { uChangeRecords::SetSealKeyLocation(nullptr, L""); }
    } reset;
    ASSERT_FALSE(uChangeRecords::SealOf(L"x").empty()) << uChangeRecords::SealKeyProblem();
    user.SetString(L"Kept", L"Name", L"user's before");
    machine.SetString(L"Kept", L"Name", L"machine's before");
    uBRThread::SetScope(nullptr);

    uBRThread::TBackThread backup(dir.File(L"Backup"), L"whole", true);
    ASSERT_EQ(backup.Run(), 0u) << classlib::WideToUtf8(backup.Problem);
    const std::wstring text = classlib::LowerCase(ArchivedText(backup.FileName));
    EXPECT_EQ(text.rfind(L"windows registry editor version 5.00\r\n", 0), 0u);
    EXPECT_NE(text.find(L"\r\n[hkey_local_machine]\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"\r\n[hkey_current_user]\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(classlib::LowerCase(L"[" + FullName(user, L"Kept") + L"]\r\n\"name\"=\"user's before\"")),
              std::wstring::npos);
    EXPECT_NE(text.find(classlib::LowerCase(L"[" + FullName(machine, L"Kept") + L"]")), std::wstring::npos);
    for (const wchar_t* absent : {L"[hkey_local_machine\\hardware", L"[hkey_users", L"[hkey_classes_root"})
        EXPECT_EQ(text.find(absent), std::wstring::npos) << classlib::WideToUtf8(absent);
    EXPECT_EQ(text.find(classlib::LowerCase(L"[" + FullName(machine, L"Records"))), std::wstring::npos);

    user.SetString(L"Kept", L"Name", L"user's after");
    machine.SetString(L"Kept", L"Name", L"machine's after");
    uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
    EXPECT_EQ(restore.Run(), 0u) << classlib::WideToUtf8(restore.Problem);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, user.Sub(L"Kept"), L"Name"), L"user's before");
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, machine.Sub(L"Kept"), L"Name"), L"machine's before");
}

// A key whose name a backup cannot hold: the dialog says the backup failed, names the key (its line
// break shown), and leaves no archive.
TEST(BackupDialog, AKeyNameABackupCannotHoldIsNamed) {
    apptest::TTestPageWindow window;
    TFullBackupFixture f;
    ASSERT_TRUE(PlantKey(f.user, {L"Top", L"bad\r\nname"}, L"v", L"1"));
    TFrmBackup dialog(nullptr, window.Host);
    dialog.Show();
    testinput::Settle();
    testinput::Click(*dialog.btnreg);
    EXPECT_TRUE(dialog.LastArchive.empty());
    ASSERT_FALSE(window.Host.Boxes.empty());
    EXPECT_EQ(window.Host.Boxes.back().Type, 1);
    EXPECT_NE(window.Host.Boxes.back().Text.find(L"Failed to create the backup of registry."), std::wstring::npos);
    EXPECT_NE(window.Host.Boxes.back().Text.find(f.Top() + L"\\bad<CR><LF>name"), std::wstring::npos)
        << classlib::WideToUtf8(window.Host.Boxes.back().Text);
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW((window.Host.DataFolder() + L"Backup\\*.rbk").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

// A full backup the restore refuses for a section out of its place: the dialog says the registry
// could not be restored and names that section's key; nothing is written.
TEST(RestoreDialog, ARefusedFullBackupNamesTheKeyOutOfPlace) {
    TRestoreFixture f;
    TFullBackupFixture b;
    testsupport::TempDir dir;
    b.user.SetString(L"Top\\A", L"Own", L"now");
    const std::wstring foreign = L"HKEY_LOCAL_MACHINE\\Software\\CorvaneTest\\" + testsupport::UniqueName();
    const std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n[" + b.Top() + L"]\r\n\r\n[" + b.Top() +
                              L"\\A]\r\n\"Own\"=\"backed up\"\r\n\r\n[" + foreign + L"]\r\n\"Debugger\"=\"x\"\r\n";
    const std::wstring archive = RecordedFullBackup(dir, L"moved", Utf16File(text));
    const std::wstring listed = f.Plant(L"2021-02-01 100000.rbk", ReadBytes(archive), 1);
    ASSERT_TRUE(uBRThread::RecordArchive(listed));
    TFrmRestore& d = f.Open();
    ASSERT_EQ(d.lv1->GetItemCount(), 1);
    const TRestoreData entry = *static_cast<TRestoreData*>(d.lv1->GetItem(0)->Data);
    EXPECT_FALSE(d.RestoreEntry(entry));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"could not be restored"));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"Key: " + foreign)) << classlib::WideToUtf8(f.window.Host.Boxes.back().Text);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, b.user.Sub(L"Top\\A"), L"Own"), L"now");
}

// A full backup whose key is a registry link now: the restore leaves it as it is and writes the
// rest, and the dialog says the registry was restored in part, naming that key, never "complete".
TEST(RestoreDialog, APartialRestoreNamesTheKeysLeftAsTheyAre) {
    TRestoreFixture f;
    TFullBackupFixture b;
    testsupport::TempDir dir;
    b.user.SetString(L"Top\\A", L"Own", L"now");
    b.user.SetString(L"Top\\Elsewhere", L"v", L"elsewhere's");
    ASSERT_TRUE(b.user.CreateLink(L"Top\\Plain", L"Top\\Elsewhere"));
    const std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n[" + b.Top() + L"]\r\n\r\n[" + b.Top() +
                              L"\\A]\r\n\"Own\"=\"backed up\"\r\n\r\n[" + b.Top() + L"\\Plain]\r\n\"v\"=\"backed up\"\r\n";
    const std::wstring archive = RecordedFullBackup(dir, L"linked", Utf16File(text));
    const std::wstring listed = f.Plant(L"2021-02-01 100000.rbk", ReadBytes(archive), 1);
    ASSERT_TRUE(uBRThread::RecordArchive(listed));
    TFrmRestore& d = f.Open();
    ASSERT_EQ(d.lv1->GetItemCount(), 1);
    const TRestoreData entry = *static_cast<TRestoreData*>(d.lv1->GetItem(0)->Data);
    d.RestoreEntry(entry);
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"restored in part"));
    EXPECT_TRUE(f.window.Host.ShowedBoxContaining(L"\r\n" + b.Top() + L"\\Plain"))
        << classlib::WideToUtf8(f.window.Host.Boxes.back().Text);
    EXPECT_FALSE(f.window.Host.ShowedBoxContaining(L"Restore Complete"));
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, b.user.Sub(L"Top\\A"), L"Own"), L"backed up") << "the rest is written";
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, b.user.Sub(L"Top\\Elsewhere"), L"v"), L"elsewhere's");
    b.user.RemoveLink(L"Top\\Plain");
}

// A registry link is saved as the link (never the key it leads to) and a restore never writes
// through one: neither through a link that was saved, nor through a key another process swapped for
// a link to elsewhere after the backup; the keys the links lead to keep their own values. The key
// swapped for a link was not put back: the restore is a partial one and names it (the link saved as
// the link is as it was, and is not named).
TEST(BackupWorker, ARestoreNeverWritesThroughARegistryLink) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    f.user.SetString(L"Top\\Target", L"v", L"target's");
    f.user.SetString(L"Top\\Plain", L"v", L"backed up");
    f.user.SetString(L"Top\\Elsewhere", L"v", L"elsewhere's");
    ASSERT_TRUE(f.user.CreateLink(L"Top\\Link", L"Top\\Target"));
    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    ASSERT_EQ(backup.Run(), 0u);
    const std::wstring text = ArchivedText(backup.FileName);
    EXPECT_NE(text.find(L"[" + f.Top() + L"\\Link]\r\n\"SymbolicLinkValue\"=hex(6):"), std::wstring::npos) << "saved as the link";
    EXPECT_EQ(text.find(L"[" + f.Top() + L"\\Link\\"), std::wstring::npos);

    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, f.user.Sub(L"Top\\Plain").c_str()), ERROR_SUCCESS);
    ASSERT_FALSE(f.user.KeyExists(L"Top\\Plain"));
    ASSERT_TRUE(f.user.CreateLink(L"Top\\Plain", L"Top\\Elsewhere"));
    f.user.SetString(L"Top\\Target", L"v", L"changed");
    uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
    EXPECT_EQ(restore.Run(), uBRThread::kPartialRestore) << classlib::WideToUtf8(restore.Problem);
    EXPECT_EQ(restore.SkippedKeys, std::vector<std::wstring>{f.Top() + L"\\Plain"});
    EXPECT_EQ(restore.Problem, f.Top() + L"\\Plain");
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top\\Target"), L"v"), L"target's") << "from its own section";
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top\\Elsewhere"), L"v"), L"elsewhere's") << "written through a link";
    EXPECT_TRUE(f.user.IsLink(L"Top\\Link"));
    EXPECT_TRUE(f.user.IsLink(L"Top\\Plain"));
    f.user.RemoveLink(L"Top\\Link");
    f.user.RemoveLink(L"Top\\Plain");
}

// A link the backup saved as a link, made to lead to another key before the restore, is not the link
// the backup holds: it is left as it is (never written through, never set back), and the restore is a
// partial one naming it. The key it led to at the backup gets its own section back; the key it leads
// to now keeps its values.
TEST(BackupWorker, ALinkLeadingElsewhereSinceTheBackupIsNamedByAPartialRestore) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    f.user.SetString(L"Top\\Target", L"v", L"target's");
    f.user.SetString(L"Top\\Elsewhere", L"v", L"elsewhere's");
    ASSERT_TRUE(f.user.CreateLink(L"Top\\Link", L"Top\\Target"));
    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    ASSERT_EQ(backup.Run(), 0u);
    ASSERT_NE(ArchivedText(backup.FileName).find(L"[" + f.Top() + L"\\Link]\r\n\"SymbolicLinkValue\"=hex(6):"),
              std::wstring::npos);

    f.user.RemoveLink(L"Top\\Link");
    ASSERT_TRUE(f.user.CreateLink(L"Top\\Link", L"Top\\Elsewhere"));
    f.user.SetString(L"Top\\Target", L"v", L"changed");
    uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
    EXPECT_EQ(restore.Run(), uBRThread::kPartialRestore) << classlib::WideToUtf8(restore.Problem);
    EXPECT_EQ(restore.SkippedKeys, std::vector<std::wstring>{f.Top() + L"\\Link"});
    EXPECT_EQ(restore.Problem, f.Top() + L"\\Link");
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top\\Target"), L"v"), L"target's") << "from its own section";
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top\\Elsewhere"), L"v"), L"elsewhere's");
    EXPECT_TRUE(f.user.IsLink(L"Top\\Link"));
    f.user.RemoveLink(L"Top\\Link");
}

// The archive is made only in the backup folder itself, held open and checked as the program's
// other own folders are: a backup folder that leads elsewhere (a junction placed in the data folder,
// stood in for by the final-path seam because this Wine neither makes nor resolves junctions) gets
// no archive and no record, and the backup says so; the same folder leading nowhere else gets both.
TEST(BackupWorker, NoArchiveIsMadeThroughABackupFolderThatLeadsElsewhere) {
    testsupport::TempDir dir, elsewhere;
    TFullBackupFixture f;
    f.user.SetString(L"Top", L"A", L"b");
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"Backup").c_str(), nullptr));
    f.folders.seam.fake->Redirect(dir.File(L"Backup"), elsewhere.Path());
    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    EXPECT_EQ(backup.Run(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(classlib::FileExists(dir.File(L"Backup\\full.rbk")));
    EXPECT_FALSE(classlib::FileExists(elsewhere.Path() + L"\\full.rbk"));
    f.folders.seam.fake->Clear();
    uBRThread::TBackThread kept(dir.File(L"Backup"), L"full", true);
    EXPECT_EQ(kept.Run(), 0u);
    EXPECT_TRUE(uBRThread::IsRecordedArchive(dir.File(L"Backup\\full.rbk")));
}

// Every value a full restore writes is read back: a write that leaves another value than the backup's
// (the registry write stood in for by the restore's write seam) is a failure naming the key, never a
// success; the same restore with the registry's own write puts the value back.
TEST(BackupWorker, AWrittenValueThatReadsBackDifferentlyFailsTheRestore) {
    testsupport::TempDir dir;
    TFullBackupFixture f;
    f.user.SetString(L"Top\\Kept", L"v", L"backed up");
    uBRThread::TBackThread backup(dir.File(L"Backup"), L"full", true);
    ASSERT_EQ(backup.Run(), 0u);
    f.user.SetString(L"Top\\Kept", L"v", L"changed since");
    int writes = 0;
    uBRThread::SetRestoreValueWriter([&](HKEY key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
        ++writes;
        std::vector<BYTE> other = data;
        if (!other.empty()) other[0] = static_cast<BYTE>(other[0] ^ 0x20);
        return RegSetValueExW(key, name.c_str(), 0, type, other.data(), static_cast<DWORD>(other.size())) == ERROR_SUCCESS;
    });
    {
        uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
        EXPECT_EQ(restore.Run(), static_cast<DWORD>(ERROR_FUNCTION_FAILED));
        EXPECT_EQ(restore.Problem, f.Top() + L"\\Kept");
    }
    EXPECT_GT(writes, 0) << "the restore's writes went through the seam";
    uBRThread::SetRestoreValueWriter(nullptr);
    uBRThread::TBackThread restore(dir.Path(), backup.FileName, false);
    EXPECT_EQ(restore.Run(), 0u) << classlib::WideToUtf8(restore.Problem);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, f.user.Sub(L"Top\\Kept"), L"v"), L"backed up");
}
