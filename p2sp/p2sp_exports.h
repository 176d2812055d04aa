#pragma once
// The engine library's thirteen exports: plain cdecl functions, 32-bit ints, UTF-16 strings.
#include <cstdint>

#define NORR_P2SP_CALL __cdecl

extern "C" {
int NORR_P2SP_CALL Init(int reserved);
int NORR_P2SP_CALL Uninit(void);
int NORR_P2SP_CALL CreateP2SPTask(void* window, const wchar_t* link, const wchar_t* savePath);
int NORR_P2SP_CALL QueryTask(int taskId, void* record596);
int NORR_P2SP_CALL StartTask(int taskId);
int NORR_P2SP_CALL StopTask(int taskId);
int NORR_P2SP_CALL SetP2spOption(int code, const void* data, int length);
// Exported for the binding, never called by the program; they do nothing.
int NORR_P2SP_CALL Login(void);
int NORR_P2SP_CALL StopSeed(void);
int NORR_P2SP_CALL GetFinishMessage(void);
int NORR_P2SP_CALL RemoveTask(int taskId);
int NORR_P2SP_CALL SetConfigInfo(void);
int NORR_P2SP_CALL UpdateRegInfo(void);
}
