/*
 * Lets the user choose a country and city for weather information, or leave the location to
 * detection. TGeoSqlHelper reads the names from a read-only SQLite database and holds the current
 * lists in memory; the page queries it again when the country or the typed text changes. The first
 * FormShow starts a timer whose single tick opens geo.db, fills the countries and only then loads
 * the settings, because the saved country is looked up among those rows. Until that tick Geo is
 * null, so the handlers that use it check first.
 */
#include "app/settings/uBoosterSettings.h"

#include <algorithm>

#include "Controls/Kelm/KelmInputLook.h"
#include "classlib/SysUtils.h"

using namespace kelm;
using classlib::TObject;

namespace {

// SQLite gives the length in bytes, so it is divided by the character size: "Rome" is 8 bytes and
// 4 characters. A NULL column becomes an empty string.
std::wstring ColumnText(sqlite3_stmt* st, int col) {
    const void* p = sqlite3_column_text16(st, col);
    if (!p) return L"";
    return std::wstring(static_cast<const wchar_t*>(p), static_cast<size_t>(sqlite3_column_bytes16(st, col)) / sizeof(wchar_t));
}

// The LIKE pattern "%text%" with the text's own "%", "_" and "\" escaped (ESCAPE '\').
std::wstring ContainsPattern(const std::wstring& text) {
    std::wstring p = L"%";
    for (wchar_t c : text) {
        // Without the escape, a typed "%" or "_" would act as a wildcard: "a_b" becomes "%a\_b%"
        // and matches only a real underscore.
        if (c == L'%' || c == L'_' || c == L'\\') p += L'\\';
        p += c;
    }
    return p + L"%";
}

}  // namespace

