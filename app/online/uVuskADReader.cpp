/*
 * Asks a service for promotion items and turns its JSON answer into groups of items with their
 * pictures. Start reads the cache and sends the request on a worker, whose end handler passes a
 * 200 answer to ParseAnswer; that fills Groups, stores the answer and calls PrepareImage for the
 * items, and an item that is ready ends in Announce. Workers touch only copied strings and shared
 * buffers, while Groups, pending_ and the other fields stay with the main thread, so there is no
 * lock. The request fields and CacheFolder have to be set before Start.
 */
#include "app/online/uVuskADReader.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include "app/online/uCheckUpdate.h"
#include "classlib/FileForWriting.h"
#include "classlib/SysUtils.h"
#include "public/HttpClient.h"
#include "public/ChangeDoor.h"

using nlohmann::json;

namespace {

// 524288 bytes, the limit for the service's answer and also for reading the cached copy back.
constexpr uint64_t kAnswerCap = 512 * 1024;
constexpr uint64_t kPictureCap = 4ull << 20;

void Debug(const std::wstring& line) { OutputDebugStringW(line.c_str()); }

// The bytes go to path + ".new" first and are moved to path only when all of them were written, so
// a short write leaves the previous file as it was.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    const std::wstring temp = path + L".new";
    HANDLE h = classlib::CreateFileForWriting(temp, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    // The handle was requested without sharing, so it has to be closed before the file can be
    // moved or deleted.
    CloseHandle(h);
    if (!ok || !ChangeDoor::MoveAsWritten(temp, path, true)) {
        ChangeDoor::DeleteAsWritten(temp);
        return false;
    }
    return true;
}

std::wstring W(const json& j) { return j.is_string() ? classlib::Utf8ToWide(j.get<std::string>()) : std::wstring(); }
// Accepts numbers and numeric strings alike: 7, 7.9 and "7" all give 7; null, true, objects and
// arrays give 0.
int I(const json& j) {
    if (j.is_number_integer()) return j.get<int>();
    if (j.is_number()) return static_cast<int>(j.get<double>());
    if (j.is_string()) return _wtoi(W(j).c_str());
    return 0;
}

}  // namespace

// One request on a worker thread; Done runs on the main thread when it ended.
class TVuskADReader::TRequestThread : public classlib::TThread {
public:
    std::function<void()> Work;
    // Stops the thread here and not in the base destructor, because Work is a member of this class
    // and would be gone by then while Execute might still run it.
    ~TRequestThread() override { Stop(); }

protected:
    void Execute() override {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
        if (Work) Work();
    }
};

TVuskADReader::TVuskADReader() = default;

TVuskADReader::~TVuskADReader() {
    // The order matters: callback and end handlers are cut off before the threads are stopped, so
    // no handler can reach a reader that is being destroyed. The groups go last.
    Callback = nullptr;
    Stopped = true;
    for (auto& t : threads_) {
        t->OnTerminate = nullptr;
        t->Stop();
    }
    threads_.clear();
    Clear();
}

void TVuskADReader::Clear() { Groups.clear(); }

// Does not interrupt running workers; their end handlers see Stopped, drop the result and only
// lower pending_. Start does not reset the flag.
void TVuskADReader::Stop() {
    Stopped = true;
    Clear();
}

bool TVuskADReader::Busy() const { return pending_ > 0; }

