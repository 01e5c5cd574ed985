// Runs the installer service on a host through that host's service control manager and waits
// for its answer in the package key. The wait is bounded: a service that cannot be started,
// that stops without answering or that does not answer in time ends the run as failed.
#pragma once

#include "installer/names.h"

enum class ServiceRun {
  kSucceeded,
  kFailed,    // the service could not be made or started, or answered failure
  kNoAnswer,  // the service stopped, or ran past the bound, without writing ISFinished
};

// The longest wait for one run's answer (scaled like every wait of the programs).
inline constexpr unsigned kServiceAnswerBoundMs = 600000;

// Install: true when the service finished and the default value then reads "Installed".
ServiceRun RunInstallService(const char *host, SourceMode mode, const char *directory, char drive);

// Uninstall (kind "minimal" or "all"): true when the service finished and was deleted again.
ServiceRun RunUninstallService(const char *host, const char *kind, char drive);