TGeoSqlHelper::TGeoSqlHelper(const std::wstring& databaseFile) {
    // Without the file the helper stays usable but empty: the load methods clear their lists and
    // return.
    if (GetFileAttributesW(databaseFile.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    const std::string utf8 = classlib::WideToUtf8(databaseFile);
    if (sqlite3_open_v2(utf8.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 usually hands out a handle even when it fails, and that handle must
        // still be closed. Setting db_ to null then marks the database as absent for the other
        // methods.
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    LoadCountries();
}

TGeoSqlHelper::~TGeoSqlHelper() {
    if (db_) sqlite3_close(db_);
}

void TGeoSqlHelper::LoadCountries() {
    countries_.clear();
    if (!db_) return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare16_v2(db_, L"SELECT \"country_name\" FROM \"Country\" ORDER BY \"country_name\"", -1, &st,
                             nullptr) != SQLITE_OK) {
        // Finalizing a null statement does nothing, so this is valid when the prepare failed.
        sqlite3_finalize(st);
        return;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::wstring name = ColumnText(st, 0);
        // Names that are blank after trimming are left out; the others are stored untrimmed.
        if (!classlib::Trim(name).empty()) countries_.push_back(std::move(name));
    }
    sqlite3_finalize(st);
}

void TGeoSqlHelper::LoadCities() {
    cities_.clear();
    if (!db_) return;
    // The query grows with the filters set. Country "Italy" and city text "ro" give a WHERE on the
    // country AND a LIKE with "%ro%"; with neither set, every city is read. Values are appended to
    // args in the order of their question marks, and user text never enters the SQL itself.
    std::wstring sql = L"SELECT \"city_name\" FROM \"City\"";
    std::vector<std::wstring> args;
    if (!country_.empty()) {
        sql += L" WHERE \"country_name\" = ?";
        args.push_back(country_);
    }
    if (!city_.empty()) {
        sql += args.empty() ? L" WHERE " : L" AND ";
        sql += L"\"city_name\" LIKE ? ESCAPE '\\'";
        args.push_back(ContainsPattern(city_));
    }
    sql += L" ORDER BY \"city_name\"";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare16_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return;
    }
    // SQLite numbers parameters from 1 and takes the length in bytes. SQLITE_TRANSIENT makes it
    // keep its own copy of the text.
    for (size_t i = 0; i < args.size(); ++i)
        sqlite3_bind_text16(st, static_cast<int>(i + 1), args[i].c_str(), static_cast<int>(args[i].size() * sizeof(wchar_t)),
                            SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) cities_.push_back(ColumnText(st, 0));
    sqlite3_finalize(st);
}

std::wstring TGeoSqlHelper::GetCountry(int index) const {
    return index >= 0 && index < CountryCount() ? countries_[index] : L"";
}
std::wstring TGeoSqlHelper::GetCity(int index) const { return index >= 0 && index < CityCount() ? cities_[index] : L""; }

TFrmBoosterSettings::TFrmBoosterSettings(classlib::TComponent* owner, IPageHost& host)
    : TSettingsPage(owner, L"FrmBoosterSettings", host) {
    comboStyle_ = new TKelmComboBoxStyle(this);
    ApplyDefaultSkin(*comboStyle_);
    comboFonts_ = new TKelmFontStyle(this);
    ApplyDefaultMenuFonts(*comboFonts_);
    chkauto = NewCheck(pnlwork, L"chkauto", L"Access weather information by detect location.", 63, 33);
    chkSet = NewCheck(pnlwork, L"chkSet", L"Use the following location to access weather information.", 63, 60);
    chkauto->RadioItem = chkSet->RadioItem = true;
    cbbcountry = new TKelmCombobox(this);
    cbbcountry->Name = L"cbbcountry";
    cbbcountry->SetBounds(88, 89, 150, 24);
    cbbcountry->SetComboBoxStyle(comboStyle_);
    cbbcountry->SetFontStyle(comboFonts_);
    cbbcountry->SetVerScrollStyle(scrollStyle_);
    cbbcountry->ShowitemCount = 12;
    cbbcountry->SetParent(pnlwork);
    edtcity = NewEdit(pnlwork, L"edtcity", 243, 89, 252);
    lstcity = NewListBox(pnlwork, L"lstcity", 87, 119, 408, 194);
    lstcity->SetItemheight(22);
    lstcity->HotTrack = true;
    tmr1 = new classlib::TTimer(this);
    tmr1->SetInterval(500);
    // The timer stays off until FormShow, so a page that is never shown never opens the database.
    tmr1->SetEnabled(false);
    tmr1->OnTimer = [this](TObject*) { OpenGeoDatabase(); };
    cbbcountry->OnChange = [this](TObject*) { CountryChanged(); };
    // The city list is filtered again at each key release, when the edit already holds the new
    // text.
    edtcity->OnKeyUp = [this](TObject*, WORD&, classlib::TShiftState) { CityTyped(); };
    lstcity->OnItemClick = [this](TObject*, TKelmLBoxItem* item) {
        if (item) edtcity->SetText(item->Caption);
    };
    for (TKelmCheckBox* r : {chkauto, chkSet}) r->OnAfterChange = [this](TObject*) { UpdateControls(); };
}

TFrmBoosterSettings::~TFrmBoosterSettings() {
    // The timer is stopped before Geo is deleted, so no later tick can open the database again.
    // The page owns Geo and frees it here.
    tmr1->SetEnabled(false);
    delete Geo;
    Geo = nullptr;
}

void TFrmBoosterSettings::FormShow() {
    if (Shown) return;
    Shown = true;
    tmr1->SetEnabled(true);
    ApplyLanguage();
}

void TFrmBoosterSettings::ApplyLanguage() {
    for (TKelmCheckBox* c : {chkauto, chkSet}) {
        c->SetCaption(Caption(c->Name, c->Caption()));
        // The width is the text plus 28, at most 380: a text of 300 gives 328, one of 400 gives
        // 380.
        c->SetBounds(c->Left(), c->Top(), std::min(380, SettingsKit::TextWidth(checkFonts_->FontNormal, c->Caption()) + 28),
                     c->Height());
    }
    pnlwork->Redraw();
}

void TFrmBoosterSettings::OpenGeoDatabase() {
    // Stopping the timer first makes this a single run. If the database is missing, Geo is still
    // created with no countries, and the settings are loaded all the same.
    tmr1->SetEnabled(false);
    if (Geo) return;
    Geo = new TGeoSqlHelper(Host().ProgramFolder() + L"geo.db");
    cbbcountry->Clear();
    for (int i = 0; i < Geo->CountryCount(); ++i) cbbcountry->AddItem()->Caption = Geo->GetCountry(i);
    LoadSettings();
    // The page's settings are loaded only now (after its database opened).
    TakeLoadedState();
}

void TFrmBoosterSettings::LoadSettings() {
    const auto& s = Host().Settings();
    chkauto->SetChecked(s.AutoGet);
    chkSet->SetChecked(!s.AutoGet);
    int sel = -1;
    // The first row whose text exactly equals the saved country is taken. With no match the combo
    // box keeps its state and no cities are loaded here.
    for (int i = 0; i < cbbcountry->GetCount() && sel < 0; ++i)
        if (cbbcountry->GetItem(i)->Caption == s.Country) sel = i;
    if (sel >= 0) {
        cbbcountry->Setindex(sel);
        CountryChanged();
    }
    // The saved city must be set after CountryChanged, which empties the edit. Under automatic
    // detection the edit is left without it.
    if (!s.AutoGet) edtcity->SetText(s.City);
    UpdateControls();
}

void TFrmBoosterSettings::UpdateControls() {
    const bool fixed = !chkauto->Checked();
    cbbcountry->SetEnabled(fixed);
    edtcity->SetEnabled(fixed);
    lstcity->SetEnabled(fixed);
    lstcity->Redraw();
}

void TFrmBoosterSettings::CountryChanged() {
    // A city belongs to the previous country, so the text and the filter are both cleared before
    // the new list is read. With no country selected, the cities of all countries are listed.
    edtcity->SetText(L"");
    if (!Geo) return;
    const int sel = cbbcountry->Getindex();
    Geo->SetCityFilter(L"");
    Geo->SetCountry(sel >= 0 ? cbbcountry->GetItem(sel)->Caption : L"");
    Geo->LoadCities();
    FillCityList();
}

void TFrmBoosterSettings::CityTyped() {
    if (!Geo) return;
    // The typed text narrows the cities within the country already set, matching anywhere in the
    // name.
    Geo->SetCityFilter(edtcity->Text());
    Geo->LoadCities();
    FillCityList();
}

void TFrmBoosterSettings::FillCityList() {
    lstcity->BeginUpdate();
    lstcity->Clear();
    if (Geo)
        for (const auto& c : Geo->Cities()) lstcity->AddItem()->Caption = c;
    lstcity->EndUpdate();
    pnlwork->Redraw();
}

void TFrmBoosterSettings::SaveSettings() {
    auto& s = Host().Settings();
    s.AutoGet = chkauto->Checked();
    const int sel = cbbcountry->Getindex();
    const std::wstring country = sel >= 0 ? cbbcountry->GetItem(sel)->Caption : L"";
    // A blank country or city does not overwrite the stored one. A blank city also turns automatic
    // detection on, whatever the user chose: "Italy" with no city stores the country, keeps the
    // old city and sets AutoGet.
    if (!classlib::Trim(country).empty()) s.Country = country;
    if (!classlib::Trim(edtcity->Text()).empty()) s.City = edtcity->Text();
    else s.AutoGet = true;
    Host().SaveMainSettings();
}
