// The full registry backup (".rbk"), its restore, and the restore dialog's list of backups.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cwctype>

#include "app/dialogs/UCreateBackup.h"
#include "app/dialogs/uBRThread.h"
#include "app/dialogs/uExportFolder.h"
#include "app/dialogs/uRestore.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/SysRestore.h"
#include "engines/RegBackupRecords.h"
#include "public/ProductInfo.h"
#include "public/ZipArchive.h"
#include "system/uChangeRecords.h"

#include <minizip/zip.h>
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/FakePathAtUse.h"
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

// The registry editor replaced: records its arguments, writes an export when asked for one and
// answers the given exit code; an import keeps the bytes the file held (as the editor would read
// them) and runs Import (when set) with the file's path first.
struct TFakeRegedit {
    TTestProductKey product;
    TPrivateFoldersUnderWine folders;
    std::vector<std::wstring> Calls;
    std::function<void(const std::wstring&)> Import;
    std::string Imported;
    int ExitCode = 0;
    std::string ExportText = "Windows Registry Editor Version 5.00\r\n";
    TFakeRegedit() {
        uBRThread::SetRegeditRunner([this](const std::wstring& args) {
            Calls.push_back(args);
            if (args.rfind(L"/s ", 0) == 0) {
                if (Import) Import(args.substr(4, args.size() - 5));
                Imported = ReadBytes(args.substr(4, args.size() - 5));
                return ExitCode;
            }
            if (args.rfind(L"/e ", 0) == 0 && !ExportText.empty()) {
                const std::wstring file = args.substr(4, args.size() - 5);
                HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                DWORD n = 0;
                WriteFile(h, ExportText.data(), static_cast<DWORD>(ExportText.size()), &n, nullptr);
                CloseHandle(h);
            }
            return ExitCode;
        });
    }
    ~TFakeRegedit() { uBRThread::SetRegeditRunner(nullptr); }
};

}  // namespace

// A backup is one archive in the folder, named after the time stamp, holding only "FullReg.rbk"
// with the export; the temporary export goes again.
TEST(BackupWorker, BackupWritesOneArchiveWithTheExportOnly) {
    testsupport::TempDir dir;
    TFakeRegedit regedit;
    regedit.ExportText = std::string("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n");
    const auto before = TempFiles();
    uBRThread::TBackThread worker(dir.File(L"Backup"), L"2014-25-03 142233", true);
    EXPECT_EQ(worker.Run(), 0u);
    EXPECT_EQ(worker.FileName, dir.File(L"Backup\\2014-25-03 142233.rbk"));
    std::vector<std::string> entries;
    ASSERT_TRUE(ZipArchive::ListEntries(worker.FileName, entries));
    EXPECT_EQ(entries, std::vector<std::string>{"FullReg.rbk"});
    ASSERT_TRUE(ZipArchive::ExtractEntry(worker.FileName, "FullReg.rbk", dir.File(L"out.reg")));
    EXPECT_EQ(ReadBytes(dir.File(L"out.reg")), regedit.ExportText);
    EXPECT_EQ(TempFiles(), before);
    // A name that already ends in ".rbk" gets no second extension.
    uBRThread::TBackThread again(dir.File(L"Backup"), L"named.RBK", true);
    EXPECT_EQ(again.Run(), 0u);
    EXPECT_EQ(again.FileName, dir.File(L"Backup\\named.RBK"));
}

