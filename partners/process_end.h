#pragma once
// Ending the running copies of a program.
#include <windows.h>

#include <string>
#include <vector>

// Terminates (exit code 0) every process whose main module's base name equals `name`,
// ignoring case, then waits until all of them have ended or `nWaitMs` have passed. Processes
// that cannot be opened are left running. Returns -1 when the process list cannot be
// obtained, else 0.
int TerminateProcessesNamed(const std::wstring& name, DWORD nWaitMs);

// Waits until every handle is signalled or `nWaitMs` have passed; any number of handles (the
// platform waits on at most 64 at once). True when all were signalled in time.
bool WaitForAllHandles(const std::vector<HANDLE>& handles, DWORD nWaitMs);
