// The stand-in program (ProtocolPeer.exe beside the tests) listening as a top-level window of a class
// of ours, in a process of its own. Run from the tests folder it is another program that made a window
// of our class; run from a copy under one of our program file names in a program folder, it is taken
// for that program of that folder by the checks of whose window a message may go to.
#pragma once
#include <windows.h>

#include <string>

namespace testsupport {

class ListeningPeer {
public:
    // Starts the stand-in (copied to CopyAs first, when given) listening as WindowClass and logging
    // into Log, and waits (pumping this thread's messages) until its window is there.
    ListeningPeer(const std::wstring& windowClass, const std::wstring& log, const std::wstring& copyAs = L"");
    ~ListeningPeer();   // closes its window; the process is ended when it does not end by itself
    ListeningPeer(const ListeningPeer&) = delete;
    ListeningPeer& operator=(const ListeningPeer&) = delete;

    HWND Window() const { return window_; }
    HANDLE Process() const { return process_; }
    // Waits (pumping) until the log holds the line ("MSG WPARAM LPARAM").
    bool Got(const std::string& line) const;
    // The lines of the messages its window took, every message sent or posted to it before this call
    // included (a mark posted after them is waited for); without the "ready" line and the mark.
    std::string Settled() const;

private:
    std::wstring class_, log_;
    HANDLE process_ = nullptr;
    HWND window_ = nullptr;
};

}  // namespace testsupport