// What goes wrong is reported, never "complete": no export, an archive without the entry, a damaged
// archive, an import that fails. Nothing is imported from a bad archive, and no temporary file stays.
TEST(BackupWorker, FailuresAreReportedAndLeaveNoTemporaryFile) {
    testsupport::TempDir dir;
    TFakeRegedit regedit;
    const auto before = TempFiles();
    regedit.ExportText.clear();   // the editor writes nothing
    uBRThread::TBackThread noExport(dir.Path(), L"a", true);
    EXPECT_NE(noExport.Run(), 0u);
    EXPECT_FALSE(classlib::FileExists(dir.File(L"a.rbk")));

    const std::wstring other = dir.WriteBytes(L"other.txt", "text");
    ASSERT_TRUE(ZipArchive::WriteArchive(dir.File(L"wrong.rbk"), {{other, "Other.reg"}}, 9));
    const std::wstring damaged = dir.WriteBytes(L"damaged.rbk", "PK\x03\x04 not really an archive");
    regedit.Calls.clear();
    for (const std::wstring& archive : {dir.File(L"wrong.rbk"), damaged, dir.File(L"missing.rbk")}) {
        uBRThread::TBackThread restore(dir.Path(), archive, false);
        EXPECT_NE(restore.Run(), 0u) << archive;
    }
    EXPECT_TRUE(regedit.Calls.empty()) << "nothing imported from a bad archive";

    testsupport::TestRegKey key(HKEY_CURRENT_USER);
    key.SetString(L"K", L"Name", L"now");
    const std::wstring reg = dir.WriteBytes(
        L"good.reg", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + classlib::WideToUtf8(key.Sub(L"K")) +
                         "]\r\n\"Name\"=\"backed up\"\r\n");
    ASSERT_TRUE(ZipArchive::WriteArchive(dir.File(L"good.rbk"), {{reg, "FullReg.rbk"}}, 9));
    ASSERT_TRUE(uBRThread::RecordArchive(dir.File(L"good.rbk")));
    regedit.ExitCode = 1;
    uBRThread::TBackThread failing(dir.Path(), dir.File(L"good.rbk"), false);
    EXPECT_EQ(failing.Run(), static_cast<DWORD>(ERROR_FUNCTION_FAILED));
    ASSERT_EQ(regedit.Calls.size(), 1u);
    EXPECT_EQ(regedit.Calls[0].rfind(L"/s \"", 0), 0u);
    regedit.ExitCode = 0;
    // An exit code of 0 with nothing imported is no restore.
    uBRThread::TBackThread silent(dir.Path(), dir.File(L"good.rbk"), false);
    EXPECT_EQ(silent.Run(), static_cast<DWORD>(ERROR_FUNCTION_FAILED));
    regedit.Import = [&](const std::wstring&) { key.SetString(L"K", L"Name", L"backed up"); };
    uBRThread::TBackThread working(dir.Path(), dir.File(L"good.rbk"), false);
    EXPECT_EQ(working.Run(), 0u);
    EXPECT_EQ(TempFiles(), before);
}

