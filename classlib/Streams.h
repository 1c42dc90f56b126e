// Byte streams of the class library: a file stream and a memory stream with read, write, seek and size.
#pragma once
#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace classlib {

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class SeekOrigin { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes count bytes; returns how many were written.
    virtual size_t Write(const void* buffer, size_t count) = 0;
    // Moves the position; returns the new position. A position before the start throws EStreamError.
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    virtual int64_t Size() const = 0;
    virtual void SetSize(int64_t size) = 0;
    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(int64_t pos) { Seek(pos, SeekOrigin::Beginning); }
    // Reads or writes exactly count bytes, else throws EStreamError.
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);
    // Copies count bytes from source (all of it from its start when count is 0); returns the count.
    int64_t CopyFrom(TStream& source, int64_t count);
};

class TFileStream : public TStream {
public:
    enum class Mode { Create, OpenRead, OpenWrite, OpenReadWrite };
    // Create makes a new file or empties an existing one. Throws EStreamError when the file cannot
    // be opened (the message names the file).
    TFileStream(const std::wstring& fileName, Mode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() const override;
    void SetSize(int64_t size) override;
    HANDLE Handle() const { return handle_; }
    const std::wstring& FileName() const { return fileName_; }
private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::wstring fileName_;
};

class TMemoryStream : public TStream {
public:
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override;
    void Clear() { data_.clear(); pos_ = 0; }
    const char* Memory() const { return data_.data(); }
    const std::vector<char>& Data() const { return data_; }
    bool LoadFromFile(const std::wstring& fileName);   // position 0 afterwards
    bool SaveToFile(const std::wstring& fileName) const;
private:
    std::vector<char> data_;
    size_t pos_ = 0;
};

}  // namespace classlib
