// The weather location page and its city database: typed texts are plain text in the search
// (quotes, "%" and "_" included), the chosen country and city go through config.ini, and the
// shipped geo.db answers the same searches.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "app/settings/UGobleSettings.h"
#include "app/settings/uBoosterSettings.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/InputDriver.h"
#include "tests/support/TestSupport.h"

using namespace kelmtest;

namespace {

// A small geo.db with the two tables the page reads.
void MakeGeoDb(const std::wstring& file) {
    // The ASSERT checks return only from this helper, so a failure here is recorded but the
    // calling test carries on.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(classlib::WideToUtf8(file).c_str(), &db), SQLITE_OK);
    // SQLite takes SQL text as UTF-8, so the accented letters are spelled as bytes (C3 A3 is "ã"),
    // and a doubled quote inside an SQL string stands for one quote. The rows are near misses on
    // purpose: "AxB" beside "A_B", "1000 Oaks" beside "100% Town".
    const char* sql =
        "CREATE TABLE Country (country_name TEXT);"
        "CREATE TABLE City (city_name TEXT, country_name TEXT);"
        "INSERT INTO Country VALUES ('Brazil'), ('United States'), ('   '), ('Canada');"
        "INSERT INTO City VALUES ('S\xC3\xA3o Paulo', 'Brazil'), ('S\xC3\xA3o Jos\xC3\xA9', 'Brazil'), ('Sao Gotardo', 'Brazil'),"
        " ('Santos', 'Brazil'), ('O''Fallon', 'United States'), ('OFallon Creek', 'United States'),"
        " ('Fallon', 'United States'), ('100% Town', 'United States'), ('1000 Oaks', 'United States'),"
        " ('100 Mile House', 'Canada'), ('A_B', 'Canada'), ('AxB', 'Canada');";
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// The country and city filter stay in the helper between calls, so both are set anew before
// LoadCities reads them. An empty string leaves that filter out.
std::vector<std::wstring> Search(TGeoSqlHelper& geo, const std::wstring& country, const std::wstring& city) {
    geo.SetCountry(country);
    geo.SetCityFilter(city);
    geo.LoadCities();
    return geo.Cities();
}

TEST(GeoSqlHelper, TypedTextIsPlainTextInTheSearch) {
    testsupport::TempDir dir;
    MakeGeoDb(dir.File(L"geo.db"));
    TGeoSqlHelper geo(dir.File(L"geo.db"));
    ASSERT_TRUE(geo.Connected());
    EXPECT_EQ(geo.CountryCount(), 3);   // the blank name is skipped
    EXPECT_EQ(geo.GetCountry(0), L"Brazil");
    // An index past the last country gives an empty string.
    EXPECT_EQ(geo.GetCountry(7), L"");
    struct Case {
        std::wstring Country, Typed;
        std::vector<std::wstring> Found;
    } cases[] = {
        {L"", L"S\u00e3o", {L"S\u00e3o Jos\u00e9", L"S\u00e3o Paulo"}},
        {L"Brazil", L"s\u00e3o", {L"S\u00e3o Jos\u00e9", L"S\u00e3o Paulo"}},
        {L"", L"O'Fallon", {L"O'Fallon"}},
        {L"", L"'", {L"O'Fallon"}},
        {L"United States", L"fal", {L"Fallon", L"O'Fallon", L"OFallon Creek"}},
        {L"", L"100%", {L"100% Town"}},
        {L"", L"A_B", {L"A_B"}},
        {L"", L"\"; DROP TABLE City; --", {}},
        {L"Canada", L"", {L"100 Mile House", L"A_B", L"AxB"}},
        {L"Nowhere", L"", {}},
    };
    // The vectors are compared in order, so the sorting is checked too: "fal" gives Fallon,
    // O'Fallon, OFallon Creek although Fallon was inserted last. Were "_" a wildcard, "A_B" would
    // also find AxB; were "%" one, "100%" would also find 1000 Oaks and 100 Mile House.
    for (const auto& c : cases)
        EXPECT_EQ(Search(geo, c.Country, c.Typed), c.Found) << classlib::WideToUtf8(c.Typed);
    // With no filter all twelve rows come back (4 Brazil, 5 United States, 3 Canada), which also
    // shows that the typed DROP TABLE was not run.
    EXPECT_EQ(Search(geo, L"", L"").size(), 12u);
}

TEST(GeoSqlHelper, WithoutTheDatabaseTheListsStayEmpty) {
    testsupport::TempDir dir;
    TGeoSqlHelper none(dir.File(L"geo.db"));
    EXPECT_FALSE(none.Connected());
    // LoadCities may be called without a connection; it leaves the list empty.
    none.LoadCities();
    EXPECT_EQ(none.CityCount(), 0);
    // A file that is no database: nothing read, nothing thrown.
    dir.WriteBytes(L"bad.db", "not a database at all, not even close");
    // SQLite opens a file without reading its header, so a wrong format shows only at the first
    // query. That is why the counts are checked here and not Connected().
    TGeoSqlHelper bad(dir.File(L"bad.db"));
    EXPECT_EQ(bad.CountryCount(), 0);
    bad.LoadCities();
    EXPECT_EQ(bad.CityCount(), 0);
}

// The shipped database, when the build made it.
TEST(GeoSqlHelper, TheShippedDatabaseFindsWhatItShould) {
    const std::wstring file = classlib::GetModuleFolder() + L"bin\\geo.db";
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no geo.db in this build";
    TGeoSqlHelper geo(file);
    ASSERT_GT(geo.CountryCount(), 200);
    const auto sao = Search(geo, L"Brazil", L"S\u00e3o");
    ASSERT_FALSE(sao.empty());
    // Only "ão" is looked for, because the search ignores the case of the "S".
    for (const auto& c : sao) EXPECT_NE(c.find(L"\u00e3o"), std::wstring::npos) << classlib::WideToUtf8(c);
    EXPECT_NE(std::find(sao.begin(), sao.end(), L"S\u00e3o Paulo"), sao.end());
    const auto fallon = Search(geo, L"United States", L"O'Fallon");
    ASSERT_FALSE(fallon.empty());
    for (const auto& c : fallon) EXPECT_EQ(c, L"O'Fallon");
    // "%" is no wildcard: "100%" finds no city, although cities with "100" in their names exist.
    EXPECT_FALSE(Search(geo, L"", L"100").empty());
    EXPECT_TRUE(Search(geo, L"", L"100%").empty());
}

TEST(WeatherLocationPage, ChosenLocationRoundTripsAndAnEmptyCityMeansAutomatic) {
    testsupport::TempDir program;
    MakeGeoDb(program.File(L"geo.db"));
    apptest::TTestPageWindow w(400, 300, program.Path());
    auto& s = w.Host.MainSettingsValue;
    // AutoGet off means a fixed location, which the page shows as a ticked chkSet.
    s.AutoGet = false;
    s.Country = L"United States";
    s.City = L"O'Fallon";
    auto* dlg = new TFrmGobleSettings(&w.Window(), w.Host);
    dlg->Show();
    dlg->SelectTab(TFrmGobleSettings::tabBooster);
    TFrmBoosterSettings* p = dlg->Booster;
    ASSERT_NE(p, nullptr);
    // The database is read half a second after the first showing.
    ASSERT_TRUE(PumpUntil([&] { return p->Geo != nullptr; }, 30000));
    Pump(100);
    EXPECT_TRUE(p->chkSet->Checked());
    // The box lists the countries by name: Brazil 0, Canada 1, United States 2.
    EXPECT_EQ(p->cbbcountry->Getindex(), 2);
    EXPECT_EQ(p->edtcity->Text(), L"O'Fallon");
    // All five cities of the country are listed: the saved city fills the edit but does not narrow
    // the list.
    EXPECT_EQ(p->lstcity->GetCount(), 5);
    EXPECT_TRUE(p->lstcity->Enabled());
    // Typing narrows the list within the country: the old text erased key by key, "fal" typed.
    testinput::Focus(*p->edtcity);
    testinput::Key(VK_END);
    // The length is taken once before the loop, since the text shrinks with each VK_BACK.
    const size_t typed = p->edtcity->Text().size();
    for (size_t i = 0; i < typed; ++i) testinput::Key(VK_BACK);
    // The virtual key codes of letters equal their capitals; without Shift they type "fal" in
    // lower case.
    for (WORD key : {'F', 'A', 'L'}) testinput::Key(key);
    EXPECT_EQ(p->edtcity->Text(), L"fal");
    EXPECT_EQ(p->lstcity->GetCount(), 3);
    // A click on a city puts it into the edit.
    const RECT first = p->lstcity->GetItem(0)->ItemRect;
    testinput::Click(*p->lstcity, POINT{first.left + 20, (first.top + first.bottom) / 2});
    EXPECT_EQ(p->edtcity->Text(), p->lstcity->GetItem(0)->Caption);
    Pump(100);
    RECT r{};
    GetWindowRect(dlg->Handle(), &r);
    EXPECT_FALSE(SaveResult(GrabScreen(r), L"settings_weather.png").empty());
    p->cbbcountry->Setindex(0);
    // The test calls the change handler itself after setting the index. It empties the city and
    // lists Brazil's four.
    p->CountryChanged();
    EXPECT_EQ(p->edtcity->Text(), L"");
    EXPECT_EQ(p->lstcity->GetCount(), 4);
    p->edtcity->SetText(L"S\u00e3o Paulo");
    testinput::Click(*dlg->btnok);
    // A fresh reader on the file shows what the OK click wrote to disk, not what the host holds in
    // memory.
    classlib::TMemIniFile disk(w.Host.DataFolder() + L"config.ini");
    EXPECT_EQ(disk.ReadString(L"BootBooster", L"Country", L""), L"Brazil");
    EXPECT_EQ(disk.ReadString(L"BootBooster", L"City", L""), L"S\u00e3o Paulo");
    // The default of -1 tells a missing key from a stored 0.
    EXPECT_EQ(disk.ReadInteger(L"BootBooster", L"AutoGet", -1), 0);
    delete dlg;
    // Fixed location with an empty city: stored as automatic.
    dlg = new TFrmGobleSettings(&w.Window(), w.Host);
    dlg->Show();
    dlg->SelectTab(TFrmGobleSettings::tabBooster);
    p = dlg->Booster;
    ASSERT_TRUE(PumpUntil([&] { return p->Geo != nullptr; }, 30000));
    // The new dialog starts from the saved country, Brazil.
    EXPECT_EQ(p->cbbcountry->Getindex(), 0);
    // Blanks alone count as an empty city.
    p->edtcity->SetText(L"  ");
    testinput::Click(*dlg->btnok);
    EXPECT_TRUE(w.Host.MainSettingsValue.AutoGet);
    // Only AutoGet changes; the city saved before is kept and not overwritten with the blank text.
    EXPECT_EQ(w.Host.MainSettingsValue.City, L"S\u00e3o Paulo");
    delete dlg;
}

}  // namespace
