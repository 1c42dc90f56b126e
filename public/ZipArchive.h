// ZIP archives through minizip with wide paths: writing files into a new archive, listing its
// entries and taking one entry out (optionally with a ZipCrypto password). An entry is taken out
// only whole: it must unpack to the size its header gives, with the header's checksum.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace ZipArchive {

struct TZipSource {
    std::wstring Path;        // the file to store
    std::string EntryName;    // its name inside the archive (forward slashes for folders)
    HANDLE Handle = nullptr;  // when set, the file is read through this open handle (left open)
};

// Writes a new archive holding the sources, deflated at Level (0-9). The archive is always a new
// file: when a file of that name exists the call fails and leaves it alone. False when a source
// cannot be read or the archive cannot be written; the partial archive made here is removed then.
// Error gets a short reason.
bool WriteArchive(const std::wstring& archive, const std::vector<TZipSource>& sources, int level,
                  std::wstring* error = nullptr);

// The same archive made in memory: Bytes receives the whole archive file.
bool WriteArchiveBytes(const std::vector<TZipSource>& sources, int level, std::string& bytes,
                       std::wstring* error = nullptr);

// The names of the archive's entries in archive order. False when it is no readable archive.
bool ListEntries(const std::wstring& archive, std::vector<std::string>& names);

// Writes entry EntryName (exact, case-insensitive) to Target. False when the archive cannot be
// read, holds no such entry, the entry is packed by a method other than stored or deflate, it
// unpacks to more than MaxSize bytes or to another size or checksum than its header gives, the
// password is wrong or Target cannot be written; Target is then removed again.
bool ExtractEntry(const std::wstring& archive, const std::string& entryName, const std::wstring& target,
                  const std::string& password = {}, unsigned long long maxSize = 1ull << 30);

// Outcome of reading one entry into memory.
enum class TReadResult {
    Ok,
    CannotOpen,   // the file is missing or cannot be opened now (locked, sharing violation, no access)
    NotArchive,   // the file opens but is no readable archive (damaged, truncated, something else)
    NoEntry,      // no entry of that name
    BadEntry,     // the entry cannot be unpacked: wrong password, damaged data, checksum, size or too large
};

// Reads entry EntryName (exact, case-insensitive) into Data, with a ZipCrypto password when one is
// given. Entries larger than MaxSize, and entries packed by any method other than stored and
// deflate (the only two this build unpacks), are refused as BadEntry.
TReadResult ReadEntry(const std::wstring& archive, const std::string& entryName, std::string& data,
                      const std::string& password = {}, unsigned long long maxSize = 32ull << 20);

// ReadEntry for an archive whose bytes were read already (NotArchive when they are none).
TReadResult ReadEntryFromBytes(const std::string& archive, const std::string& entryName, std::string& data,
                               const std::string& password = {}, unsigned long long maxSize = 32ull << 20);

}  // namespace ZipArchive
