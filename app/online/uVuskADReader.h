// The promotion reader: asks the maker's promotion service which items the home page may show,
// keeps the last new answer in a cache folder (UpdateInfo.txt and the items' pictures), fetches
// missing pictures, and hands every item that is ready to its owner's callback on the main thread.
// Network work runs on worker threads; parsing and the callback run on the main thread. The
// reader stops and waits for its threads when it is destroyed.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/PngImage.h"
#include "classlib/Thread.h"

struct TagVuskAdInfo {
    int index = 0;
    int align = 0;        // 4 a picture item, 5 an item without picture
    int frame = 0;
    std::wstring imgsrc;
    int interval = 0, life = 0;
    std::wstring link, title, tips;
    RECT rect{};
    int page = 0, kind = 0;
    std::wstring fontname;
    int fontsize = 0;
    COLORREF fontcolor = 0, fontcolorover = 0;
    classlib::TPngImage picture;
    std::wstring picturePath;
};

struct TagVuskAd {
    int index = 0, kind = 0, page = 0, count = 0;
    int current = 0, life = 0, elapsed = 0;
    std::vector<std::unique_ptr<TagVuskAdInfo>> items;
};

class TVuskADReader {
public:
    TVuskADReader();
    ~TVuskADReader();
    TVuskADReader(const TVuskADReader&) = delete;
    TVuskADReader& operator=(const TVuskADReader&) = delete;

    // Request data, set before Start.
    std::wstring Version;       // "2.13"
    std::wstring Language;      // "English"
    std::wstring Endpoint;      // the promotion service's address
    std::wstring CacheFolder;   // with trailing backslash; made by the owner
    // From the cache and the last answer.
    std::wstring Adver;
    int Msg = -1;
    std::wstring AdId, AdLang;
    int Refresh = 86400;
    std::vector<std::unique_ptr<TagVuskAd>> Groups;
    bool Stopped = false;
    std::function<void(TVuskADReader& reader, TagVuskAdInfo& item)> Callback;

    // Reads the cache, builds the request and starts it; returns at once.
    void Start();
    void Stop();
    // The request address for the current fields (empty when one of them is empty).
    std::wstring RequestUrl() const;
    // Reads the cached answer: Adver (and Endpoint when empty); "0" without a readable cache.
    void ReadCache();
    void ParseAnswer(const std::string& utf8Text);
    void PrepareImage(TagVuskAdInfo& item);
    void Announce(TagVuskAdInfo& item);
    // True while a request or picture download is under way or its end was not handled yet.
    bool Busy() const;
    // "#RRGGBB" as a Windows colour; 0 for an empty or malformed text.
    static COLORREF ParseColor(const std::wstring& text);
    // Fetches an address: https with 20 s limits; http with the plain client's agent and status 200.
    // Answers the status (0 or 10060 when nothing came) and the text; a text (not a picture) ends
    // at its first zero byte.
    static int FetchText(const std::wstring& url, std::string& text, uint64_t cap, bool isText = true);

private:
    class TRequestThread;
    std::wstring CacheFile() const { return CacheFolder + L"UpdateInfo.txt"; }
    void Clear();
    std::vector<std::unique_ptr<TRequestThread>> threads_;
    int pending_ = 0;   // threads whose end was not handled yet (main thread)
};
