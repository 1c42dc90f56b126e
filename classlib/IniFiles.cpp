#include "classlib/IniFiles.h"

#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"

namespace classlib {

namespace {

bool HasLineBreak(const std::wstring& s) { return s.find_first_of(L"\r\n") != std::wstring::npos; }

std::wstring CheckedSection(const std::wstring& section) {
    std::wstring name = Trim(section);
    if (name.empty() || HasLineBreak(name) || name.find(L']') != std::wstring::npos)
        throw EIniFileException("Invalid INI section name");
    return name;
}

std::wstring CheckedKey(const std::wstring& key) {
    std::wstring name = Trim(key);
    if (name.empty() || HasLineBreak(name) || name.find(L'=') != std::wstring::npos || name[0] == L'[' ||
        name[0] == L';')
        throw EIniFileException("Invalid INI key name");
    return name;
}

bool IsBlankLine(const std::wstring& raw) { return Trim(raw).empty(); }

}  // namespace

TMemIniFile::TMemIniFile(const std::wstring& fileName) : fileName_(fileName) { Load(); }

void TMemIniFile::Rename(const std::wstring& fileName, bool reload) {
    fileName_ = fileName;
    if (reload) {
        Clear();
        Load();
    }
}

bool TMemIniFile::Load() {
    std::string bytes;
    if (fileName_.empty() || !ReadFileBytes(fileName_, bytes)) return false;
    bool unicode = false, utf8 = false;
    std::wstring text = DecodeText(bytes, &unicode, &utf8);
    Unicode = unicode;
    utf8_ = utf8;
    Parse(text);
    return true;
}

void TMemIniFile::Parse(const std::wstring& text) {
    preamble_.clear();
    sections_.clear();
    TStringList lines;
    lines.SetText(text);
    Section* current = nullptr;
    for (const std::wstring& raw : lines) {
        std::wstring line = Trim(raw);
        if (!line.empty() && line.front() == L'[' && line.back() == L']') {
            sections_.push_back(Section{Trim(line.substr(1, line.size() - 2)), raw, {}});
            current = &sections_.back();
            continue;
        }
        Entry e{{}, {}, raw, false};
        size_t eq = line.find(L'=');
        if (current && !line.empty() && line[0] != L';' && line[0] != L'#' && eq != std::wstring::npos) {
            e.key = Trim(line.substr(0, eq));
            e.value = Trim(line.substr(eq + 1));
            e.isPair = !e.key.empty();
        }
        (current ? current->entries : preamble_).push_back(std::move(e));
    }
}

const TMemIniFile::Section* TMemIniFile::Find(const std::wstring& section) const {
    std::wstring name = Trim(section);
    for (const auto& s : sections_)
        if (SameText(s.name, name)) return &s;
    return nullptr;
}

TMemIniFile::Section* TMemIniFile::Find(const std::wstring& section) {
    return const_cast<Section*>(static_cast<const TMemIniFile*>(this)->Find(section));
}

TMemIniFile::Section& TMemIniFile::Ensure(const std::wstring& section) {
    std::wstring name = CheckedSection(section);
    if (Section* s = Find(name)) return *s;
    // Keep a blank line between the last section (or leading text) and the new one.
    if (sections_.empty()) {
        if (!preamble_.empty() && !IsBlankLine(preamble_.back().raw)) preamble_.push_back(Entry{{}, {}, L"", false});
    } else {
        auto& last = sections_.back().entries;
        if (last.empty() || !IsBlankLine(last.back().raw)) last.push_back(Entry{{}, {}, L"", false});
    }
    sections_.push_back(Section{name, L"[" + name + L"]", {}});
    return sections_.back();
}

// The first entry of the key in the first section of that name that has it (a section may appear
// twice in a file; the first of two equal keys wins).
const TMemIniFile::Entry* TMemIniFile::FindEntry(const std::wstring& section, const std::wstring& key) const {
    std::wstring sname = Trim(section), kname = Trim(key);
    for (const auto& s : sections_) {
        if (!SameText(s.name, sname)) continue;
        for (const auto& e : s.entries)
            if (e.isPair && SameText(e.key, kname)) return &e;
    }
    return nullptr;
}

std::wstring TMemIniFile::ReadString(const std::wstring& section, const std::wstring& key,
                                     const std::wstring& def) const {
    const Entry* e = FindEntry(section, key);
    return e ? e->value : def;
}

int TMemIniFile::ReadInteger(const std::wstring& section, const std::wstring& key, int def) const {
    const Entry* e = FindEntry(section, key);
    return e ? StrToIntDef(e->value, def) : def;
}

bool TMemIniFile::ReadBool(const std::wstring& section, const std::wstring& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TMemIniFile::ReadFloat(const std::wstring& section, const std::wstring& key, double def) const {
    const Entry* e = FindEntry(section, key);
    double v;
    return e && TryStrToFloat(e->value, v) ? v : def;
}

double TMemIniFile::ReadDateTime(const std::wstring& section, const std::wstring& key, double def) const {
    const Entry* e = FindEntry(section, key);
    TDateTime v;
    return e && TryStrToDateTimeInvariant(e->value, v) ? v : def;
}

void TMemIniFile::WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    std::wstring sname = CheckedSection(section), kname = CheckedKey(key);
    if (HasLineBreak(value)) throw EIniFileException("INI value holds a line break");
    std::wstring v = Trim(value);
    if (Entry* e = const_cast<Entry*>(FindEntry(sname, kname))) {
        e->value = v;
        e->raw = e->key + L"=" + v;
        return;
    }
    Section& s = Ensure(sname);
    // New keys go after the section's last non-blank line.
    auto pos = s.entries.end();
    while (pos != s.entries.begin() && IsBlankLine((pos - 1)->raw)) --pos;
    s.entries.insert(pos, Entry{kname, v, kname + L"=" + v, true});
}

void TMemIniFile::WriteInteger(const std::wstring& section, const std::wstring& key, int value) {
    WriteString(section, key, IntToStr(value));
}

void TMemIniFile::WriteBool(const std::wstring& section, const std::wstring& key, bool value) {
    WriteString(section, key, value ? L"1" : L"0");
}

void TMemIniFile::WriteFloat(const std::wstring& section, const std::wstring& key, double value) {
    WriteString(section, key, FloatToStrInvariant(value));
}

void TMemIniFile::WriteDateTime(const std::wstring& section, const std::wstring& key, double value) {
    WriteString(section, key, DateTimeToStrInvariant(value));
}

bool TMemIniFile::SectionExists(const std::wstring& section) const { return Find(section) != nullptr; }

bool TMemIniFile::ValueExists(const std::wstring& section, const std::wstring& key) const {
    return FindEntry(section, key) != nullptr;
}

void TMemIniFile::ReadSection(const std::wstring& section, TStringList& keys) const {
    keys.Clear();
    std::wstring name = Trim(section);
    for (const auto& s : sections_) {
        if (!SameText(s.name, name)) continue;
        for (const auto& e : s.entries)
            if (e.isPair && FindEntry(name, e.key) == &e) keys.Add(e.key);
    }
}

void TMemIniFile::ReadSections(TStringList& sections) const {
    sections.Clear();
    for (const auto& s : sections_) {
        bool seen = false;
        for (const auto& n : sections.Items())
            if (SameText(n, s.name)) { seen = true; break; }
        if (!seen) sections.Add(s.name);
    }
}

void TMemIniFile::ReadSectionValues(const std::wstring& section, TStringList& lines) const {
    lines.Clear();
    std::wstring name = Trim(section);
    for (const auto& s : sections_) {
        if (!SameText(s.name, name)) continue;
        for (const auto& e : s.entries)
            if (e.isPair && FindEntry(name, e.key) == &e) lines.Add(e.key + L"=" + e.value);
    }
}

void TMemIniFile::EraseSection(const std::wstring& section) {
    std::wstring name = Trim(section);
    for (size_t i = sections_.size(); i-- > 0;)
        if (SameText(sections_[i].name, name)) sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(i));
}

