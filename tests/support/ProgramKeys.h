// What the real programs leave outside their own folder when a test starts them (Explorer verbs,
// the skin file type, the product's machine key, the boot-time service), so that a test can note
// what was there before and remove what its run made: later test programs of the same prefix then
// judge an untouched registry.
#pragma once
#include <windows.h>

#include <vector>

namespace testsupport {

struct TProgramKey {
    HKEY root;
    const wchar_t* path;
    REGSAM view;
};

// Every key the main program writes outside its folder.
const std::vector<TProgramKey>& ProgramKeys();
bool KeyExists(const TProgramKey& k);
void DeleteKeyTree(const TProgramKey& k);
// Which of ProgramKeys() exist now, in that order.
std::vector<bool> ProgramKeysPresent();
// Removes the keys that were not there before (Before from ProgramKeysPresent).
void RemoveProgramKeysAddedSince(const std::vector<bool>& before);
// Stops and deletes a service, if there is one of that name.
void RemoveService(const wchar_t* name);

}  // namespace testsupport
