#include "classlib/Streams.h"

#include <algorithm>

#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"

namespace classlib {

void TStream::ReadBuffer(void* buffer, size_t count) {
    if (Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
    if (Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count < 0) throw EStreamError("Negative copy count");
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    std::vector<char> buf(64 * 1024);
    int64_t left = count;
    while (left > 0) {
        size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        left -= static_cast<int64_t>(n);
    }
    return count;
}

TFileStream::TFileStream(const std::wstring& fileName, Mode mode) : fileName_(fileName) {
    DWORD access = 0, disposition = OPEN_EXISTING, share = FILE_SHARE_READ;
    switch (mode) {
        case Mode::Create: access = GENERIC_READ | GENERIC_WRITE; disposition = CREATE_ALWAYS; share = 0; break;
        case Mode::OpenRead: access = GENERIC_READ; share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
        case Mode::OpenWrite: access = GENERIC_WRITE; share = 0; break;
        case Mode::OpenReadWrite: access = GENERIC_READ | GENERIC_WRITE; share = 0; break;
    }
    // A file opened for writing is opened on itself: a link at its name is refused, never written through.
    handle_ = mode == Mode::OpenRead
                  ? CreateFileW(fileName.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr)
                  : CreateFileForWriting(fileName, access, share, disposition);
    if (handle_ == INVALID_HANDLE_VALUE)
        throw EStreamError("Cannot open file \"" + WideToUtf8(fileName) + "\" (error " + std::to_string(GetLastError()) + ")");
}

TFileStream::~TFileStream() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

size_t TFileStream::Read(void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30)), got = 0;
        if (!ReadFile(handle_, static_cast<char*>(buffer) + done, chunk, &got, nullptr) || got == 0) break;
        done += got;
    }
    return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30)), put = 0;
        if (!WriteFile(handle_, static_cast<const char*>(buffer) + done, chunk, &put, nullptr) || put == 0) break;
        done += put;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    static const DWORD kMethod[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    LARGE_INTEGER dist, result;
    dist.QuadPart = offset;
    if (!SetFilePointerEx(handle_, dist, &result, kMethod[static_cast<int>(origin)]))
        throw EStreamError("Stream seek error");
    return result.QuadPart;
}

int64_t TFileStream::Size() const {
    LARGE_INTEGER size;
    return GetFileSizeEx(handle_, &size) ? size.QuadPart : -1;
}

void TFileStream::SetSize(int64_t size) {
    int64_t pos = Position();
    Seek(size, SeekOrigin::Beginning);
    if (!SetEndOfFile(handle_)) throw EStreamError("Cannot change the file size");
    Seek(std::min(pos, size), SeekOrigin::Beginning);
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
    if (pos_ >= data_.size()) return 0;
    size_t n = std::min(count, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, n, static_cast<char*>(buffer));
    pos_ += n;
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    if (pos_ + count > data_.size()) data_.resize(pos_ + count);
    std::copy_n(static_cast<const char*>(buffer), count, data_.data() + pos_);
    pos_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    int64_t base = origin == SeekOrigin::Beginning ? 0
                 : origin == SeekOrigin::Current ? static_cast<int64_t>(pos_)
                                                 : static_cast<int64_t>(data_.size());
    int64_t p = base + offset;
    if (p < 0) throw EStreamError("Stream seek before the start");
    pos_ = static_cast<size_t>(p);  // beyond the end is allowed; a write there fills with zeros
    return p;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Negative stream size");
    data_.resize(static_cast<size_t>(size));
    pos_ = std::min(pos_, data_.size());
}

bool TMemoryStream::LoadFromFile(const std::wstring& fileName) {
    std::string bytes;
    if (!ReadFileBytes(fileName, bytes)) return false;
    data_.assign(bytes.begin(), bytes.end());
    pos_ = 0;
    return true;
}

bool TMemoryStream::SaveToFile(const std::wstring& fileName) const {
    return WriteFileBytes(fileName, std::string(data_.begin(), data_.end()));
}

}  // namespace classlib