// With the system's own registry editor: back up, change a key, restore the backup: the key is as
// before, value for value.
TEST(BackupWorker, RealBackupAndRestoreGiveTheKeyBack) {
    TTestProductKey product;
    TPrivateFoldersUnderWine folders;
    testsupport::TempDir dir;
    testsupport::TestRegKey key(HKEY_CURRENT_USER);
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

// The full backup holds the whole registry, the key that seals the program's records included: that
// key (and everything below it) is taken out of the export before it is kept, and the archive is
// readable by the administrators alone (checked through its handle; a file any user may read is
// not kept). The registry editor itself does export the key, so leaving it out is this program's
// doing; and the backup still restores what it holds.
TEST(BackupWorker, AFullBackupHoldsNoSealKeyAndOnlyAdministratorsMayReadIt) {
    TTestProductKey product;
    TPrivateFoldersUnderWine folders;
    testsupport::TempDir dir;
    // In the machine's hive, as the program keeps it (the user's hive is exported twice, once as
    // HKEY_USERS).
    testsupport::TestRegKey keys(HKEY_LOCAL_MACHINE);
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

// Archives whose entry is no registry export are refused before the import: plain text, empty, a
// method this build cannot unpack (bzip2, whose packed bytes must not pass as the entry), and an
// entry larger than the cap. Each is reported as a failure and nothing is imported.
TEST(BackupWorker, BadEntriesAreRefusedBeforeTheImport) {
    testsupport::TempDir dir;
    TFakeRegedit regedit;
    const std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\CorvaneX]\r\n\"A\"=\"b\"\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        int method;
    } cases[] = {
        {"plain text", "just some text\r\n", Z_DEFLATED},
        {"empty", "", Z_DEFLATED},
        {"bzip2", reg, 12},
        {"over the cap", reg + std::string(3u << 20, '\0'), Z_DEFLATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring archive = dir.File(classlib::AnsiToWide(c.what) + L".rbk");
        WriteEntryArchive(archive, c.bytes, c.method);
        ASSERT_TRUE(uBRThread::RecordArchive(archive));
        regedit.Calls.clear();
        const auto before = TempFiles();
        uBRThread::TBackThread restore(dir.Path(), archive, false);
        restore.MaxExportBytes = 2u << 20;
        EXPECT_EQ(restore.Run(), uBRThread::kBadExport);
        EXPECT_TRUE(regedit.Calls.empty()) << "nothing imported";
        EXPECT_EQ(TempFiles(), before);
    }
    // The same entry deflated is imported: the refusals above are the entry's, not the archive's.
    const std::wstring good = dir.File(L"good.rbk");
    WriteEntryArchive(good, reg, Z_DEFLATED);
    ASSERT_TRUE(uBRThread::RecordArchive(good));
    uBRThread::TBackThread restore(dir.Path(), good, false);
    restore.Run();
    EXPECT_EQ(regedit.Calls.size(), 1u);
}

// Only an archive this program wrote and recorded is imported: one planted in the backup folder, or
// a recorded one changed since, is refused before anything is unpacked.
TEST(BackupWorker, OnlyRecordedUnchangedArchivesAreRestored) {
    testsupport::TempDir dir;
    TFakeRegedit regedit;
    regedit.ExportText = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"A\"=\"b\"\r\n";
    uBRThread::TBackThread backup(dir.File(L"Backup"), L"ours", true);
    ASSERT_EQ(backup.Run(), 0u);
    EXPECT_TRUE(uBRThread::IsRecordedArchive(backup.FileName));

    const std::wstring planted = dir.File(L"Backup\\planted.rbk");
    ASSERT_TRUE(ZipArchive::WriteArchive(
        planted, {{dir.WriteBytes(L"x.reg", regedit.ExportText + "\"C\"=\"planted\"\r\n"), "FullReg.rbk"}}, 9));
    EXPECT_FALSE(uBRThread::IsRecordedArchive(planted));
    regedit.Calls.clear();
    uBRThread::TBackThread foreign(dir.Path(), planted, false);
    EXPECT_EQ(foreign.Run(), uBRThread::kNotOurArchive);
    // A planted file under the name of a recorded one.
    ASSERT_TRUE(CopyFileW(planted.c_str(), backup.FileName.c_str(), FALSE));
    uBRThread::TBackThread swapped(dir.Path(), backup.FileName, false);
    EXPECT_EQ(swapped.Run(), uBRThread::kNotOurArchive);
    EXPECT_TRUE(regedit.Calls.empty());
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

// A recorded archive whose export sets Name of the test key's "K" to "backed up".
std::wstring RecordedArchive(const testsupport::TempDir& dir, const testsupport::TestRegKey& key, std::string& reg) {
    reg = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + classlib::WideToUtf8(key.Sub(L"K")) +
          "]\r\n\"Name\"=\"backed up\"\r\n";
    const std::wstring archive = dir.File(L"ours.rbk");
    EXPECT_TRUE(ZipArchive::WriteArchive(archive, {{dir.WriteBytes(L"ours.reg", reg), "FullReg.rbk"}}, 9));
    EXPECT_TRUE(uBRThread::RecordArchive(archive));
    return archive;
}

}  // namespace

// The export checked is the export imported. Another process that rewrites the temporary export
// while the registry editor is about to read it cannot (the file is held without write sharing);
// one that rewrote it before it was held makes the restore refuse, and nothing is imported.
TEST(BackupWorker, ATemporaryExportRewrittenBeforeTheImportIsNeverImported) {
    testsupport::TempDir dir;
    TFakeRegedit regedit;
    testsupport::TestRegKey key(HKEY_CURRENT_USER);
    key.SetString(L"K", L"Name", L"now");
    std::string reg;
    const std::wstring archive = RecordedArchive(dir, key, reg);
    const std::string planted = reg + "\"Planted\"=\"by another process\"\r\n";

    bool rewritten = true;
    regedit.Import = [&](const std::wstring& file) {
        rewritten = OverwriteAsAnotherProcess(file, planted);
        key.SetString(L"K", L"Name", L"backed up");
    };
    uBRThread::TBackThread restore(dir.Path(), archive, false);
    EXPECT_EQ(restore.Run(), 0u);
    EXPECT_FALSE(rewritten) << "the held export could be rewritten";
    EXPECT_EQ(regedit.Imported, reg);

    regedit.Calls.clear();
    uBRThread::TBackThread early(dir.Path(), archive, false);
    bool rewrittenEarly = false;
    early.OnExportWritten = [&](const std::wstring& file) { rewrittenEarly = OverwriteAsAnotherProcess(file, planted); };
    EXPECT_EQ(early.Run(), uBRThread::kBadExport);
    ASSERT_TRUE(rewrittenEarly) << "the rewrite happened";
    EXPECT_TRUE(regedit.Calls.empty()) << "nothing imported";
}

// A backup whose export folder is not the administrators' alone when the export is read is
// refused: another process could have written the export. Nothing is written or recorded.
TEST(BackupWorker, ABackupRefusesAnExportFolderOthersCanWrite) {
    testsupport::TempDir dir;
    TFakeRegedit regedit;
    regedit.ExportText = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n";
    testsupport::ScopedFakePathAtUse seam;
    seam.fake->SetSecurity(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)");   // everyone may write
    uBRThread::TBackThread backup(dir.File(L"Backup"), L"open", true);
    EXPECT_EQ(backup.Run(), uBRThread::kNotPrivate);
    EXPECT_FALSE(classlib::FileExists(dir.File(L"Backup\\open.rbk")));
}

// An export larger than a restore accepts is no backup: the backup refuses and says so, and leaves
// no archive. One within the cap still round-trips.
TEST(BackupWorker, ABackupRefusesAnExportLargerThanARestoreAccepts) {
    testsupport::TempDir dir;
    TFakeRegedit regedit;
    regedit.ExportText = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n" + std::string(4096, ';');
    uBRThread::TBackThread big(dir.File(L"Backup"), L"big", true);
    big.MaxExportBytes = 4096;
    EXPECT_EQ(big.Run(), uBRThread::kExportTooLarge);
    EXPECT_FALSE(classlib::FileExists(dir.File(L"Backup\\big.rbk")));

    uBRThread::TBackThread fits(dir.File(L"Backup"), L"fits", true);
    fits.MaxExportBytes = regedit.ExportText.size();
    ASSERT_EQ(fits.Run(), 0u);
    std::string data;
    ASSERT_EQ(ZipArchive::ReadEntry(fits.FileName, "FullReg.rbk", data, {}, 1u << 20), ZipArchive::TReadResult::Ok);
    EXPECT_EQ(data, regedit.ExportText);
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
    TFakeRegedit regedit;
    regedit.ExportText = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\First]\r\n";
    uBRThread::TBackThread first(dir.File(L"Backup"), L"2014-25-10 023000", true);
    ASSERT_EQ(first.Run(), 0u);
    const std::string firstBytes = ReadBytes(first.FileName);
    regedit.ExportText = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Second]\r\n";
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
    TFakeRegedit regedit;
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
    EXPECT_TRUE(regedit.Calls.empty()) << "never the registry editor";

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
    EXPECT_TRUE(regedit.Calls.empty());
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

// A registry larger than a restore accepts: the dialog says the backup failed and why, and no
// archive is left in the backup folder.
TEST(BackupDialog, ATooLargeRegistryIsReportedAsNoBackup) {
    apptest::TTestPageWindow window;
    TFakeRegedit regedit;
    regedit.ExportText = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n" + std::string(2000, ';');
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
