#pragma once
// Reads the properties that identify one Windows installation: they survive reboots and
// differ between installations. None of them is passed on in clear.
#include <cstddef>

// The canonical text of every property that could be read; false when none could.
bool ReadMachineFacts(wchar_t* text, size_t capacity);
