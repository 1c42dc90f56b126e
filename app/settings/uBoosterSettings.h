// The weather location page of the settings dialog ("Boot booster"): the location is found
// automatically, or a fixed country and city are chosen from the city database geo.db of the
// program folder. The three settings are the main window's ([BootBooster] AutoGet, Country, City).
#pragma once
#include <sqlite3.h>

#include <string>
#include <vector>

#include "Controls/Kelm/KelmCombobox.h"
#include "app/settings/SettingsPage.h"
#include "classlib/Timer.h"

// Read-only access to geo.db: the countries, and the cities of a country whose names contain a
// text. Typed texts reach the query only as bound parameters; "%", "_" and quotes in them are
// plain characters.
class TGeoSqlHelper {
public:
    explicit TGeoSqlHelper(const std::wstring& databaseFile);
    ~TGeoSqlHelper();
    TGeoSqlHelper(const TGeoSqlHelper&) = delete;
    TGeoSqlHelper& operator=(const TGeoSqlHelper&) = delete;

    bool Connected() const { return db_ != nullptr; }
    void LoadCountries();
    void LoadCities();
    void SetCountry(const std::wstring& text) { country_ = text; }
    void SetCityFilter(const std::wstring& text) { city_ = text; }
    int CountryCount() const { return static_cast<int>(countries_.size()); }
    int CityCount() const { return static_cast<int>(cities_.size()); }
    std::wstring GetCountry(int index) const;
    std::wstring GetCity(int index) const;
    const std::vector<std::wstring>& Cities() const { return cities_; }

private:
    sqlite3* db_ = nullptr;
    std::vector<std::wstring> countries_, cities_;
    std::wstring country_, city_;
};

class TFrmBoosterSettings : public TSettingsPage {
public:
    TFrmBoosterSettings(classlib::TComponent* owner, IPageHost& host);
    ~TFrmBoosterSettings() override;

    kelm::TKelmCheckBox *chkauto, *chkSet;
    kelm::TKelmCombobox* cbbcountry;
    kelm::TKelmEdit* edtcity;
    kelm::TKelmListBox* lstcity;
    classlib::TTimer* tmr1;
    bool Shown = false;
    TGeoSqlHelper* Geo = nullptr;

    void FormShow() override;
    void ApplyLanguage() override;
    void SaveSettings() override;
    // The timer's one run: opens the program folder's geo.db, fills the countries, loads the settings.
    void OpenGeoDatabase();
    void LoadSettings();
    void UpdateControls();
    void CountryChanged();
    // The city edit's text became the filter (each key released in the edit).
    void CityTyped();
    void FillCityList();

private:
    kelm::TKelmComboBoxStyle* comboStyle_;
    kelm::TKelmFontStyle* comboFonts_;
};
