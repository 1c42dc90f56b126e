// The seal of the change records: which record is current (serials), and the renewal of a key that
// an earlier build kept where a full registry backup could take it along.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "system/uChangeRecords.h"
#include "tests/support/EarlierSealKey.h"
#include "tests/support/TestSupport.h"

using testsupport::ReadBytes;

namespace {

// The seal's key moved to a test key of its own for the life of the object.
struct TTestSealKey {
    testsupport::TestRegKey Key{HKEY_CURRENT_USER};
    TTestSealKey() { uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, Key.Sub(L"Records")); }
    ~TTestSealKey() { uChangeRecords::SetSealKeyLocation(nullptr, L""); }
    // The 32 bytes of a key value of the guarded key, empty when there is none.
    std::string Value(const wchar_t* name) const {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Key.Sub(L"Records").c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) !=
            ERROR_SUCCESS)
            return {};
        BYTE buf[64];
        DWORD size = sizeof buf, type = 0;
        const bool ok = RegQueryValueExW(k, name, nullptr, &type, buf, &size) == ERROR_SUCCESS;
        RegCloseKey(k);
        return ok ? std::string(reinterpret_cast<const char*>(buf), size) : std::string();
    }
    // The names of every value the guarded key holds.
    std::vector<std::wstring> ValueNames() const {
        std::vector<std::wstring> names;
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Key.Sub(L"Records").c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) !=
            ERROR_SUCCESS)
            return names;
        wchar_t name[512];
        for (DWORD i = 0;; ++i) {
            DWORD size = 512;
            if (RegEnumValueW(k, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.emplace_back(name, size);
        }
        RegCloseKey(k);
        return names;
    }
    void SetValue(const wchar_t* name, const std::string& bytes) const {
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Key.Sub(L"Records").c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &k),
                  ERROR_SUCCESS);
        RegSetValueExW(k, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
        RegCloseKey(k);
    }
};

// A record as a helper writes one: fields, sealed, saved.
void WriteRecord(classlib::TMemIniFile& ini, const std::wstring& section, const std::wstring& startType) {
    ini.EraseSection(section);
    ini.WriteString(section, L"Type", L"Service");
    ini.WriteString(section, L"StartType", startType);
    ASSERT_TRUE(uChangeRecords::SealSection(ini, section)) << uChangeRecords::SealKeyProblem();
    ASSERT_TRUE(uChangeRecords::SaveNow(&ini));
}

bool SealedOnDisk(const std::wstring& file, const std::wstring& section) {
    classlib::TMemIniFile disk(file);
    return uChangeRecords::SectionSealed(disk, section);
}

}  // namespace

// A record copied aside and put back after the item was recorded again is never followed; neither
// is any copy once its record was followed and taken away. The latest record is, also when the run
// that sealed a newer one was killed before the file reached the disk.
TEST(ChangeRecordSerials, OnlyTheLatestRecordOfAnItemIsFollowed) {
    TTestSealKey seal;
    testsupport::TempDir dir;
    const std::wstring file = dir.File(L"OptHistory.ini");
    classlib::TMemIniFile ini(file);
    WriteRecord(ini, L"Svc", L"2");
    ASSERT_TRUE(SealedOnDisk(file, L"Svc"));
    const std::string aside = ReadBytes(file);   // what another process of the user keeps

    WriteRecord(ini, L"Svc", L"4");
    ASSERT_TRUE(SealedOnDisk(file, L"Svc"));
    const std::string latest = ReadBytes(file);
    ASSERT_TRUE(classlib::WriteFileBytes(file, aside));
    EXPECT_FALSE(SealedOnDisk(file, L"Svc")) << "an older record put back is listed, never followed";

    // Sealed again but killed before the save: the record on disk is still the one to follow.
    ASSERT_TRUE(classlib::WriteFileBytes(file, latest));
    classlib::TMemIniFile unsaved(file);
    unsaved.WriteString(L"Svc", L"StartType", L"3");
    ASSERT_TRUE(uChangeRecords::SealSection(unsaved, L"Svc"));
    EXPECT_TRUE(SealedOnDisk(file, L"Svc"));
    EXPECT_TRUE(uChangeRecords::SectionSealed(unsaved, L"Svc")) << "the record being written";

    // Followed and taken away: no copy counts any more.
    uChangeRecords::RetireRecord(L"Svc");
    EXPECT_FALSE(SealedOnDisk(file, L"Svc"));
    EXPECT_FALSE(uChangeRecords::SectionSealed(unsaved, L"Svc"));

    // A record without a serial (as earlier builds wrote them) is not followed either.
    classlib::TMemIniFile plain(dir.File(L"Plain.ini"));
    plain.WriteString(L"Old", L"StartType", L"2");
    plain.WriteString(L"Old", L"Seal", uChangeRecords::SealOf(uChangeRecords::SealedText(plain, L"Old")));
    EXPECT_FALSE(uChangeRecords::SectionSealed(plain, L"Old"));
}

