// The process-wide objects, touched here during static initialisation in their start-up order
// so that they are destroyed in the reverse order at exit: the accounting object writes the
// download time back, then the engine host unloads the engine and deletes its file.
#include "config/downloader_config.h"
#include "framework/app_module.h"
#include "partners/suite_locator.h"
#include "stats/statistics_dl_event.h"
#include "stats/statistics_mgr.h"
#include "ui/som_shared.h"
#include "ui/som_skin.h"

namespace {

struct ProcessObjects {
  ProcessObjects() {
    GetSomMemDC();
    GetSomSkin();
    GetDownloaderConfig();  // reads the build identity
    GetAppModule();
    GetStatisticsMgr();     // allocated, started by Run
    GetStatisticsDLEvent(); // first use of the engine host, bound once this copy runs alone
    GetSuiteLocatorState();
  }
};

const ProcessObjects g_processObjects;

}  // namespace