// Reads two hex digits each at 1, 3 and 5, which the length test keeps in range; "#FF8000" gives
// RGB(255, 128, 0). Characters after the seventh are ignored, and one bad digit makes the whole
// colour 0, the same value as black.
COLORREF TVuskADReader::ParseColor(const std::wstring& t) {
    if (t.size() < 7 || t[0] != L'#') return 0;
    auto hex = [&](size_t at) -> int {
        int v = 0;
        for (size_t i = at; i < at + 2; ++i) {
            const wchar_t c = t[i];
            int d = -1;
            if (c >= L'0' && c <= L'9') d = c - L'0';
            else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
            else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    };
    const int r = hex(1), g = hex(3), b = hex(5);
    if (r < 0 || g < 0 || b < 0) return 0;
    return RGB(r, g, b);
}

int TVuskADReader::FetchText(const std::wstring& url, std::string& text, uint64_t cap, bool isText) {
    text.clear();
    HttpClient::THttpOptions o;
    o.MaxAnswerBytes = cap;
    if (url.find(L"https://") != std::wstring::npos) {
        o.ConnectTimeoutMs = 20000;
        o.ReadTimeoutMs = 20000;
        const HttpClient::THttpResponse r = HttpClient::Get(url, o);
        // Status 0 means that no HTTP answer came. Both callers in this class test for 200, so
        // 10060 here and 0 on the plain path count equally as failure.
        if (r.StatusCode == 0) {
            Debug(L"GetHttpS error " + url);
            return 10060;
        }
        if (r.Ok) text = r.Body;
        return static_cast<int>(r.StatusCode);
    }
    o.ConnectTimeoutMs = 15000;
    o.ReadTimeoutMs = 20000;
    o.UserAgent = L"Mozilla/5.0 (Windows; U; Windows NT 5.2)";
    const HttpClient::THttpResponse r = HttpClient::Get(url, o);
    if (r.StatusCode == 0) {
        Debug(L"DownloadHtml error " + url);
        return 0;
    }
    if (r.StatusCode == 200 && r.Ok) {
        text = r.Body;
        // Pictures are fetched with isText false, since PNG data contains zero bytes and would be
        // cut short here.
        const size_t zero = text.find('\0');
        if (isText && zero != std::string::npos) text.resize(zero);
    }
    return static_cast<int>(r.StatusCode);
}

void TVuskADReader::ReadCache() {
    // The default is set first because RequestUrl gives nothing for an empty Adver; each early
    // return below thus still leaves a usable value.
    Adver = L"0";
    std::string bytes;
    if (!classlib::FileExists(CacheFile()) || !classlib::ReadFileBytes(CacheFile(), bytes, kAnswerCap)) return;
    const json j = json::parse(bytes, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return;
    // An Endpoint set by the owner wins over the cached one.
    if (Endpoint.empty() && j.contains("adcheckurl")) Endpoint = W(j["adcheckurl"]);
    if (j.contains("adver")) {
        const json& v = j["adver"];
        const std::wstring a = v.is_string() ? W(v) : (v.is_number() ? std::to_wstring(I(v)) : std::wstring());
        if (!a.empty()) Adver = a;
    }
}

std::wstring TVuskADReader::RequestUrl() const {
    if (Version.empty() || Language.empty() || Adver.empty() || Endpoint.empty()) return {};
    auto enc = [](const std::wstring& v) { return classlib::Utf8ToWide(HttpClient::UrlEncode(v)); };
    return Endpoint + L"?name=vuskorbix_v4&ver=" + enc(Version) + L"&lang=" + enc(Language) + L"&adver=" + enc(Adver);
}

void TVuskADReader::Start() {
    ReadCache();
    const std::wstring url = RequestUrl();
    if (url.empty()) return;
    auto t = std::make_unique<TRequestThread>();
    auto text = std::make_shared<std::string>();
    auto status = std::make_shared<int>(0);
    // FetchText is static and the captures are copies or shared pointers, so the worker never
    // touches the reader. The end handler reads status and text once the work is over.
    t->Work = [url, text, status] { *status = FetchText(url, *text, kAnswerCap); };
    t->OnTerminate = [this, text, status](classlib::TThread&) {
        if (*status == 200 && !Stopped) ParseAnswer(*text);
        --pending_;
    };
    // Counted before the thread starts and lowered in its end handler, so Busy stays true until
    // the answer has been handled.
    ++pending_;
    t->Start();
    threads_.push_back(std::move(t));
}

void TVuskADReader::ParseAnswer(const std::string& utf8Text) {
    if (utf8Text.empty()) return;
    json j = json::parse(utf8Text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("msg")) return;
    Msg = I(j["msg"]);
    if (Msg == 2) {
        Stop();
        return;
    }
    // With 0 the cached answer takes the place of the received one and is read by the same code
    // below. Msg itself stays 0, which keeps the cache from being rewritten at the end.
    if (Msg == 0) {
        std::string cached;
        if (!classlib::FileExists(CacheFile()) || !classlib::ReadFileBytes(CacheFile(), cached, kAnswerCap)) return;
        j = json::parse(cached, nullptr, false);
        if (j.is_discarded() || !j.is_object()) return;
    }
    Clear();
    // The keys in order; a missing one ends the reading with what was read before it.
    if (!j.contains("adcheckurl")) return;
    Endpoint = W(j["adcheckurl"]);
    if (!j.contains("adid")) return;
    AdId = W(j["adid"]);
    if (!j.contains("adlang")) return;
    AdLang = W(j["adlang"]);
    if (!j.contains("adver")) return;
    Adver = j["adver"].is_number() ? std::to_wstring(I(j["adver"])) : W(j["adver"]);
    if (!j.contains("adrefresh") || !(j["adrefresh"].is_number() || j["adrefresh"].is_string())) return;
    Refresh = I(j["adrefresh"]);
    if (!j.contains("adgroup") || !j["adgroup"].is_array()) return;
    const json& groups = j["adgroup"];
    // Plain pointers to the items; they stay valid when a group is moved into Groups, because each
    // item has its own heap object. A group or item that is not an object ends the reading before
    // anything is stored or announced.
    std::vector<TagVuskAdInfo*> made;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const json& g = groups[gi];
        if (!g.is_object()) return;
        auto group = std::make_unique<TagVuskAd>();
        group->index = static_cast<int>(gi);
        group->kind = g.contains("kind") ? I(g["kind"]) : 0;
        group->page = g.contains("page") ? I(g["page"]) : 0;
        // The number of groups in the answer, the same in every group, not the number of items in
        // this one.
        group->count = static_cast<int>(groups.size());
        if (g.contains("adinfo") && g["adinfo"].is_array()) {
            const json& infos = g["adinfo"];
            for (size_t ii = 0; ii < infos.size(); ++ii) {
                const json& a = infos[ii];
                if (!a.is_object()) return;
                auto item = std::make_unique<TagVuskAdInfo>();
                item->index = static_cast<int>(ii);
                auto get = [&](const char* k) -> const json& {
                    static const json none;
                    return a.contains(k) ? a[k] : none;
                };
                item->align = I(get("align"));
                item->frame = I(get("frame"));
                item->title = W(get("title"));
                item->tips = W(get("tips"));
                item->link = W(get("link"));
                // Without an imgsrc, PrepareImage announces the item at once and fetches nothing.
                if (item->align != 5) item->imgsrc = W(get("imgsrc"));
                item->fontcolor = ParseColor(W(get("fontcolor")));
                item->fontcolorover = ParseColor(W(get("fontcolorover")));
                item->fontname = W(get("fontname"));
                item->fontsize = I(get("fontsize"));
                item->interval = I(get("interval"));
                item->life = I(get("life"));
                const json& r = get("rect");
                if (r.is_object()) {
                    item->rect.left = r.contains("left") ? I(r["left"]) : 0;
                    item->rect.top = r.contains("top") ? I(r["top"]) : 0;
                    item->rect.right = r.contains("right") ? I(r["right"]) : 0;
                    item->rect.bottom = r.contains("bottom") ? I(r["bottom"]) : 0;
                }
                item->page = group->page;
                item->kind = group->kind;
                if (ii == 0) {
                    group->current = 0;
                    group->life = item->life;
                    group->elapsed = 0;
                }
                made.push_back(item.get());
                group->items.push_back(std::move(item));
            }
        }
        Groups.push_back(std::move(group));
    }
    // Dumped on one line with non-ASCII characters escaped, so the cache file is plain ASCII.
    if (Msg == 1 || Msg == 3) WriteFileBytes(CacheFile(), j.dump(-1, ' ', true));
    // Runs only after all groups are in Groups, since an item may be announced immediately and the
    // download's end handler looks its item up there.
    for (TagVuskAdInfo* item : made) PrepareImage(*item);
}

void TVuskADReader::PrepareImage(TagVuskAdInfo& item) {
    if (item.imgsrc.empty()) {
        Announce(item);
        return;
    }
    const std::wstring name = uCheckUpdate::UrlFileName(item.imgsrc);
    if (name.empty()) return;   // no plain file name: the picture is not fetched
    item.picturePath = CacheFolder + name;
    item.picture = classlib::TPngImage();
    // The file name alone decides: a picture already in the folder is loaded without asking the
    // server, so a changed picture shows only under a new name.
    if (classlib::FileExists(item.picturePath)) {
        item.picture.LoadFromFile(item.picturePath);
        Announce(item);
        return;
    }
    auto t = std::make_unique<TRequestThread>();
    auto bytes = std::make_shared<std::string>();
    auto png = std::make_shared<classlib::TPngImage>();
    auto ok = std::make_shared<bool>(false);
    const std::wstring url = item.imgsrc, path = item.picturePath;
    t->Work = [url, path, bytes, png, ok] {
        // The tests run in this order so that only data that decodes to a picture with a width is
        // saved; ok also needs the save to succeed.
        if (FetchText(url, *bytes, kPictureCap, false) == 200 && png->LoadFromBytes(*bytes) && png->Width() > 0 &&
            png->SaveToFile(path))
            *ok = true;
        else
            Debug(L"GetAdPngByWininet error");
    };
    // Only compared as an address until it is found in Groups, because ParseAnswer or Stop may
    // have freed the item during the download.
    TagVuskAdInfo* target = &item;
    t->OnTerminate = [this, target, png, ok](classlib::TThread&) {
        --pending_;
        if (!*ok || Stopped) return;
        // The item may have gone with a later answer: only an item still held is announced.
        for (const auto& g : Groups)
            for (const auto& i : g->items)
                if (i.get() == target) {
                    target->picture = *png;
                    Announce(*target);
                    return;
                }
    };
    ++pending_;
    t->Start();
    threads_.push_back(std::move(t));
}

void TVuskADReader::Announce(TagVuskAdInfo& item) {
    if (!Callback) return;
    // For kind 1 only the first item of a group, index 0, reaches the callback; other kinds report
    // every item that is ready.
    if (item.kind == 1 && item.index > 0) return;
    Callback(*this, item);
}
