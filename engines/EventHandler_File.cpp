/*
 * Passes the eraser's callbacks on to Window as sent messages, with a percent or the item's
 * pointer in wParam. Attach stores lambdas that hold this handler's address, so Eraser and Window
 * are set first and Detach must run before either object goes. SendMessageW makes the thread that
 * raised the event wait until the window has answered.
 */
#include "engines/EventHandler_File.h"

#include <cmath>

#include "public/LanguageTexts.h"
#include "public/Messages.h"

namespace EventHandler_File {

TEventHandler::~TEventHandler() {
    // Detach writes to Eraser, so an eraser that may die before this handler has to be detached
    // beforehand.
    if (!Detached) Detach();
}

// The product is formed as a double, so large counts can't overflow: 2 of 3 gives 66.67 and is
// sent as 67.
WPARAM TEventHandler::Percent(int total, int number) {
    if (total <= 0) return 100;
    return static_cast<WPARAM>(std::lround(static_cast<double>(number) * 100.0 / total));
}

void TEventHandler::Send(UINT message, WPARAM wParam) {
    if (Window) SendMessageW(Window, message, wParam, 0);
}

void TEventHandler::Attach() {
    if (!Eraser) return;
    Detached = false;
    Eraser->OnStart = [this](EraseFile::TEraseFile*) { Send(msg::WM_ERASE_START, 0); };
    Eraser->OnEnd = [this](EraseFile::TEraseFile*) { Send(msg::WM_ERASE_END, 0); };
    Eraser->OnFolder = [](EraseFile::TEraseFile*) {};
    Eraser->OnProgress = [this](std::int32_t total, std::int32_t number, bool, EraseFile::TDirFileInfo* item) {
        // Set before the send, because the message carries just the percent.
        Current = item;
        Send(msg::WM_ERASE_PROGRESS, Percent(total, number));
    };
    Eraser->OnCancel = [this](std::int32_t) { Send(msg::WM_ERASE_CANCEL, 0); };
    Eraser->OnItemDone = [this](EraseFile::TDirFileInfo* item, bool erased) {
        if (erased && item->NameOnly) {
            // Only the name went (a link, or a file other hard links keep): nothing was shredded.
            item->State = EraseFile::esErased;
            item->StatusText = PublicFuns::GetTranslation(L"FileErase", L"NameRemoved", L"Link removed, data kept");
        } else if (erased) {
            item->State = EraseFile::esErased;
            item->StatusText = PublicFuns::GetTranslation(L"FileErase", L"Erased", L"Shred");
        } else if (Eraser && Eraser->Cancelled) {
            // Reached for an unerased item alone, so a file finished before the cancel still shows
            // as erased.
            item->State = EraseFile::esCancelled;
            item->StatusText = PublicFuns::GetTranslation(L"FileErase", L"Canceled", L"Canceled");
        } else {
            item->State = EraseFile::esInUse;
            item->StatusText = PublicFuns::GetTranslation(L"FileErase", L"InUsed", L"In used");
        }
        Send(msg::WM_ERASE_ITEMDONE, reinterpret_cast<WPARAM>(item));
    };
}

void TEventHandler::Detach() {
    if (Eraser) {
        Eraser->OnStart = nullptr;
        Eraser->OnEnd = nullptr;
        Eraser->OnFolder = nullptr;
        Eraser->OnProgress = nullptr;
        Eraser->OnCancel = nullptr;
        Eraser->OnItemDone = nullptr;
    }
    Detached = true;
}

TEventHandler& Handler() {
    static TEventHandler handler;
    return handler;
}

}  // namespace EventHandler_File
