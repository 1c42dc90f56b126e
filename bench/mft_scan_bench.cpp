// Lists the files of an NTFS image of 200,000 files (bench/make-mft-bench-image.sh) with the master
// file table scanner, and prints its time beside a plain sequential read of the same table's bytes
// and beside a FindFirstFileExW walk of the same tree as plain folders, all in this run. After one
// untimed scan that brings the image into the cache for both readers, the plain read and the scan
// take turns (each scan by a fresh scanner); the median of the rounds' ratios is the figure.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "system/DiskScaner.h"
#include "system/NTFSScanFilesEx.h"

#include "BenchRounds.h"

namespace {

const std::wstring kImage = L"C:\\mftbench\\mft200k.img";
const std::wstring kTree = L"C:\\mftbench\\mft200k.tree";

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// Reads the bytes of the table's runs in 256 KiB pieces; answers the bytes read.
int64_t ReadTable(DiskScaner::IVolumeReader& volume, const NTFSScanFilesEx::TRunList& runs, int64_t dataSize,
                  DWORD cluster)
{
    std::vector<uint8_t> buffer(0x40000);
    int64_t vcn = 0, total = 0;
    for (const auto& run : runs) {
        int64_t bytes = std::min<int64_t>((run.EndVcn - vcn) * cluster, dataSize - total);
        if (run.Lcn != NTFSScanFilesEx::kSparseLcn) {
            for (int64_t done = 0; done < bytes;) {
                DWORD want = static_cast<DWORD>(std::min<int64_t>(bytes - done, static_cast<int64_t>(buffer.size())));
                DWORD got = volume.Read(buffer.data(), want, run.Lcn * cluster + done);
                if (got != want) return total + done + got;
                done += got;
            }
        }
        total += bytes;
        vcn = run.EndVcn;
    }
    return total;
}

int64_t Walk(const std::wstring& folder)
{
    int64_t files = 0;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) files += Walk(folder + L"\\" + name);
        else ++files;
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return files;
}

// The table read cold: bench.sh empties the system's cache of the image before each of these runs.
// "cold-scan" times the scanner's first pass; "cold-read" times the plain read of the table, whose
// runs it learns from the table's first record (the scan stopped at its first record).
int ColdRun(const std::wstring& mode)
{
    DiskScaner::TDiskObject disk(L'Q');
    auto scanner = DiskScaner::TDiskScaner::Create<NTFSScanFilesEx::TNTFSScanFile>(&disk, DiskScaner::OpenVolumeReader(kImage));
    if (mode == L"cold-scan") {
        double t0 = Now();
        scanner->Scan();
        std::printf("cold scan: %.3f s (%d entries)\n", Now() - t0, scanner->GetItemCount());
        return 0;
    }
    scanner->OnRecord = [&](int64_t, const uint8_t*, size_t, const NTFSScanFilesEx::TParsedRecord&) { scanner->Stop(); };
    scanner->Scan();
    auto reader = DiskScaner::OpenVolumeReader(kImage);
    double t0 = Now();
    int64_t bytes = ReadTable(*reader, scanner->MftSummary.DataRuns, scanner->MftSummary.DataSize, scanner->ClusterSize);
    std::printf("cold plain read: %.3f s (%lld bytes)\n", Now() - t0, static_cast<long long>(bytes));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (GetFileAttributesW(kImage.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::printf("no benchmark image (bench/make-mft-bench-image.sh needs ntfs-3g and FUSE)\n");
        return 0;
    }
    if (argc > 1 && (std::wstring(argv[1]) == L"cold-scan" || std::wstring(argv[1]) == L"cold-read"))
        return ColdRun(argv[1]);
    DiskScaner::TDiskObject disk(L'Q');

    // The scan, once untimed (it also gives the table's runs), then timed.
    auto warm = DiskScaner::TDiskScaner::Create<NTFSScanFilesEx::TNTFSScanFile>(&disk, DiskScaner::OpenVolumeReader(kImage));
    warm->Scan();
    const auto runs = warm->MftSummary.DataRuns;
    const int64_t dataSize = warm->MftSummary.DataSize;
    const DWORD cluster = warm->ClusterSize;
    warm.reset();

    int64_t tableBytes = 0, listed = 0, records = 0;
    std::string error;
    const bench::TRounds r = bench::Alternate(
        bench::kRounds,
        [&] {
            auto reader = DiskScaner::OpenVolumeReader(kImage);
            const double t0 = Now();
            tableBytes = ReadTable(*reader, runs, dataSize, cluster);
            return Now() - t0;
        },
        [&] {
            auto scanner =
                DiskScaner::TDiskScaner::Create<NTFSScanFilesEx::TNTFSScanFile>(&disk, DiskScaner::OpenVolumeReader(kImage));
            const double t0 = Now();
            scanner->Scan();
            const double t = Now() - t0;
            listed = 0;
            for (const auto* e : scanner->Items)
                if (e->InUse && !e->IsDirectory && !e->IsSystem) ++listed;
            records = scanner->RecordCount;
            if (!scanner->Error.empty()) error = "   [scan error]";
            return t;
        },
        "table scan, warm");
    const double raw = r.MedianFloor(), scan = r.MedianPath();

    double t0 = Now();
    int64_t walked = Walk(kTree);
    double walk = Now() - t0;

    std::printf("master file table: %lld bytes, %lld records\n", static_cast<long long>(tableBytes),
                static_cast<long long>(records));
    std::printf("plain read of the table:  %8.3f s (median)\n", raw);
    std::printf("scanner (%lld files):    %8.3f s (median)%s\n", static_cast<long long>(listed), scan, error.c_str());
    std::printf("folder walk (%lld files): %8.3f s   %.2f x the scanner (target: at least 5)\n",
                static_cast<long long>(walked), walk, scan > 0 ? walk / scan : 0.0);
    bench::PrintGoal("NTFS table scan of 200,000 files, table warm", "the plain read of the table", r.MedianRatio(),
                     r.Ratio.size(), 2.0);
    return 0;
}
