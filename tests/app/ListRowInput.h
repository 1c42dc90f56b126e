// Reaching a row of a page's list as a user does: the list wheeled over its middle a notch at a
// time until the row is on screen, then a click on the on/off switch drawn in one of its columns.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include "Controls/Kelm/KelmListView.h"
#include "app/tuneup/uStartupKit.h"
#include "tests/support/InputDriver.h"

namespace apptest {

// The row laid out wholly inside the list's client area.
inline bool OnScreen(kelm::TKelmListView* list, kelm::TKelmLvItem* row) {
    return row->ItemRect.top >= 0 && row->ItemRect.bottom <= list->ClientRect().bottom &&
           row->ItemRect.bottom > row->ItemRect.top;
}

// The list scrolled by the wheel until the row is on screen (up when the row lies before the
// first row shown: a row off screen may not be laid out).
inline void WheelIntoView(kelm::TKelmListView* list, kelm::TKelmLvItem* row) {
    testinput::Focus(*list);
    const auto up = [&] {
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (OnScreen(list, list->GetItem(i))) return list->IndexOf(row) < i;
        return false;
    };
    for (int notch = 0; notch < 300 && !OnScreen(list, row); ++notch)
        testinput::Wheel(*list, testinput::Center(*list), up() ? 1 : -1);
    ASSERT_TRUE(OnScreen(list, row)) << "the wheel brings the row into view; row at " << row->ItemRect.top << ".."
                                     << row->ItemRect.bottom << ", list height " << list->ClientRect().bottom
                                     << ", row " << list->IndexOf(row) << " of " << list->GetItemCount()
                                     << (list->Focused() ? ", focused" : ", not focused");
}

// A click on the on/off switch in column COLUMN of a row, scrolled to first.
inline void ClickSwitchIn(kelm::TKelmListView* list, int column, kelm::TKelmLvItem* row) {
    WheelIntoView(list, row);
    if (::testing::Test::HasFatalFailure()) return;
    const RECT col = list->GetColumn(column)->HeadRect;
    const RECT sw = uStartupKit::SwitchRect(RECT{col.left, row->ItemRect.top, col.right, row->ItemRect.bottom});
    testinput::Click(*list, POINT{(sw.left + sw.right) / 2, (sw.top + sw.bottom) / 2});
}

}  // namespace apptest
