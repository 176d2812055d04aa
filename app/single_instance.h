#pragma once
#include <string>

// One running copy per build: a named mutex called by the configuration GUID. Returns true when
// this process is the running copy (the mutex handle is kept for the life of the process).
// Otherwise wakes the running copy's download window (found by its class name, the GUID) with
// command 2025 and returns false.
bool ClaimSingleInstance(const std::wstring& guid);
