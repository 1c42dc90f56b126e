/*
 * Sends picked files to a server as one multipart POST from a detached worker. A caller makes the
 * object with new, adds files, sets the handlers and RemoveAfterwards, and calls Start once as the
 * last step; Execute then runs the whole sequence and frees the object. Nothing is locked, because
 * the caller hands the object over at Start.
 */
#include "app/online/uUploadFile.h"
#include "public/ChangeDoor.h"

#include <algorithm>
#include <cwctype>
#include <thread>

namespace uUploadFile {

std::wstring MimeTypeOf(const std::wstring& fileName) {
    const size_t dot = fileName.find_last_of(L'.');
    const size_t slash = fileName.find_last_of(L"\\/");
    // A dot counts only after the last slash: in C:\a.b\file the dot is at 4 and the slash at 6,
    // so the name has no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return L"application/octet-stream";
    std::wstring ext = fileName.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    struct TEntry { const wchar_t* Ext; const wchar_t* Type; };
    static const TEntry kTypes[] = {
        {L"png", L"image/png"},          {L"jpg", L"image/jpeg"},
        {L"jpeg", L"image/jpeg"},        {L"gif", L"image/gif"},
        {L"bmp", L"image/bmp"},          {L"zip", L"application/zip"},
        {L"rar", L"application/x-rar-compressed"}, {L"7z", L"application/x-7z-compressed"},
        {L"txt", L"text/plain"},
    };
    for (const auto& e : kTypes)
        if (ext == e.Ext) return e.Type;
    return L"application/octet-stream";
}

TUploadThread::TUploadThread() {
    Options.ReadTimeoutMs = 10000;
    Options.ConnectTimeoutMs = 10000;
    Options.UserAgent = L"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; Maxthon)";
    Options.MaxAnswerBytes = 1 << 20;
}

void TUploadThread::AddFile(const std::wstring& fieldName, const std::wstring& fileName) {
    HttpClient::TMultipartPart part;
    part.Name = fieldName;
    part.FilePath = fileName;
    const size_t slash = fileName.find_last_of(L"\\/");
    part.FileName = slash == std::wstring::npos ? fileName : fileName.substr(slash + 1);
    part.ContentType = MimeTypeOf(fileName);
    parts_.push_back(std::move(part));
}

void TUploadThread::Start(const std::wstring& url) {
    url_ = url;
    std::thread([this] { Execute(); }).detach();
}

void TUploadThread::Execute() {
    if (OnBegin) OnBegin(*this);
    result_ = HttpClient::PostMultipart(url_, parts_, Options);
    if (result_.Ok) response_ = result_.Body;
    else if (OnError) OnError(*this);
    parts_.clear();
    // Removal comes before OnEnd, so that handler must not count on the files; a failed POST gets
    // here too, after OnError.
    for (const auto& f : RemoveAfterwards) ChangeDoor::DeleteAsWritten(f);
    if (OnEnd) OnEnd(*this);
    delete this;
}

}  // namespace uUploadFile
