/*
 * Fetches a small INI-like version text over HTTP, turns it into a TUpdateResult and holds the
 * rules for acting on it. TCheckUpdate runs FetchVersionInfo on a worker thread, which decodes,
 * strips, saves and parses the text in that order, and passes the result to the main thread
 * through Synchronize. IsCheckDue, DecideUpdateAction and FeatureToFetch decide from their
 * arguments, the last one also looking at the disk. TDownloadFeatureThread fetches a skin and its
 * preview, and gives each its final name only once it is complete.
 */
#include "app/online/uCheckUpdate.h"

#include <windows.h>

#include <cmath>
#include <cwctype>
#include <functional>

#include "classlib/PngImage.h"
#include "classlib/SafeFormat.h"
#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/ChangeDoor.h"
#include "public/FileSystemSeam.h"
#include "public/LanguageTexts.h"
#include "public/WorkFolder.h"

namespace uCheckUpdate {

namespace {

std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

std::wstring TrimText(const std::wstring& s) {
    const size_t b = s.find_first_not_of(L" \t\r\n");
    if (b == std::wstring::npos) return {};
    const size_t e = s.find_last_not_of(L" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Writes the text as UTF-16LE with a byte-order mark (the profile readers take that form) to a new
// file of the work folder; its path, or empty when none could be written there.
std::wstring SaveVersionText(const std::wstring& text) {
    WorkFolder::TWorkFolder work;
    std::wstring path;
    HANDLE h = work.NewFile(L"ver-", L".ini", GENERIC_WRITE, 0, path);
    if (h == INVALID_HANDLE_VALUE) return {};
    const wchar_t bom = 0xFEFF;
    DWORD written = 0;
    bool ok = WriteFile(h, &bom, sizeof(bom), &written, nullptr) != 0;
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // A short write counts as a failure too, so the returned path never names a cut-off text.
    ok = ok && WriteFile(h, text.data(), size, &written, nullptr) && written == size;
    if (!ok) FileSystemSeam::DeleteObject(h);
    CloseHandle(h);
    return ok ? path : std::wstring();
}

}  // namespace

HttpClient::THttpOptions UpdateHttpOptions() {
    HttpClient::THttpOptions o;
    o.ConnectTimeoutMs = 10000;
    o.ReadTimeoutMs = 20000;
    // 1 MiB is ample for a version text; the skin download raises the limit for its own requests.
    o.MaxAnswerBytes = 1 << 20;
    o.UserAgent.clear();
    o.ExtraHeaders = L"Accept-Charset: utf-8\r\n";
    return o;
}

std::wstring DecodeVersionBody(const std::string& bytes) {
    if (bytes.empty()) return {};
    std::wstring text;
    // With MB_ERR_INVALID_CHARS one malformed byte makes the call answer 0. The text then stays
    // empty and the ANSI reading below takes over, as for a lone 0xE9 followed by a blank.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n > 0) {
        text.resize(n);
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    }
    if (TrimText(text).empty()) text = classlib::AnsiToWide(bytes);
    return text;
}

std::wstring StripBeforeSection(const std::wstring& text) {
    if (TrimText(text).empty()) return {};
    const size_t p = text.find(L'[');
    // This also drops a byte-order mark, which the UTF-8 decoding leaves as a character before the
    // first section.
    return p == std::wstring::npos ? std::wstring() : text.substr(p);
}

// Goes through the text line by line, remembering the current section. Section names and keys
// match in any case; unknown ones are skipped. Fields of the result that no line sets keep what
// the caller put there.
void ReadVersionText(const std::wstring& text, TUpdateResult& r) {
    std::wstring section;
    size_t pos = 0;
    // The last line may lack its line feed: end is then the text's size, pos becomes one more, and
    // the loop stops.
    while (pos <= text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = TrimText(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == L';') continue;
        if (line[0] == L'[') {
            const size_t close = line.find(L']');
            // For "[VerInfo]" the bracket closes at index 8, so 7 characters are taken from index
            // 1. Without a closing bracket the rest of the line is the name.
            section = Lower(TrimText(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1)));
            continue;
        }
        const size_t eq = line.find(L'=');
        // Without "=" the whole line is the key, which is how a plain sentence in the newinfo
        // section is kept entire. With one, only the part before it is kept there.
        const std::wstring key = TrimText(line.substr(0, eq));
        const std::wstring value = eq == std::wstring::npos ? std::wstring() : TrimText(line.substr(eq + 1));
        const std::wstring k = Lower(key);
        if (section == L"verinfo") {
            if (k == L"build") {
                wchar_t* stop = nullptr;
                const long b = wcstol(value.c_str(), &stop, 10);
                // Only a value that is a number to its end counts: "433" is taken, while "433b" or
                // an empty value leaves the default build.
                if (!value.empty() && stop && *stop == L'\0') r.Build = static_cast<int>(b);
            } else if (k == L"newgeturl" && !value.empty()) {
                r.NewGetUrl = value;
            }
        } else if (section == L"newinfo") {
            if (!key.empty()) r.NewInfo.push_back(key);
        } else if (section == L"feature") {
            if (k == L"id") r.Feature.ID = value;
            else if (k == L"skinurl") r.Feature.SkinURL = value;
            else if (k == L"prview") r.Feature.Prview = value;
        }
    }
}

TUpdateResult FetchVersionInfo(const std::wstring& url, int runningBuild, const std::wstring& defaultPage) {
    TUpdateResult r;
    // The defaults go in before the request so that every early return carries them. A build equal
    // to the running one reads as nothing newer in DecideUpdateAction.
    r.Build = runningBuild;
    r.NewGetUrl = defaultPage;
    const HttpClient::THttpResponse answer = HttpClient::Get(url, UpdateHttpOptions());
    r.Error = answer.Error;
    r.Status = answer.StatusCode;
    if (!answer.Ok) return r;
    const std::wstring text = StripBeforeSection(DecodeVersionBody(answer.Body));
    // Here the request succeeded but held no section; Read stays false, which tells this case from
    // a version file without news.
    if (text.empty()) return r;
    r.Read = true;
    // The copy the updater reads lies in the work folder (only administrators write there); without
    // one the check still tells what it found, and an update opens the download page instead.
    r.VersionFile = SaveVersionText(text);
    ReadVersionText(text, r);
    return r;
}

bool IsCheckDue(int updateMode, double lastCheck, double now) {
    switch (updateMode) {
    case 0: return true;
    // The comparison is strict: after a check at day 100.0, day 106.0 is not yet due and 106.5 is.
    case 1: return now - lastCheck > 6.0;
    case 2: return now - lastCheck > 29.0;
    default: return false;
    }
}

TUpdateAction DecideUpdateAction(int foundBuild, int runningBuild, int ignoreVer, bool manual) {
    if (foundBuild <= runningBuild) return manual ? TUpdateAction::ReportNoUpdate : TUpdateAction::OfferFeature;
    // Only the very build that was ignored is held back. With 440 ignored and 433 running, 441 is
    // shown again, and a manual check shows 440 as well.
    if (foundBuild == ignoreVer && !manual) return TUpdateAction::Nothing;
    return TUpdateAction::ShowNewVersion;
}

std::wstring UpdaterParameters(const std::wstring& versionFile, const std::wstring& programFolder,
                               const std::wstring& languageFile) {
    std::wstring out;
    for (const std::wstring* f : {&versionFile, &programFolder, &languageFile}) {
        if (f->find_first_of(L"\"\r\n") != std::wstring::npos) return {};
        // A trailing backslash would escape the closing quote for the program's argument parser.
        std::wstring v = *f;
        if (!v.empty() && v.back() == L'\\') v += L'\\';
        if (!out.empty()) out += L' ';
        // An empty field still yields a pair of quotes, so the fields after it keep their
        // positions.
        out += L"\"" + v + L"\"";
    }
    return out;
}

std::wstring CheckFailedText(const TUpdateResult& r) {
    auto tr = [](const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Message", key, def); };
    std::wstring why;
    switch (r.Error) {
    case HttpClient::THttpError::BadAddress:
    case HttpClient::THttpError::Connect: why = tr(L"UpdateNoConnection", L"the update server could not be reached"); break;
    case HttpClient::THttpError::Timeout: why = tr(L"UpdateTimeout", L"the update server did not answer in time"); break;
    case HttpClient::THttpError::Status:
        why = classlib::SafeFormat(tr(L"UpdateStatus", L"the update server answered with error %d"),
                                   L"the update server answered with error %d", {static_cast<int>(r.Status)});
        break;
    // This also covers a complete answer without version text, where no request error is set.
    default: why = tr(L"UpdateUnreadable", L"the update server's answer could not be read"); break;
    }
    std::wstring text = classlib::SafeFormat(tr(L"UpdateCheckFailed", L"The check for a new version failed: %s."),
                                             L"The check for a new version failed: %s.", {why});
    text += L"\r\n" + tr(L"UpdateCheckAdvice", L"Check the connection to the internet and try again later.");
    if (HttpClient::IsWebAddress(r.NewGetUrl))
        text += L"\r\n" + classlib::SafeFormat(tr(L"UpdateCheckPage", L"The newest version is also on %s"),
                                                L"The newest version is also on %s", {r.NewGetUrl});
    return text;
}

bool IsDeviceName(const std::wstring& name) {
    // The part before the first point, without trailing blanks, in any case.
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    for (auto& c : stem) c = static_cast<wchar_t>(towupper(c));
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (stem == device) return true;
    // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits the system takes for them.
    if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0)) {
        const wchar_t d = stem[3];
        return (d >= L'1' && d <= L'9') || d == 0x00B9 || d == 0x00B2 || d == 0x00B3;
    }
    return false;
}

