/*
 * Registers the control handler, runs the work on the service's own thread and reports stopped
 * when it returns.
 */
#include "installer/service.h"

#include "host/services.h"
#include "installer/names.h"
#include "installer/reports.h"
#include "installer/work.h"

void InstallerCtrlHandler(DWORD control) {
  if (InDebugMode()) return;
  if (control == SERVICE_CONTROL_STOP) StopInstallerWork();
  ReportControl(control);
}

void InstallerServiceMain(DWORD argc, char **argv) {
  SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandler(kInstallerServiceName, InstallerCtrlHandler);
  // Without a handle no status can be reported, so the work is not started either.
  if (!handle) return;
  SetStatusHandle(handle);
  if (ReportServiceStatus(SERVICE_START_PENDING, 0, 3000)) RunInstallerWork(argc, argv);
  ReportServiceStopped();
}
