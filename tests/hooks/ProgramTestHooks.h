// The hooks of the test builds of the main and tray programs (the programs compiled once more with
// CORVANE_TEST_HOOKS, beside the tests, never shipped). The end-to-end tests start those builds and
// steer them through the environment they start them with:
//   CORVANE_DIALOG_LOG      the main program answers every dialog without showing it (OK for a notice,
//                           No for a question, cancelled for every choice) and appends one line per
//                           request to that file: kind, type, buttons, caption and text, tab-separated;
//   CORVANE_ADMIN_ONLY_FOLDER  the main program takes that folder as one only administrators can write
//                           (Wine keeps no access lists), as well as every folder above it, so a
//                           copy there counts as installed;
//   CORVANE_USERS_FOLDER    with the one above: that folder (above the program folder) reads as one
//                           its user owns and everyone may change;
//   CORVANE_NOTICE_TICK_MS  the tray's registry-change notice counts down with this tick (10..1000).
#pragma once

namespace ProgramTestHooks {

void InstallMainHooks();
void InstallTrayHooks();

}  // namespace ProgramTestHooks
