// String, path, number and file routines of the class library, over std::wstring. Positions are
// 1-based where the class library's are (Pos, PosEx); 0 means "not found".
#pragma once
#include <cstdint>
#include <string>

namespace classlib {

// Conversions.
std::wstring AnsiToWide(const std::string& s);          // system ANSI code page
std::string WideToAnsi(const std::wstring& s);
std::wstring Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::wstring& s);
// Decodes file bytes: UTF-16LE with BOM, UTF-16LE without BOM (sniffed), UTF-8 with BOM, else ANSI.
// unicodeOut, when given, tells whether the bytes were UTF-16.
std::wstring DecodeText(const std::string& bytes, bool* unicodeOut = nullptr);
// Like DecodeText, also telling whether the bytes were UTF-8 with a byte-order mark.
std::wstring DecodeText(const std::string& bytes, bool* unicodeOut, bool* utf8Out);
// UTF-16LE bytes, with the byte-order mark FF FE when withBom.
std::string WideToUtf16Le(const std::wstring& s, bool withBom);
// ANSI bytes; false (and out unchanged) when a character has no form in the ANSI code page.
bool TryWideToAnsi(const std::wstring& s, std::string& out);

// Strings.
std::wstring Trim(const std::wstring& s);                // blanks and control characters, both ends
std::wstring TrimLeft(const std::wstring& s);
std::wstring TrimRight(const std::wstring& s);
std::wstring LowerCase(const std::wstring& s);           // locale-aware (CharLowerBuffW)
std::wstring UpperCase(const std::wstring& s);
bool SameText(const std::wstring& a, const std::wstring& b);       // ignoring case
int CompareText(const std::wstring& a, const std::wstring& b);     // <0, 0, >0 ignoring case
int Pos(const std::wstring& sub, const std::wstring& s);           // 1-based, 0 when absent
int PosEx(const std::wstring& sub, const std::wstring& s, int offset);
int PosText(const std::wstring& sub, const std::wstring& s);       // Pos ignoring case
bool StartsText(const std::wstring& prefix, const std::wstring& s);
bool EndsText(const std::wstring& suffix, const std::wstring& s);
bool ContainsText(const std::wstring& s, const std::wstring& sub);
std::wstring StringReplace(const std::wstring& s, const std::wstring& from, const std::wstring& to,
                           bool all = true, bool ignoreCase = false);
std::wstring IntToStr(long long v);
std::wstring IntToHex(unsigned long long v, int digits);
int StrToIntDef(const std::wstring& s, int def);                   // decimal, "$hex" or "0x"
long long StrToInt64Def(const std::wstring& s, long long def);
bool TryStrToFloat(const std::wstring& s, double& v);              // "." or "," as decimal point
std::wstring FloatToStrInvariant(double v);                        // "." as decimal point

// Paths.
std::wstring IncludeTrailingBackslash(const std::wstring& p);      // unchanged when empty
std::wstring ExcludeTrailingBackslash(const std::wstring& p);
std::wstring ExtractFilePath(const std::wstring& p);               // up to and including the last "\" or ":"
std::wstring ExtractFileDir(const std::wstring& p);                // ExtractFilePath without the trailing "\"
std::wstring ExtractFileName(const std::wstring& p);
std::wstring ExtractFileExt(const std::wstring& p);                // with the point; empty when none
std::wstring ChangeFileExt(const std::wstring& p, const std::wstring& ext);
std::wstring ExpandFileName(const std::wstring& p);                // GetFullPathName

// Files.
bool FileExists(const std::wstring& p);                            // a file, not a folder
bool DirectoryExists(const std::wstring& p);
bool ForceDirectories(const std::wstring& p);
bool ReadFileBytes(const std::wstring& p, std::string& bytes);
// The same for a file of at most MaxBytes: false (nothing read) for a larger one.
bool ReadFileBytes(const std::wstring& p, std::string& bytes, unsigned long long maxBytes);
bool WriteFileBytes(const std::wstring& p, const std::string& bytes);
std::wstring GetModuleFolder();
// The system's text for an error code, without the trailing line break; empty when it has none.
std::wstring SysErrorMessage(unsigned long code);                                    // the program's folder with a trailing "\"

}  // namespace classlib