// The key of an earlier build ("Seal") may have been read from a full backup by any process of the
// user, and a record forged with it looks like one that build wrote. Its records are never sealed
// again silently: they await the user's confirmation and are not followed meanwhile; a record the user
// confirms (and, for one that seals an export, only while the export still has the sealed bytes) is
// sealed with the current key; the old key goes once no record awaits it.
TEST(ChangeRecordSeal, AnExposedKeysRecordsAwaitTheUsersConfirmationAndAreNeverSealedSilently) {
    TTestSealKey seal;
    testsupport::TempDir dir;
    // The old key: a test key of its own makes seals with it, as the earlier build did.
    testsupport::TestRegKey oldPlace(HKEY_CURRENT_USER);
    uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, oldPlace.Sub(L"Records"));
    ASSERT_FALSE(uChangeRecords::SealOf(L"x").empty()) << uChangeRecords::SealKeyProblem();
    std::string oldKey;
    {
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, oldPlace.Sub(L"Records").c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k),
                  ERROR_SUCCESS);
        BYTE buf[32];
        DWORD size = sizeof buf;
        ASSERT_EQ(RegQueryValueExW(k, L"Key", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
        RegCloseKey(k);
        oldKey.assign(reinterpret_cast<const char*>(buf), size);
    }
    auto oldSeal = [](const std::wstring& text) { return uChangeRecords::SealOf(text); };
    const std::wstring exportFile = dir.WriteBytes(L"export.reg", "export bytes");
    const std::wstring changedExport = dir.WriteBytes(L"changed.reg", "export bytes");
    const std::wstring file = dir.File(L"ContextMenu.ini");
    {
        classlib::TMemIniFile ini(file);
        struct Case { const wchar_t* section; const wchar_t* backup; };
        for (const Case c : {Case{L"Own", nullptr}, Case{L"WithExport", exportFile.c_str()},
                             Case{L"ExportChanged", changedExport.c_str()}}) {
            ini.WriteString(c.section, L"Done", L"1");
            if (c.backup) {
                ini.WriteString(c.section, L"Backup", uChangeRecords::EncodeText(c.backup));
                ini.WriteString(c.section, L"ExportSeal", oldSeal(uChangeRecords::BytesToHex("export bytes")));
            }
            ini.WriteString(c.section, L"Seal", oldSeal(uChangeRecords::SealedText(ini, c.section)));
        }
        ini.WriteString(L"Foreign", L"Done", L"1");
        ini.WriteString(L"Foreign", L"Seal", std::wstring(64, L'a'));
        ASSERT_TRUE(ini.UpdateFile());
    }
    ASSERT_TRUE(classlib::WriteFileBytes(changedExport, "export bytes, changed since"));

    // This build's place, holding the old key as the earlier build left it.
    uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, seal.Key.Sub(L"Records"));
    ASSERT_FALSE(uChangeRecords::SealOf(L"x").empty()) << uChangeRecords::SealKeyProblem();
    seal.SetValue(L"Seal", oldKey);
    ASSERT_NE(seal.Value(L"Key"), oldKey);

    // The start's renewal changes nothing: the records wait for the user, the old key with them.
    const std::string asWritten = ReadBytes(file);
    EXPECT_TRUE(uChangeRecords::RenewSealKey({file, dir.File(L"Missing.ini")}));
    EXPECT_EQ(ReadBytes(file), asWritten);
    EXPECT_EQ(seal.Value(L"Seal"), oldKey);
    {
        classlib::TMemIniFile read(file);
        struct Case { const wchar_t* section; bool awaits; } cases[] = {
            {L"Own", true}, {L"WithExport", true}, {L"ExportChanged", false}, {L"Foreign", false}};
        for (const Case c : cases) {
            EXPECT_EQ(uChangeRecords::AwaitsConfirmation(read, c.section), c.awaits) << classlib::WideToUtf8(c.section);
            EXPECT_FALSE(uChangeRecords::SectionSealed(read, c.section)) << classlib::WideToUtf8(c.section);
        }
    }

    // The user confirms: only what awaits confirmation is sealed with the current key.
    classlib::TMemIniFile confirmed(file);
    EXPECT_TRUE(uChangeRecords::ConfirmRecord(confirmed, L"Own"));
    EXPECT_FALSE(uChangeRecords::ConfirmRecord(confirmed, L"ExportChanged"));
    EXPECT_FALSE(uChangeRecords::ConfirmRecord(confirmed, L"Foreign"));
    {
        classlib::TMemIniFile read(file);
        EXPECT_TRUE(uChangeRecords::SectionSealed(read, L"Own"));
        EXPECT_FALSE(uChangeRecords::AwaitsConfirmation(read, L"Own"));
        EXPECT_FALSE(uChangeRecords::SectionSealed(read, L"WithExport")) << "not confirmed: not followed";
        EXPECT_TRUE(uChangeRecords::AwaitsConfirmation(read, L"WithExport"));
    }
    // A record still awaiting keeps the old key at the next start.
    EXPECT_TRUE(uChangeRecords::RenewSealKey({file}));
    EXPECT_EQ(seal.Value(L"Seal"), oldKey);
    EXPECT_TRUE(uChangeRecords::ConfirmRecord(confirmed, L"WithExport"));
    {
        classlib::TMemIniFile read(file);
        EXPECT_TRUE(uChangeRecords::SectionSealed(read, L"WithExport"));
        EXPECT_EQ(read.ReadString(L"WithExport", L"ExportSeal", L""),
                  uChangeRecords::SealOf(uChangeRecords::BytesToHex("export bytes")));
    }
    // None awaits any more: the old key goes.
    EXPECT_TRUE(uChangeRecords::RenewSealKey({file}));
    EXPECT_TRUE(seal.Value(L"Seal").empty()) << "the old key is gone";

    // What the old key seals from now on is neither followed nor offered for confirmation.
    uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, oldPlace.Sub(L"Records"));
    classlib::TMemIniFile forged(file);
    forged.WriteString(L"Own", L"StartType", L"2");
    forged.WriteString(L"Own", L"Seal", oldSeal(uChangeRecords::SealedText(forged, L"Own")));
    uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, seal.Key.Sub(L"Records"));
    EXPECT_FALSE(uChangeRecords::SectionSealed(forged, L"Own"));
    EXPECT_FALSE(uChangeRecords::AwaitsConfirmation(forged, L"Own"));
    EXPECT_FALSE(uChangeRecords::ConfirmRecord(forged, L"Own"));

    // Nothing left: a later start changes nothing.
    const std::string before = ReadBytes(file);
    EXPECT_TRUE(uChangeRecords::RenewSealKey({file}));
    EXPECT_EQ(ReadBytes(file), before);
}