// For "skins/Blue.vskn?v=2" the query goes first and then everything up to the last slash, leaving
// "Blue.vskn". The query has to go first because it may hold slashes of its own.
std::wstring UrlFileName(const std::wstring& url) {
    std::wstring u = url;
    const size_t q = u.find_first_of(L"?#");
    if (q != std::wstring::npos) u.resize(q);
    const size_t slash = u.rfind(L'/');
    std::wstring name = slash == std::wstring::npos ? u : u.substr(slash + 1);
    if (name.empty() || name == L"." || name == L".." || name.size() > 200) return {};
    for (wchar_t c : name)
        if (c < 32 || wcschr(L"\\/:*?\"<>|%", c)) return {};
    // Windows drops points and blanks at the end of a name, so the file made would have another
    // name than the one checked.
    if (name.back() == L'.' || name.back() == L' ') return {};
    if (IsDeviceName(name)) return {};
    return name;
}

std::wstring FeatureToFetch(const TFeatureInfo& f, const std::wstring& newFeature, const std::wstring& themeFile,
                            const std::wstring& programFolder) {
    // An empty ID equals an empty newFeature, so a version text without a featured skin offers
    // nothing until some ID has been stored.
    if (f.ID == newFeature) return {};
    const std::wstring name = UrlFileName(f.SkinURL);
    if (name.empty() || !HttpClient::IsWebAddress(f.SkinURL)) return {};
    // Only a skin package, and never over a file of that name already in the themes folder.
    if (Lower(classlib::ExtractFileExt(name)) != L".vskn") return {};
    // The folder is joined without a separator, so programFolder must end with a backslash. Both
    // sides are lowered because Windows file names ignore case.
    if (Lower(themeFile) == Lower(programFolder + L"themes\\" + name)) return {};
    if (GetFileAttributesW((programFolder + L"themes\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES) return {};
    return name;
}

TCheckUpdate::TCheckUpdate(int runningBuild, const std::wstring& url, const std::wstring& defaultPage)
    : build_(runningBuild), url_(url), page_(defaultPage) {
    FreeOnTerminate = true;
}

// Stopping belongs in this destructor: Execute uses url_, page_ and OnResult, which are already
// destroyed when the base destructor runs.
TCheckUpdate::~TCheckUpdate() { Stop(); }

void TCheckUpdate::Execute() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    const TUpdateResult r = FetchVersionInfo(url_, build_, page_);
    // The result is captured by reference, which relies on Synchronize returning only after the
    // main thread has run the call. A thread told to stop reports nothing.
    if (OnResult && !Terminated()) Synchronize([this, &r] { OnResult(r); });
}

TDownloadFeatureThread::TDownloadFeatureThread(const TFeatureInfo& feature, const std::wstring& folder)
    : feature_(feature), folder_(classlib::IncludeTrailingBackslash(folder)) {
    FreeOnTerminate = true;
}

TDownloadFeatureThread::~TDownloadFeatureThread() { Stop(); }

namespace {
// Saves what produce writes (to the fresh file it is given) as target, only when no file of that
// name exists: written to a new file of a unique name in the same folder first, then given the
// name without replacing anything.
bool SaveAsNewFile(const std::wstring& folder, const std::wstring& target,
                   const std::function<bool(const std::wstring&)>& produce) {
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    wchar_t tmp[MAX_PATH + 1] = {};
    // With 0 as the number, GetTempFileNameW creates the empty file itself to reserve the name.
    // That is why each failure from here on has to delete it.
    if (!GetTempFileNameW(folder.c_str(), L"fsk", 0, tmp)) return false;
    // The move is tried only after produce succeeded, so a broken download never gets the target
    // name. Its false argument also covers a file of that name that appeared since the test above.
    const bool ok = produce(tmp) && ChangeDoor::MoveAsWritten(tmp, target, false);
    if (!ok) ChangeDoor::DeleteAsWritten(tmp);
    return ok;
}
}  // namespace

void TDownloadFeatureThread::Execute() {
    std::wstring preview, skin;
    const std::wstring name = UrlFileName(feature_.SkinURL);
    // The name is checked again here, since the thread takes its feature data as given and builds
    // both targets from this name.
    if (!name.empty() && Lower(classlib::ExtractFileExt(name)) == L".vskn") {
        HttpClient::THttpOptions o = UpdateHttpOptions();
        o.ExtraHeaders.clear();
        if (!feature_.Prview.empty()) {
            o.MaxAnswerBytes = 8 << 20;
            const HttpClient::THttpResponse p = HttpClient::Get(feature_.Prview, o);
            classlib::TPngImage png;
            // The 5 is the length of ".vskn", checked just above: "Blue.vskn" has 9 characters, so
            // 4 remain and the preview becomes "Blue.png".
            const std::wstring target = folder_ + name.substr(0, name.size() - 5) + L".png";
            // The preview is written anew from the decoded picture, not from the received bytes.
            // If any step fails, preview stays empty and the skin is still fetched.
            if (p.Ok && png.LoadFromBytes(p.Body) &&
                SaveAsNewFile(folder_, target, [&](const std::wstring& f) { return png.SaveToFile(f); }))
                preview = target;
        }
        // The limit rises from 8 MiB for the preview to 64 MiB for the package, which goes
        // straight to a file instead of through memory.
        o.MaxAnswerBytes = 64ull << 20;
        const std::wstring target = folder_ + name;
        if (SaveAsNewFile(folder_, target, [&](const std::wstring& f) {
                const HttpClient::THttpResponse s = HttpClient::GetToFile(feature_.SkinURL, f, o);
                // A successful but empty answer counts as a failure, so no package of zero bytes
                // is left under the skin's name.
                return s.Ok && s.BytesReceived > 0;
            }))
            skin = target;
    }
    // The call comes even when nothing was fetched, so the receiver has to test both paths for
    // being empty.
    if (OnDone && !Terminated()) Synchronize([&] { OnDone(preview, skin); });
}

}  // namespace uCheckUpdate
