// Three finders of the cleaning engine: registry keys and values named by RegKey/RegValue lines
// (kind 2), start-menu folders and shortcuts that lead nowhere (kind 6), and scheduled tasks whose
// program is gone (kind 8).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "engines/TrashHelper.h"
#include "engines/TrashRules.h"
#include "public/FileSystemSeam.h"
#include "public/TaskSchedulerSeam.h"

class TRegFinder : public TCategoryBase {
public:
    TRegFinder() : TCategoryBase(2) {}
    std::vector<TrashRules::TRegTarget> Targets;
    void FindEntries() override;
    void CleanEntries() override;
private:
    void WalkRegKey(HKEY root, const std::wstring& key, const TrashRules::TRegTarget& target);
    // wholeKey: the entry is the key itself; else the value named value (the default value when empty).
    void AddRegEntry(HKEY root, const std::wstring& key, const std::wstring& value, int isKey, bool wholeKey);
    bool Selected(const std::wstring& name, const TrashRules::TRegTarget& target, int& times) const;
};

// What a start-menu entry is.
struct TStartMenuInfo : TTrashItemExtra {
    int Kind = 0;             // 0 folder, 1 shortcut file, 2 other file
    std::wstring Name;
    std::wstring Folder;      // with trailing "\"
    bool Flag = false;
    std::wstring Root;        // the start-menu root the entry was found below
    FileSystemSeam::TFileIdentity Seen;   // a shortcut: what the scan saw of it
};

class TMenuFinder : public TCategoryBase {
public:
    // Roots: the user's and the common start menu (those that are set).
    TMenuFinder();
    classlib::TStringList Roots;
    classlib::TStringList SystemNames;
    std::wstring CurrentFolder;
    void FindEntries() override;
    void CleanEntries() override;
    bool AcceptMenuName(const std::wstring& name) const;
    static bool IsLinkAlive(const std::wstring& shortcut);
    static bool IsDeadMenuFolder(const std::wstring& folder, int depth = 0);
private:
    void WalkMenuFolder(const std::wstring& folder, bool nested, int depth = 0);
    void AddMenuEntry(int kind, const std::wstring& folder, const std::wstring& name);
    std::wstring currentRoot_;
};

class TTaskQuery : public TCategoryBase {
public:
    TTaskQuery();
    void FindEntries() override;
    void CleanEntries() override;
    // False when the task runs a program that is missing (missing is then that program), or has no
    // action at all. Tasks of another account and programs whose path keeps an unexpanded variable
    // count as alive: their paths cannot be checked from here.
    static bool IsTaskAlive(const TaskSchedulerSeam::TTaskInfo& task, std::wstring& missing);
private:
    void WalkFolder(const std::wstring& folder, int depth);
};

// Makes the cleaning engine build these finders for their rule lines.
void RegisterRegFinders();