void TMemIniFile::DeleteKey(const std::wstring& section, const std::wstring& key) {
    // Every entry of the key goes, so that a later duplicate does not come back in its place.
    std::wstring sname = Trim(section), kname = Trim(key);
    for (auto& s : sections_) {
        if (!SameText(s.name, sname)) continue;
        for (size_t i = s.entries.size(); i-- > 0;)
            if (s.entries[i].isPair && SameText(s.entries[i].key, kname))
                s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TMemIniFile::Clear() {
    preamble_.clear();
    sections_.clear();
}

void TMemIniFile::SetStrings(const TStringList& lines) { Parse(lines.Text()); }

void TMemIniFile::GetStrings(TStringList& lines) const {
    lines.Clear();
    for (const auto& e : preamble_) lines.Add(e.raw);
    for (const auto& s : sections_) {
        lines.Add(s.raw);
        for (const auto& e : s.entries) lines.Add(e.raw);
    }
}

void TMemIniFile::SetText(const std::wstring& text) { Parse(text); }

bool TMemIniFile::UpdateFile() {
    if (fileName_.empty()) return false;
    TStringList lines;
    GetStrings(lines);
    std::wstring text = lines.Text();
    std::string bytes;
    if (Unicode) {
        bytes = WideToUtf16Le(text, true);
    } else if (utf8_) {
        bytes = "\xEF\xBB\xBF" + WideToUtf8(text);
    } else if (!TryWideToAnsi(text, bytes)) {
        Unicode = true;  // ANSI would lose characters
        bytes = WideToUtf16Le(text, true);
    }
    return WriteFileBytes(fileName_, bytes);
}

}  // namespace classlib
