// Turns the eraser's events into window messages 5140-5145 for the shredder page.
#pragma once
#include <windows.h>

#include "engines/EraseFile.h"

namespace EventHandler_File {

class TEventHandler {
public:
    TEventHandler() = default;
    ~TEventHandler();
    TEventHandler(const TEventHandler&) = delete;
    TEventHandler& operator=(const TEventHandler&) = delete;

    // Binds the six events of Eraser to this handler.
    void Attach();
    // Clears the six events of Eraser.
    void Detach();

    bool Detached = false;
    EraseFile::TEraseFile* Eraser = nullptr;
    HWND Window = nullptr;
    EraseFile::TDirFileInfo* Current = nullptr;

    // The percent of 5140: round(number * 100 / total), 100 when total <= 0.
    static WPARAM Percent(int total, int number);

private:
    void Send(UINT message, WPARAM wParam);
};

// The process-wide handler.
TEventHandler& Handler();

}  // namespace EventHandler_File
