// The product's own names: titles, program file names, scheduled-task names and data-folder names.
// Every place that creates one of these names and every place that compares with one reads it from
// here, so the check always compares with the name the system itself creates.
#pragma once

namespace ProductNames {

struct TProductNames {
    const wchar_t* AppTitle;            // window text other programs see
    const wchar_t* FullTitle;           // caption prefix, task description, uninstall entry
    const wchar_t* MainExe;             // the main program's file name
    const wchar_t* TrayExe;
    const wchar_t* NoticeExe;
    const wchar_t* TrayTaskName;        // logon task of the tray program (Task Scheduler 1.0 item name)
    const wchar_t* TrayTaskJob;         // its work-item file / 2.0 task name
    const wchar_t* NoticeTaskJob;       // daily task of the notice program
    const wchar_t* CheckupTaskName;     // the user's checkup schedule, Task Scheduler 1.0
    const wchar_t* CheckupTaskName2;    // the same, Task Scheduler 2.0
    const wchar_t* DataFolderName;      // below the user's application data (every program and mode)
    const wchar_t* NoticeTitle;         // caption of the notice program's frame
    const wchar_t* NoticeAppTitle;      // application title of the notice program
    const wchar_t* TrayTitle;           // application title of the tray program
};

// The branding every program selects at start.
const TProductNames& Names();

}  // namespace ProductNames
