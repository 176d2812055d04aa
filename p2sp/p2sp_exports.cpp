#include "p2sp_exports.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "engine.h"
#include "task_status.h"

static_assert(sizeof(wchar_t) == 2, "the exports take UTF-16 strings");

namespace {

using norr::p2sp::Engine;

std::mutex g_mutex;
std::unique_ptr<Engine> g_engine;  // owned; created by Init or the first call needing it

Engine* TheEngine() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_engine) g_engine = std::make_unique<Engine>();
  return g_engine.get();
}

Engine* ExistingEngine() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_engine.get();
}

}  // namespace

extern "C" {

int NORR_P2SP_CALL Init(int) { return TheEngine() ? 1 : 0; }

int NORR_P2SP_CALL Uninit(void) {
  std::unique_ptr<Engine> engine;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    engine.swap(g_engine);
  }
  return 1;  // the engine stops its tasks (keeping their progress) as it goes
}

int NORR_P2SP_CALL CreateP2SPTask(void*, const wchar_t* link, const wchar_t* savePath) {
  if (!link || !savePath || !*savePath) return 0;
  std::string linkUtf8 = norr::p2sp::Utf8FromPath(link);
  return TheEngine()->CreateTask(linkUtf8, savePath);
}

int NORR_P2SP_CALL QueryTask(int taskId, void* record596) {
  Engine* engine = ExistingEngine();
  norr::p2sp::TaskStatus status;
  if (!engine || !record596 || !engine->QueryTask(taskId, &status)) return 0;
  norr::p2sp::FillTaskInfoRecord(status, static_cast<uint8_t*>(record596));
  return 1;
}

int NORR_P2SP_CALL StartTask(int taskId) {
  Engine* engine = ExistingEngine();
  return engine && engine->StartTask(taskId) ? 1 : 0;
}

int NORR_P2SP_CALL StopTask(int taskId) {
  Engine* engine = ExistingEngine();
  return engine && engine->StopTask(taskId) ? 1 : 0;
}

int NORR_P2SP_CALL SetP2spOption(int code, const void* data, int length) {
  if (length < 0) return 0;
  TheEngine()->SetOption(code, data, static_cast<size_t>(length));
  return 1;
}

int NORR_P2SP_CALL Login(void) { return 0; }
int NORR_P2SP_CALL StopSeed(void) { return 0; }
int NORR_P2SP_CALL GetFinishMessage(void) { return 0; }
int NORR_P2SP_CALL RemoveTask(int) { return 0; }
int NORR_P2SP_CALL SetConfigInfo(void) { return 0; }
int NORR_P2SP_CALL UpdateRegInfo(void) { return 0; }

}  // extern "C"
