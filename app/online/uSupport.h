// The support centre: a window that hosts the maker's feedback web application in the embedded web
// browser, asks the feedback service at start whether answers are waiting (the main window marks its
// support button while they are), and uploads pictures, archives and screen captures the web
// application asks for.
//
// The browser is made when the window is first opened; where the system has no browser engine the
// window still opens, with an empty browser area. The poll and the uploads run on worker threads
// with the HTTP client's time-outs and only post messages, so a slow or dead server never blocks
// the window.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskMsgBox.h"
#include "Controls/Vusk/VuskNcPaintor.h"
#include "Controls/Vusk/VuskPanel.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"
#include "classlib/PngImage.h"

namespace WebBrowserWithUI {
class TWebBrowserWithUI;
}

namespace UCatch {
class TFrmCatch;
}

namespace uSupport {

// Posted to the support window by the upload thread: wParam 0 the upload began, 1 it ended.
inline constexpr unsigned WM_UPLOAD_NOTIFY = 2390;
// The largest file the centre uploads (5 MB); a file of exactly this size is uploaded.
inline constexpr std::uint64_t kMaxUploadBytes = 5242880;
inline constexpr const wchar_t* kUploadFailure = L"{\"err\":\"upload failure\"}";

// Who asks: sent with the poll and appended to the question pages.
struct TIdentity {
    std::wstring Guid = L"TFrmSupport";
    int ProductId = 1;
    std::wstring Version;
    int Vip = 0;
    std::wstring SystemInfo;   // "major.minor.build" of Windows
};

// The feedback web application: the web host setting and "/quillomarsh_feedback/index.php".
std::wstring FeedbackAddress();
// App followed by "?to=" and the page.
std::wstring PageAddress(const std::wstring& app, const std::wstring& to);
// "&guid=...&product_id=N&version=...&system_info=...&vip=N", texts percent-encoded.
std::wstring IdentitySuffix(const TIdentity& id);
// The poll: "?to=fetch-unread-message&guid=<guid>".
std::wstring PollAddress(const std::wstring& app, const std::wstring& guid);
// The page the centre opens first: home with nothing waiting, the one question when one answer
// waits, the list of the user's questions when more wait.
std::wstring StartPageAddress(const std::wstring& app, const std::vector<int>& waiting);
// The integer "id" of every object of a JSON array; empty for anything that is not such an array.
std::vector<int> ParseWaitingAnswers(const std::string& text);

// What becomes of a navigation of the browser.
enum class TRouteAction {
    Go,           // the navigation goes on
    Block,        // cancelled: not an address the centre follows
    Screenshot,   // cancelled; a screen capture is uploaded
    AddImage,     // cancelled; a picture the user picks is uploaded
    AddFile,      // cancelled; an archive the user picks is uploaded
    Redirect,     // cancelled; the browser goes to Url (the address with the identity appended)
};
struct TRoute {
    TRouteAction Action = TRouteAction::Go;
    std::wstring Url;
};
TRoute RouteNavigation(const std::wstring& url, const std::wstring& app, const TIdentity& id);

// Text as the inside of a double- or single-quoted script string: backslash, quotes, line breaks,
// control characters, "<", ">", "&" and the script line separators escaped.
std::wstring EscapeScriptString(const std::wstring& text);
// Name("arg", "arg", ...) with every argument escaped.
std::wstring ScriptCall(const std::wstring& name, const std::vector<std::wstring>& args);
// The browser emulation value for the major version of the browser engine (8000..12000); 0 for
// versions the centre does not set.
DWORD EmulationValue(int engineMajor);
// Saves a screen capture as a new file of the program's work folder (named "vusk" + letters +
// ".png"); its path, or empty when none could be made there.
std::wstring SaveCaptureFile(const std::string& bytes);

class TFrmVuskSupport : public classlib::TForm {
public:
    // The colour of the caption band and border: the main window's skin colour, else the mean colour
    // of its skin picture's caption band, else the designed green.
    classlib::TColor SkinColour() const;
    // Puts SkinColour on the frame and repaints it (also whenever the main window's skin changes).
    void TakeSkinColour();
    TFrmVuskSupport(classlib::TComponent* owner, IPageHost& host);
    ~TFrmVuskSupport() override;

    vusk::TVuskNcResource* wsncrsrc1;   // the skin of the frame and of the message box
    vusk::TVuskNcPaintor* wsncpntr1;    // the skinned frame
    vusk::TVuskPanel* pnlbrowser;       // the browser's area: the whole client area
    vusk::TVuskLabel* lblnobrowser = nullptr;   // what the area says where no browser engine runs
    vusk::TVuskMsgBox* wmsg1;

    TIdentity Identity;
    std::wstring AppAddress;        // the feedback web application (FeedbackAddress at creation)

    // Asks the service for waiting answers on a worker thread; tells the main window (message 3476)
    // when it has the answer, or none.
    void StartPoll();
    // Number of waiting answers (the support button's badge shows while it is above 0).
    int WaitingCount() const;
    // Shows the centre: the first time on the start page; later as the user left it.
    void OpenCenter();

    // The browser's navigation events (called by the browser; tests call them directly).
    void BeforeNavigate(const std::wstring& url, bool& cancel);
    void NavigateComplete();
    void TakeScreenshot();
    void AddImage();
    void AddFile();
    // Starts the upload of Path unless one runs or the file is too large (then says so). When
    // RemoveAfter, the file is removed once the upload is over or refused. True when started.
    bool UploadFile(const std::wstring& path, bool removeAfter = false);
    // Runs script code in the page (nothing without a page).
    void RunScript(const std::wstring& code);

    bool BrowserCreated() const;
    // The text the centre shows in place of its pages where the system gives it no browser engine.
    static std::wstring NoBrowserText(const std::wstring& supportAddress);
    // The system can make the HTML engine the browser control shows its pages with.
    static bool HtmlEngineAvailable();
    // The last address the centre sent the browser to (also without a browser).
    const std::wstring& CurrentAddress() const { return current_; }
    const std::wstring& UploadPath() const { return uploadPath_; }

    // Seams for tests: the script runner (default: the page's script engine) and the capture (default:
    // the capture form, modally; true with a picture when the user selected a region).
    std::function<void(const std::wstring& code)> OnRunScript;
    std::function<bool(classlib::TPngImage& capture)> RunCapture;

    void ApplyLanguage();
    void WndProc(classlib::TMessage& m) override;

    struct TLink;   // what the workers share with the window

private:
    void Navigate(const std::wstring& url);
    void EnsureBrowser();
    void UploadNotify(WPARAM stage);
    bool PickFile(const std::wstring& filter, std::wstring& path);
    void Warn(const std::wstring& caption, const std::wstring& text);

    IPageHost& host_;
    std::shared_ptr<TLink> link_;
    std::unique_ptr<WebBrowserWithUI::TWebBrowserWithUI> browser_;
    UCatch::TFrmCatch* capture_ = nullptr;
    bool browserTried_ = false;
    void ShowNoBrowserNotice();
    bool shownOnce_ = false;
    std::wstring current_;
    std::wstring uploadPath_;
};

// Writes the browser emulation value for the program's executable (the engine's version read from
// the installed browser); nothing for unknown versions, a failed write is ignored.
void SetBrowserEmulation(const std::wstring& exePath);
// "major.minor.build" of the running Windows.
std::wstring ReadSystemInfo();

// Makes the centre (not shown), stores who asks and starts the poll.
TFrmVuskSupport* CreateSupportCenter(classlib::TComponent* owner, IPageHost& host, const std::wstring& guid,
                                     int productId, int vip, const std::wstring& version);

}  // namespace uSupport
