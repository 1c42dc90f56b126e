// The finder kinds of the cleaning engine that live in their own units (registry, start menu,
// scheduled tasks, databases, browser cache, Internet Explorer data, recycle bin).
#pragma once

// Registers their factories with the engine; runs once per process, later calls do nothing.
void RegisterBuiltinFinders();
