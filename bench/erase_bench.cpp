// Erases a 256 MB file with the secure eraser and prints its speed beside an in-place overwrite of an
// existing file of the same size plus the removal of such a file (the floor: the erase overwrites the
// file where it lies and does not pay for a new file's allocation, but it has to remove the file). Five
// rounds, each on a freshly written file with the floor and the erase right after one another, each
// after an overwrite of that file, all in the same folder; the medians of the rounds are printed, and
// the median of the rounds' speed ratios is the figure (goal: held at 0.9 or more).
//
// For reference it also prints a write of a new file, the eraser's overwrite alone, and what removing
// such a file costs here: the erase has to remove the file, the floor does not. Where the file system
// hands a file's space back with a discard that the caller waits for (ext4 without a journal, mounted
// with "discard", as on the development machine), removing a 256 MB file costs about as much as writing it,
// whether it is cut to nothing first or not; that bounds the ratio, and the bench prints the bound.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engines/EraseFile.h"

#include "BenchRounds.h"

namespace {

constexpr long long kSize = 256LL * 1024 * 1024;
constexpr int kRounds = bench::kRounds;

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

// Seconds a call takes.
template <typename Fn>
double Timed(Fn&& fn) {
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    fn();
    QueryPerformanceCounter(&t1);
    return Seconds(t0, t1);
}

// Writes kSize bytes sequentially in 1 MB blocks and flushes; answers the seconds it took, or -1 when
// the file could not be opened or written. A new file (created or replaced), or, with inPlace, over
// the bytes of the existing file from its start.
double PlainWrite(const std::wstring& path, bool inPlace = false) {
    std::vector<char> block(1 << 20, 'x');
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, inPlace ? OPEN_EXISTING : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    bool ok = true;
    for (long long left = kSize; ok && left > 0; left -= static_cast<long long>(block.size())) {
        DWORD written = 0;
        ok = WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) && written == block.size();
    }
    ok = FlushFileBuffers(h) && ok;
    CloseHandle(h);
    QueryPerformanceCounter(&t1);
    return ok ? Seconds(t0, t1) : -1;
}

// Cuts the file to nothing, flushes and removes it, as the erase does after its overwrite.
bool CutAndRemove(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER zero{};
    const bool cut = SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    FlushFileBuffers(h);
    CloseHandle(h);
    return DeleteFileW(path.c_str()) && cut;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int wmain() {
    const std::wstring folder = TempFolder();
    const std::wstring victim = folder + L"\\victim.bin";
    const std::wstring plain = folder + L"\\plain.bin";
    const std::wstring cut = folder + L"\\cut.bin";

    EraseFile::TEraseFile eraser;
    std::vector<double> newWrite, inPlace, overwrite, erase, removal, cutting;
    bool erased = true;
    for (int round = 0; round < kRounds; ++round) {
        // The file to erase, written outside the timing; then the eraser's overwrite alone over it, an
        // in-place overwrite of it (the floor) and its erase, so that the floor and the erase each come
        // right after an overwrite of the same file.
        if (PlainWrite(victim) < 0) {
            std::printf("the file to erase could not be written\n");
            return 1;
        }
        bool overwritten = false;
        overwrite.push_back(Timed([&] { overwritten = eraser.OverwriteFile(victim); }));
        inPlace.push_back(PlainWrite(victim, true));
        bool gone = false;
        erase.push_back(Timed([&] { gone = eraser.EraseOneFile(victim); }));
        erased = erased && overwritten && gone && GetFileAttributesW(victim.c_str()) == INVALID_FILE_ATTRIBUTES;
        // A new file of that size written, then removed by name without being cut first.
        newWrite.push_back(PlainWrite(plain));
        bool removed = false;
        removal.push_back(Timed([&] { removed = DeleteFileW(plain.c_str()) != FALSE; }));
        // And one cut to nothing before it is removed.
        const bool written = PlainWrite(cut) >= 0;
        bool cutOk = false;
        cutting.push_back(Timed([&] { cutOk = written && CutAndRemove(cut); }));
        std::printf("round %d: in-place overwrite %.3f s, erase %.3f s (its overwrite alone %.3f s), new-file write %.3f s, "
                    "removing %.3f s, cutting and removing %.3f s\n",
                    round + 1, inPlace.back(), erase.back(), overwrite.back(), newWrite.back(), removal.back(), cutting.back());
        if (inPlace.back() <= 0 || newWrite.back() <= 0 || !removed || !cutOk) {
            std::printf("a reference step failed\n");
            return 1;
        }
    }
    RemoveDirectoryW(folder.c_str());

    const double mb = static_cast<double>(kSize) / (1024.0 * 1024.0);
    const double plainSeconds = Median(newWrite), inPlaceSeconds = Median(inPlace), eraseSeconds = Median(erase);
    const double removalSeconds = Median(removal);
    std::printf("size                 %.0f MB, medians of %d rounds\n", mb, kRounds);
    std::printf("new-file write       %.3f s  %.1f MB/s\n", plainSeconds, mb / plainSeconds);
    std::printf("in-place overwrite   %.3f s  %.1f MB/s\n", inPlaceSeconds, mb / inPlaceSeconds);
    std::printf("secure erase         %.3f s  %.1f MB/s  (%s)\n", eraseSeconds, mb / eraseSeconds,
                erased ? "erased" : "FAILED");
    std::printf("  of which the overwrite %.3f s; renames, truncation and removal the rest\n", Median(overwrite));
    std::printf("removing such a file without cutting it first, alone: %.3f s\n", removalSeconds);
    std::printf("cutting such a file to nothing and removing it, alone: %.3f s\n", Median(cutting));
    std::printf("erase / new-file write      %.2f\n", plainSeconds / eraseSeconds);
    std::printf("erase / in-place overwrite  %.2f (speed ratio)\n", inPlaceSeconds / eraseSeconds);
    std::printf("erase / (in-place overwrite + removing the file)  %.2f (what any erase pays that removes the file)\n",
                (inPlaceSeconds + removalSeconds) / eraseSeconds);
    std::printf("the most an erase that removes the file can reach here: %.2f (in-place overwrite / (in-place "
                "overwrite + removing the file))\n", inPlaceSeconds / (inPlaceSeconds + removalSeconds));
    std::vector<double> speed;
    for (size_t i = 0; i < erase.size(); ++i) speed.push_back(erase[i] > 0 ? (inPlace[i] + removal[i]) / erase[i] : 0.0);
    bench::PrintGoal("secure erase of 256 MB (speed ratio)", "the in-place overwrite plus removal", Median(speed),
                     speed.size(), 0.9, true);
    return erased ? 0 : 1;
}
