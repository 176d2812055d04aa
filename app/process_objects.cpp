// The process-wide objects, touched here during static initialisation in their start-up order
// so that they are destroyed in the reverse order at exit.
#include "config/downloader_config.h"
#include "framework/app_module.h"
#include "partners/suite_locator.h"

namespace {

struct ProcessObjects {
  ProcessObjects() {
    GetDownloaderConfig();
    GetAppModule();
    GetSuiteLocatorState();
  }
};

const ProcessObjects g_processObjects;

}  // namespace
