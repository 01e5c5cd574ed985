// What the install and uninstall runs write of each host's service run and of their end, in
// the one form both share.
#pragma once

#include <string>

#include "wizard/service_run.h"
#include "wizard/sheet.h"

// A run's result lines, each with "%s" for the host.
struct RunResultLines {
  const char *completed;
  const char *failed;
};

inline constexpr RunResultLines kInstallResultLines = {"Install service completed on %s",
                                                       "The install service failed on %s"};
inline constexpr RunResultLines kUninstallResultLines = {"Uninstall service completed on %s",
                                                         "The uninstall service failed on %s"};

// "%s" placeholders filled in order.
std::string Format(const char *format, const std::string &a, const std::string &b = "");

// A host's result line in the page's message list once its service run is over; a run that
// got no answer says so first.
void WriteHostResult(Page &page, const RunResultLines &lines, const std::string &host,
                     ServiceRun run);

// The run's end: its closing line, the progress bar full and Finish in place of Back and Next.
void EndRun(Page &page);