// A guarded key found open to others (under Wine its access list goes when the server restarts):
// whoever could open it could read its key and forge records with it, or set its switches. It is
// refused until it is made again; made again, it is guarded, the key it held joins the earlier ones
// (its records stay listed and await the user's confirmation, none is lost), the switches and lists
// that widen what the program changes (the other users' hives a clean works on) are gone, and a
// record the user confirms is marked as the user's word.
TEST(ChangeRecordSeal, AKeyFoundOpenToOthersIsMadeAgainAndItsRecordsAwaitConfirmation) {
    TTestSealKey seal;
    testsupport::TempDir dir;
    const std::wstring file = dir.File(L"OptHistory.ini");
    {
        classlib::TMemIniFile ini(file);
        WriteRecord(ini, L"Svc", L"2");
    }
    ASSERT_TRUE(uChangeRecords::SetGuardedSwitch(L"AllUsers", true));
    // The users whose hives the registry cleaner also works on (a clean is steered by it too).
    const std::vector<std::wstring> users{L"S-1-5-21-1-2-3-1001", L"S-1-5-21-1-2-3-1002"};
    ASSERT_TRUE(uChangeRecords::SetGuardedList(L"Users", users));
    ASSERT_EQ(uChangeRecords::GuardedList(L"Users"), users);
    const std::string used = seal.Value(L"Key");
    ASSERT_EQ(used.size(), 32u);

    testsupport::OpenSealKeyToOthers(HKEY_CURRENT_USER, seal.Key.Sub(L"Records"));
    EXPECT_TRUE(uChangeRecords::SealOf(L"x").empty()) << "refused while others may open it";
    EXPECT_NE(uChangeRecords::SealKeyProblem().find(L"lets others in"), std::wstring::npos)
        << classlib::WideToUtf8(uChangeRecords::SealKeyProblem());

    ASSERT_TRUE(uChangeRecords::RemakeSealKey()) << classlib::WideToUtf8(uChangeRecords::SealKeyProblem());
    EXPECT_TRUE(uChangeRecords::SealKeyProblem().empty());
    EXPECT_FALSE(uChangeRecords::SealOf(L"x").empty()) << "guarded again";
    EXPECT_NE(seal.Value(L"Key"), used) << "a fresh key";
    EXPECT_EQ(seal.Value(L"Earlier"), used) << "the key it held is kept as an earlier one";
    EXPECT_FALSE(uChangeRecords::GuardedSwitch(L"AllUsers")) << "a switch anyone could have set is off";
    EXPECT_TRUE(uChangeRecords::GuardedList(L"Users").empty()) << "a list anyone could have set is gone";
    // No value of the old key that steers what the program changes is kept, whatever its name.
    for (const std::wstring& name : seal.ValueNames()) {
        EXPECT_NE(name.rfind(L"Switch ", 0), 0u) << classlib::WideToUtf8(name);
        EXPECT_NE(name.rfind(L"List ", 0), 0u) << classlib::WideToUtf8(name);
    }
    {
        classlib::TMemIniFile read(file);
        EXPECT_FALSE(uChangeRecords::SectionSealed(read, L"Svc")) << "not followed";
        EXPECT_TRUE(uChangeRecords::AwaitsConfirmation(read, L"Svc")) << "listed, awaiting the user";
    }
    // The next start keeps the earlier key while its record waits.
    EXPECT_TRUE(uChangeRecords::RenewSealKey({file}));
    EXPECT_EQ(seal.Value(L"Earlier"), used);

    classlib::TMemIniFile confirmed(file);
    ASSERT_TRUE(uChangeRecords::ConfirmRecord(confirmed, L"Svc"));
    {
        classlib::TMemIniFile read(file);
        EXPECT_TRUE(uChangeRecords::SectionSealed(read, L"Svc"));
        EXPECT_TRUE(uChangeRecords::WasConfirmed(read, L"Svc"));
        EXPECT_EQ(read.ReadString(L"Svc", L"StartType", L""), L"2") << "the record itself is kept";
    }
    EXPECT_TRUE(uChangeRecords::RenewSealKey({file}));
    EXPECT_TRUE(seal.Value(L"Earlier").empty()) << "none waits: the earlier key goes";
    // A guarded key is left as it is.
    const std::string fresh = seal.Value(L"Key");
    EXPECT_TRUE(uChangeRecords::RemakeSealKey());
    EXPECT_EQ(seal.Value(L"Key"), fresh);
}
