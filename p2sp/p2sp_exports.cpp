#include "p2sp_exports.h"

#include <windows.h>

#include <cstring>

#include "engine_slot.h"
#include "task_status.h"

static_assert(sizeof(wchar_t) == 2, "the exports take UTF-16 strings");

namespace {

using norr::p2sp::Engine;
using norr::p2sp::EngineSlot;

HMODULE g_selfReference = nullptr;  // held while an engine runs

// The engine's threads run this library's code: while they live, a FreeLibrary by the
// program must not unmap it.
void KeepLibraryLoaded() {
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(&KeepLibraryLoaded), &g_selfReference);
}

// The caller of Uninit holds its own reference, so this never unloads the code it runs in.
void ReleaseLibrary() {
  if (g_selfReference) FreeLibrary(g_selfReference);
  g_selfReference = nullptr;
}

// Never destroyed: an engine still running at unload belongs to a process that is ending,
// and stopping it would join threads under the loader lock.
EngineSlot& Slot() {
  static EngineSlot* slot = new EngineSlot(&KeepLibraryLoaded, &ReleaseLibrary);
  return *slot;
}

}  // namespace

extern "C" {

int NORR_P2SP_CALL Init(int) { return Slot().Init() ? 1 : 0; }

int NORR_P2SP_CALL Uninit(void) {
  Slot().Uninit();  // the engine stops its tasks, keeping their progress
  return 1;
}

int NORR_P2SP_CALL CreateP2SPTask(void*, const wchar_t* link, const wchar_t* savePath) {
  if (!link || !savePath || !*savePath) return 0;
  std::string linkUtf8 = norr::p2sp::Utf8FromPath(link);
  int id = 0;
  Slot().With([&](Engine& engine) { id = engine.CreateTask(linkUtf8, savePath); });
  return id;
}

int NORR_P2SP_CALL QueryTask(int taskId, void* record596) {
  if (!record596) return 0;
  norr::p2sp::TaskStatus status;
  bool found = false;
  Slot().With([&](Engine& engine) { found = engine.QueryTask(taskId, &status); });
  if (!found) return 0;
  norr::p2sp::FillTaskInfoRecord(status, static_cast<uint8_t*>(record596));
  return 1;
}

int NORR_P2SP_CALL StartTask(int taskId) {
  bool started = false;
  Slot().With([&](Engine& engine) { started = engine.StartTask(taskId); });
  return started ? 1 : 0;
}

int NORR_P2SP_CALL StopTask(int taskId) {
  bool stopped = false;
  Slot().With([&](Engine& engine) { stopped = engine.StopTask(taskId); });
  return stopped ? 1 : 0;
}

int NORR_P2SP_CALL SetP2spOption(int code, const void* data, int length) {
  if (length < 0 || (!data && length)) return 0;
  Slot().SetOption(code, data, static_cast<size_t>(length));
  return 1;
}

int NORR_P2SP_CALL Login(void) { return 0; }
int NORR_P2SP_CALL StopSeed(void) { return 0; }
int NORR_P2SP_CALL GetFinishMessage(void) { return 0; }
int NORR_P2SP_CALL RemoveTask(int) { return 0; }
int NORR_P2SP_CALL SetConfigInfo(void) { return 0; }
int NORR_P2SP_CALL UpdateRegInfo(void) { return 0; }

}  // extern "C"
