/*
 * Holds an INI text in memory as leading lines plus sections of entries, and answers reads and
 * writes from that structure. Entries keep their whole line beside the parsed key and value:
 * lookups use the parsed parts, while saving joins the lines again. A write changes the structure
 * at once and is also recorded, so that UpdateFile can parse the file afresh under a lock, replay
 * the records in order and swap the result in through a temporary file. Replacing the text
 * wholesale drops the records and sets a flag that makes the next save skip this merge.
 */
#include "classlib/IniFiles.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "classlib/DateUtils.h"
#include "classlib/FileForWriting.h"
#include "classlib/IniWriteLock.h"
#include "classlib/SysUtils.h"

namespace classlib {

namespace {

bool HasLineBreak(const std::wstring& s) { return s.find_first_of(L"\r\n") != std::wstring::npos; }

std::wstring CheckedSection(const std::wstring& section) {
    // Trimmed before the checks, so a name of blanks alone is refused as empty.
    std::wstring name = Trim(section);
    if (name.empty() || HasLineBreak(name) || name.find(L']') != std::wstring::npos)
        throw EIniFileException("Invalid INI section name");
    return name;
}

// An "=" in the key would move the split: key "a=b" with value "c" would be read back as key "a"
// with value "b=c".
std::wstring CheckedKey(const std::wstring& key) {
    std::wstring name = Trim(key);
    if (name.empty() || HasLineBreak(name) || name.find(L'=') != std::wstring::npos || name[0] == L'[' ||
        name[0] == L';')
        throw EIniFileException("Invalid INI key name");
    return name;
}

bool IsBlankLine(const std::wstring& raw) { return Trim(raw).empty(); }

// Writes Bytes to a new file beside Target and moves it over Target. On any failure the temporary
// file goes and Target is left exactly as it was; there is no writing in place.
bool ReplaceFileContents(const std::wstring& target, const std::string& bytes) {
    static volatile LONG counter = 0;
    // Process id and counter keep writers in different processes and threads apart: the first save
    // of a.ini by process 1234 goes to a.ini.1234.1.tmp.
    const std::wstring temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                              std::to_wstring(InterlockedIncrement(&counter)) + L".tmp";
    // CREATE_NEW fails when the name is taken, and the return below comes before the delete, so a
    // file already there is neither overwritten nor removed.
    HANDLE h = CreateFileForWriting(temp, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        // WriteFile takes a 32-bit length, so the bytes go out in pieces of at most 1 MiB; 2.5 MiB
        // takes three.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        ok = WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    // Flushed before the move, so that the target's name is not given to data still waiting in the
    // cache.
    ok = ok && FlushFileBuffers(h);
    // CloseHandle stands first so that it runs after a failed write too; the handle shares nothing
    // and would block the move or the delete.
    ok = CloseHandle(h) && ok;
    ok = ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

}  // namespace

// A missing file is no error here: the object starts empty and UpdateFile can create the file
// later.
TMemIniFile::TMemIniFile(const std::wstring& fileName) : fileName_(fileName) { Load(); }

void TMemIniFile::Rename(const std::wstring& fileName, bool reload) {
    fileName_ = fileName;
    if (reload) {
        // Load leaves the old sections in place when the new file cannot be read, so they are
        // emptied first. Clear also sets replaceWhole_, which Load then resets.
        Clear();
        Load();
    } else {
        replaceWhole_ = true;   // the memory copy becomes the new file's whole text
    }
}

bool TMemIniFile::Load() {
    // The records are dropped even if the read below fails; the parsed text and the encoding flags
    // are then left alone.
    changes_.clear();
    replaceWhole_ = false;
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
        // The brackets are looked for after trimming: "[ Main ]" gives the name "Main", while raw
        // keeps the line as written.
        if (!line.empty() && line.front() == L'[' && line.back() == L']') {
            sections_.push_back(Section{Trim(line.substr(1, line.size() - 2)), raw, {}});
            // Taken anew after each push_back, which may move the sections in memory.
            current = &sections_.back();
            continue;
        }
        // Starts as a plain line and stays one when it has no "=", stands before the first
        // section, or has an empty key as in "=x".
        Entry e{{}, {}, raw, false};
        size_t eq = line.find(L'=');
        if (current && !line.empty() && line[0] != L';' && line[0] != L'#' && eq != std::wstring::npos) {
            // The first "=" splits the line: "a = b = c" gives key "a" and value "b = c".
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

// Returns the first section of that name, appending one if there is none. The reference holds only
// until sections_ changes again.
TMemIniFile::Section& TMemIniFile::Ensure(const std::wstring& section) {
    std::wstring name = CheckedSection(section);
    if (Section* s = Find(name)) return *s;
    // Keep a blank line between the last section (or leading text) and the new one.
    if (sections_.empty()) {
        if (!preamble_.empty() && !IsBlankLine(preamble_.back().raw)) preamble_.push_back(Entry{{}, {}, L"", false});
    } else {
        auto& last = sections_.back().entries;
        // A last section without lines gets the blank too, since its header would otherwise touch
        // the new one.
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
        // The search goes on past a matching section without the key, as a later one of the same
        // name may hold it.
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
    // Goes through the integer reading, so a word such as "yes" is no number and gives the
    // default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TMemIniFile::ReadFloat(const std::wstring& section, const std::wstring& key, double def) const {
    const Entry* e = FindEntry(section, key);
    double v;
    // v has no value until the conversion succeeds; the && keeps it from being read otherwise.
    return e && TryStrToFloat(e->value, v) ? v : def;
}

double TMemIniFile::ReadDateTime(const std::wstring& section, const std::wstring& key, double def) const {
    const Entry* e = FindEntry(section, key);
    TDateTime v;
    return e && TryStrToDateTimeInvariant(e->value, v) ? v : def;
}

void TMemIniFile::WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    // The checks come before the first change, so a refused name or value leaves both the text and
    // the records untouched.
    std::wstring sname = CheckedSection(section), kname = CheckedKey(key);
    if (HasLineBreak(value)) throw EIniFileException("INI value holds a line break");
    std::wstring v = Trim(value);
    ApplyWrite(sname, kname, v);
    Record(Change{ChangeKind::Write, sname, kname, v});
}

void TMemIniFile::Record(Change change) {
    // Without a file there is nothing to merge into; the memory copy is then the whole text anyway.
    if (!fileName_.empty() && !replaceWhole_) changes_.push_back(std::move(change));
}

void TMemIniFile::ApplyWrite(const std::wstring& sname, const std::wstring& kname, const std::wstring& v) {
    // An existing key keeps its place and its spelling in the file, but the line is rebuilt: "Key
    // = 1" set to 2 becomes "Key=2". Saving uses raw, so value and raw must change together.
    if (Entry* e = const_cast<Entry*>(FindEntry(sname, kname))) {
        e->value = v;
        e->raw = e->key + L"=" + v;
        return;
    }
    Section& s = Ensure(sname);
    // New keys go after the section's last non-blank line.
    auto pos = s.entries.end();
    while (pos != s.entries.begin() && IsBlankLine((pos - 1)->raw)) --pos;
    // Trailing blank lines stay below the new key and go on separating the sections. With only
    // blank lines in the section, the key lands right under the header.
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
        // An entry is listed only if a lookup of its key would return this very entry, so of "a=1"
        // and "A=2" just the first appears.
        for (const auto& e : s.entries)
            if (e.isPair && FindEntry(name, e.key) == &e) keys.Add(e.key);
    }
}

void TMemIniFile::ReadSections(TStringList& sections) const {
    sections.Clear();
    for (const auto& s : sections_) {
        // A name that occurs twice is listed once, in the spelling of its first header.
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
        // The same test as in ReadSection leaves out values hidden by an earlier equal key.
        for (const auto& e : s.entries)
            if (e.isPair && FindEntry(name, e.key) == &e) lines.Add(e.key + L"=" + e.value);
    }
}

void TMemIniFile::EraseSection(const std::wstring& section) {
    ApplyEraseSection(section);
    // Recorded even when the memory copy has no such section, as another program may have added it
    // to the file since.
    Record(Change{ChangeKind::EraseSection, Trim(section), {}, {}});
}

void TMemIniFile::ApplyEraseSection(const std::wstring& section) {
    std::wstring name = Trim(section);
    // All sections of the name go. Counting down keeps the indexes still to be visited valid after
    // an erase.
    for (size_t i = sections_.size(); i-- > 0;)
        if (SameText(sections_[i].name, name)) sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(i));
}

void TMemIniFile::DeleteKey(const std::wstring& section, const std::wstring& key) {
    ApplyDeleteKey(section, key);
    // Recorded whether or not the key was found here, for the same reason as in EraseSection.
    Record(Change{ChangeKind::DeleteKey, Trim(section), Trim(key), {}});
}

void TMemIniFile::ApplyDeleteKey(const std::wstring& section, const std::wstring& key) {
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
    changes_.clear();
    // The next save then writes what memory holds by that time without merging; later writes need
    // no record.
    replaceWhole_ = true;
}

void TMemIniFile::SetStrings(const TStringList& lines) {
    Parse(lines.Text());
    changes_.clear();
    replaceWhole_ = true;
}

void TMemIniFile::GetStrings(TStringList& lines) const {
    lines.Clear();
    // The raw lines are given back, so untouched entries keep their spacing and spelling.
    for (const auto& e : preamble_) lines.Add(e.raw);
    for (const auto& s : sections_) {
        lines.Add(s.raw);
        for (const auto& e : s.entries) lines.Add(e.raw);
    }
}

void TMemIniFile::SetText(const std::wstring& text) {
    Parse(text);
    changes_.clear();
    replaceWhole_ = true;
}

std::string TMemIniFile::Encoded() {
    TStringList lines;
    GetStrings(lines);
    std::wstring text = lines.Text();
    std::string bytes;
    // Unicode goes before utf8_: a file read as UTF-8 is written as UTF-16LE once the flag is set.
    if (Unicode) {
        bytes = WideToUtf16Le(text, true);
    } else if (utf8_) {
        bytes = "\xEF\xBB\xBF" + WideToUtf8(text);
    } else if (!TryWideToAnsi(text, bytes)) {
        // The flag stays set, so later saves use UTF-16LE as well.
        Unicode = true;  // ANSI would lose characters
        bytes = WideToUtf16Le(text, true);
    }
    return bytes;
}

bool TMemIniFile::UpdateFile() {
    if (fileName_.empty()) return false;
    // Held from the reading to the replacing, so that another writer using this lock cannot save
    // in between and have its changes overwritten.
    TIniWriteLock lock(fileName_);
    if (!replaceWhole_) {
        // Another program may have changed other keys since this copy was read: start from the
        // file as it is now and make only this object's changes to it.
        std::string bytes;
        // With no file there is nothing to merge, and the memory copy is written whole.
        if (ReadFileBytes(fileName_, bytes)) {
            bool unicode = false, utf8 = false;
            TMemIniFile current;
            current.Parse(DecodeText(bytes, &unicode, &utf8));
            // The order counts: erasing a section and then writing a key leaves that key, while
            // the reverse would lose it. The Apply methods are used because they record nothing.
            for (const Change& c : changes_) {
                switch (c.kind) {
                case ChangeKind::Write: current.ApplyWrite(c.section, c.key, c.value); break;
                case ChangeKind::DeleteKey: current.ApplyDeleteKey(c.section, c.key); break;
                case ChangeKind::EraseSection: current.ApplyEraseSection(c.section); break;
                }
            }
            // From here on this object also shows what other programs have put into the file.
            preamble_ = std::move(current.preamble_);
            sections_ = std::move(current.sections_);
            utf8_ = utf8;
            // A caller's wish for Unicode outlasts the merge, even if the file was in another
            // encoding.
            Unicode = Unicode || unicode;
        } else if (GetFileAttributesW(fileName_.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return false;   // there but unreadable: replacing it would drop what the others keep in it
        }
    }
    // On failure the records and the flag stay, so a later call tries the same save again.
    if (!ReplaceFileContents(fileName_, Encoded())) return false;
    changes_.clear();
    // Memory and file now agree, so the next save merges again, starting with no records.
    replaceWhole_ = false;
    return true;
}

}  // namespace classlib
