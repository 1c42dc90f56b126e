// Erases a 256 MB file with the secure eraser and prints its throughput beside an in-place overwrite
// of an existing file of the same size (the floor: the erase overwrites the file where it lies and
// does not pay for a new file's allocation) and, for reference, a write of a new file; all in this run
// and in the same folder.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engines/EraseFile.h"

namespace {

constexpr long long kSize = 256LL * 1024 * 1024;

std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, buffer);
    std::wstring folder = std::wstring(buffer) + L"CorvaneBench_erase";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

// Writes kSize bytes sequentially in 1 MB blocks and flushes; answers the seconds it took. A new file
// (created or replaced), or, with inPlace, over the bytes of the existing file from its start.
double PlainWrite(const std::wstring& path, bool inPlace = false) {
    std::vector<char> block(1 << 20, 'x');
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, inPlace ? OPEN_EXISTING : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    for (long long left = kSize; left > 0; left -= static_cast<long long>(block.size())) {
        DWORD written = 0;
        WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
    }
    FlushFileBuffers(h);
    CloseHandle(h);
    QueryPerformanceCounter(&t1);
    return Seconds(t0, t1);
}

}  // namespace

int wmain() {
    const std::wstring folder = TempFolder();
    const std::wstring plain = folder + L"\\plain.bin";
    const std::wstring cut = folder + L"\\cut.bin";
    const std::wstring victim = folder + L"\\victim.bin";

    const double plainSeconds = PlainWrite(plain);
    DeleteFileW(plain.c_str());
    if (plainSeconds <= 0) {
        std::printf("plain write failed\n");
        return 1;
    }
    // The file to erase (written outside the timing), first overwritten in place once, timed: the floor.
    PlainWrite(victim);
    const double inPlaceSeconds = PlainWrite(victim, true);
    if (inPlaceSeconds <= 0) {
        std::printf("in-place overwrite failed\n");
        return 1;
    }

    LARGE_INTEGER t0, t1;
    // What cutting a written file of this size to nothing and removing it costs here, alone.
    PlainWrite(cut);
    QueryPerformanceCounter(&t0);
    {
        HANDLE h = CreateFileW(cut.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        LARGE_INTEGER zero{};
        SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        FlushFileBuffers(h);
        CloseHandle(h);
        DeleteFileW(cut.c_str());
    }
    QueryPerformanceCounter(&t1);
    const double cutSeconds = Seconds(t0, t1);
    EraseFile::TEraseFile eraser;
    // Where the erase's time goes: the eraser's overwrite alone, over the same file.
    QueryPerformanceCounter(&t0);
    const bool overwritten = eraser.OverwriteFile(victim);
    QueryPerformanceCounter(&t1);
    const double overwriteSeconds = overwritten ? Seconds(t0, t1) : -1;
    QueryPerformanceCounter(&t0);
    const bool erased = eraser.EraseOneFile(victim);
    QueryPerformanceCounter(&t1);
    const double eraseSeconds = Seconds(t0, t1);
    RemoveDirectoryW(folder.c_str());

    const double mb = static_cast<double>(kSize) / (1024.0 * 1024.0);
    std::printf("size                 %.0f MB\n", mb);
    std::printf("new-file write       %.3f s  %.1f MB/s\n", plainSeconds, mb / plainSeconds);
    std::printf("in-place overwrite   %.3f s  %.1f MB/s\n", inPlaceSeconds, mb / inPlaceSeconds);
    std::printf("secure erase         %.3f s  %.1f MB/s  (%s)\n", eraseSeconds, mb / eraseSeconds,
                erased ? "erased" : "FAILED");
    std::printf("  of which the overwrite %.3f s; renames, truncation and removal the rest\n", overwriteSeconds);
    std::printf("cutting such a file to nothing and removing it, alone: %.3f s\n", cutSeconds);
    std::printf("erase / new-file write      %.2f\n", plainSeconds / eraseSeconds);
    std::printf("erase / in-place overwrite  %.2f (speed ratio; target: at least 0.9)\n", inPlaceSeconds / eraseSeconds);
    std::printf("erase / (in-place overwrite + cutting and removing)  %.2f (the erase cuts the file to nothing before "
                "it removes it)\n", (inPlaceSeconds + cutSeconds) / eraseSeconds);
    return erased ? 0 : 1;
}
