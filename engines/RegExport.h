// Registry export files and the Registry Editor jump.
//
// The export writes "Windows Registry Editor Version 5.00" files, UTF-16LE with a byte-order mark
// and CR LF line ends, in which every value type keeps its exact data: plain strings as quoted text
// (backslash and double quote escaped), everything the quoted form cannot carry exactly (strings
// with line breaks, embedded or missing terminators) as hex(1), expandable strings as hex(2),
// multi-strings as hex(7), 64-bit values as hex(b), DWORDs as dword: (hex(4) when not 4 bytes),
// binary data in full as hex:, any other type as hex(N). The Registry Editor imports such a file
// back to the same values.
//
// One export buffer serves the whole program: appending calls add keys to it, the finishing call
// writes it to a file and releases it (one backup at a time, from one thread).
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace RegExport {

inline constexpr const wchar_t* kRegFileHeader = L"Windows Registry Editor Version 5.00";

// True when a name (of a key or a value) can go into the file's text as it is: no line break (CR or
// LF), which would end the line early and let the rest be read as a line of its own, a header of
// another key among them, and no NUL. A tab and every other character are written as they are and
// read back the same. A "]" inside a key name is no header's end: the header ends at the last "]"
// of its line, in the registry editor and in the reader below.
bool NameFitsText(const std::wstring& name, bool keyName);

// The real hives behind a key of HKEY_CLASSES_ROOT, as full paths: the user's
// "HKEY_CURRENT_USER\Software\Classes\<key>" and the machine's
// "HKEY_LOCAL_MACHINE\Software\Classes\<key>". The merged view is never written through.
std::vector<std::wstring> ClassKeyHives(const std::wstring& key);

// "HKEY_CLASSES_ROOT" ... "HKEY_DYN_DATA"; empty for any other handle.
std::wstring RegRootName(HKEY root);
// Every "\" doubled.
std::wstring DoubleBackslashes(const std::wstring& text);
// A name or string in the quoted form of the file: "\" doubled, "\"" escaped, enclosed in quotes.
std::wstring QuoteRegText(const std::wstring& text);

// The line(s) of one value: the name part ("@" for the unnamed value), "=", the data. Long hex data
// is continued on further lines (",\" at the line end); lines are joined with CR LF; no line end
// after the last line.
std::wstring FormatRegValue(const std::wstring& name, DWORD type, const BYTE* data, DWORD size);

// The export buffer. Holds the file text after the header line.
class TRegExportBuffer {
public:
    // Adds Key (a trailing "\" removed) below Root, with its values and, depth first, its subkeys.
    // Keys are opened read-only in the view the view rule gives, each on itself: a registry link
    // is saved as the link (its REG_LINK value), never followed. A key that does not open adds
    // only its header. The answer is true only when the key and everything below it were saved
    // completely; a key or subkey that does not open, or a listing that ends with an error, gives
    // false (a subkey removed meanwhile is simply not there). With followLink the key itself is
    // opened as a path normally is (a link there leads to its target), for a backup of the values
    // that a removal reaches through that path; keys below are still saved as they are.
    // A key of HKEY_CLASSES_ROOT is saved from its real hives (each of ClassKeyHives that holds it,
    // under its own name), so that it goes back where it was. A key or value name the text cannot
    // carry (NameFitsText) anywhere in the tree gives false and adds nothing; NameRefused says so.
    bool AppendKey(HKEY root, const std::wstring& key, bool followLink = false);
    bool Empty() const { return !started_; }
    // The last AppendKey met a name the text cannot carry.
    bool NameRefused() const { return nameRefused_; }
    // The key that name belongs to (its full path, the name included), and for a value's name
    // ", value " and the name quoted after it.
    const std::wstring& RefusedName() const { return refusedName_; }
    // Keys (full paths beginning with a root name) that every later AppendKey leaves out, with
    // everything below them: neither their headers nor their values are written.
    void LeaveOut(std::vector<std::wstring> keys) { leftOut_ = std::move(keys); }
    // The most bytes the file may take (byte-order mark and UTF-16 text); an AppendKey that grows the
    // text beyond it stops there and gives false, and TooLarge says so until Clear. 0: no limit.
    void SetLimit(unsigned long long bytes) { limit_ = bytes; }
    bool TooLarge() const { return tooLarge_; }
    // The full paths of the keys appended (each with what lies below it), in order: what a
    // restore of this text may write.
    const std::vector<std::wstring>& Keys() const { return keys_; }
    // The whole file text (header included) as it would be written.
    std::wstring Text() const;
    // The whole file's bytes: the byte-order mark and Text() as UTF-16LE.
    std::string Bytes() const;
    // Writes the file (byte-order mark, UTF-16LE). A file that cannot be written completely is
    // removed again; the answer says whether the file was written.
    bool SaveToFile(const std::wstring& fileName) const;
    void Clear();
private:
    bool AppendOne(HKEY root, const std::wstring& path, bool followLink);
    bool AppendOpenKey(HKEY key, const std::wstring& path, REGSAM access, int depth);
    bool IsLeftOut(const std::wstring& path) const;
    bool Stopped() const { return nameRefused_ || tooLarge_; }
    void Refuse(const std::wstring& name);
    std::wstring body_;
    std::vector<std::wstring> keys_;
    std::vector<std::wstring> leftOut_;
    std::wstring refusedName_;
    unsigned long long limit_ = 0;
    bool started_ = false;
    bool nameRefused_ = false;
    bool tooLarge_ = false;
};

// The program's export buffer:
// - Append set: adds Key to the buffer (made when missing), writes nothing; true when the key was
//   saved completely (see AppendKey).
// - Append clear and a Key: adds the key, then writes the buffer to FileName and releases it.
// - Append clear and an empty Key: writes the buffer, when one exists, to FileName and releases it.
// With Append clear the answer is true only when the file was written (and, with a Key, that key
// was saved completely).
bool ExportRegKeyToFile(HKEY root, const std::wstring& key, const std::wstring& fileName, bool append,
                        bool followLink = false);
// Releases the program's export buffer without writing it.
void DiscardRegExport();

// ---- Reading an export back ----------------------------------------------------------------------

// A value of an export as read: its name (empty for the unnamed value), type and bytes.
struct TExportValue {
    std::wstring Name;
    DWORD Type = REG_SZ;
    std::vector<BYTE> Data;
};

// A key of an export as read: the header's name as written (a full path beginning with a root
// name), that root, the path below it, and the values of its section.
struct TExportKey {
    std::wstring Name;
    HKEY Root = nullptr;
    std::wstring Path;
    std::vector<TExportValue> Values;
};

// Reads an export text ("Windows Registry Editor Version 5.00", as this unit writes it and as the
// registry editor does) section by section: each key is handed to Take with its values once its
// section has ended; Take answering false stops the reading (the answer is false then). False when
// the text cannot be read: no header line, a line that is neither a key's header nor a value, a
// root this unit does not know, hex data cut off, a deletion ("[-...]", "=-").
bool ReadExportText(std::wstring_view text, const std::function<bool(TExportKey&)>& take);

// Writes the keys and values of an export text (as this unit writes it) back into the registry,
// exactly: every value gets its type and bytes again; keys are created when missing. Only keys at or
// below AllowedKey (a full path beginning with a root name) are accepted, and the whole text is read
// before anything is written: a text that cannot be read or that names any other key writes nothing.
// Deletion lines ("[-...]", "=-") are refused. Every key is opened through WowRegistry::OpenKeyInItsHive. True when
// everything was written.
bool ImportRegText(const std::wstring& text, const std::wstring& allowedKey);
// The same, with every key at or below one of AllowedKeys.
bool ImportRegText(const std::wstring& text, const std::vector<std::wstring>& allowedKeys);
// The full paths of the keys an export text names, in order; false when it cannot be read.
bool ExportKeys(const std::wstring& text, std::vector<std::wstring>& keys);
// The same for an export file (UTF-16LE with byte-order mark).
bool ImportRegFile(const std::wstring& fileName, const std::wstring& allowedKey);

// ---- Registry Editor ----------------------------------------------------------------------------

// The Windows folder's regedit.exe (the 64-bit editor on 64-bit Windows when started with file-system
// redirection off).
std::wstring RegistryEditorPath();
// Opens the Registry Editor at KeyPath (a full path beginning with a root name of HKLM, HKCU, HKCR
// or HKU) and selects ValueName. False for another root, a key that does not open, or no editor window.
bool JumpToRegKey(const std::wstring& keyPath, const std::wstring& valueName);
// The policy value DisableRegistryTools of HKCU is an integer above 0.
bool IsRegistryToolsDisabled();
// Deletes that policy value; true when the deletion succeeded.
bool EnableRegistryTools();

}  // namespace RegExport
