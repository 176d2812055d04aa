#pragma once
// The state file: section "Velomar" of a small INI file named after the configuration GUID in
// the user's temporary directory. Its writers never create it.
#include <string>

// The temporary directory (with a trailing "\"), the GUID and ".tmp.cfg"; computed anew on
// each call. Empty when the platform cannot name its temporary directory.
std::wstring GetStateFilePath();
std::wstring GetStateFilePathFor(const std::wstring& guid);

bool StateFileExists();

// Deletes the file and creates it again empty, marked as UTF-16 so that directories in any
// script survive the profile functions. Failures are ignored.
void ResetStateFile();

// The value of the key, cut to 259 characters; "" when the file or key is missing.
std::wstring ReadStateValue(const wchar_t* pszKey);
std::wstring ReadStateValue(const wchar_t* pszKey, const wchar_t* pszDefault);

// Does nothing (and returns false) while the file does not exist.
bool WriteStateValue(const wchar_t* pszKey, const std::wstring& value);
