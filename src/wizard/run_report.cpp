#include "wizard/run_report.h"

#include "wizard/control_ids.h"

std::string Format(const char *format, const std::string &a, const std::string &b) {
  std::string out;
  int used = 0;
  for (const char *p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += used++ == 0 ? a : b;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void WriteHostResult(Page &page, const RunResultLines &lines, const std::string &host,
                     ServiceRun run) {
  if (run == ServiceRun::kNoAnswer) {
    page.WriteLine(kMessageList, Format("The install service did not answer on %s", host));
  }
  const char *line = run == ServiceRun::kSucceeded ? lines.completed : lines.failed;
  page.WriteLine(kMessageList, Format(line, host));
}

void EndRun(Page &page) {
  page.WriteLine(kMessageList, "Finished");
  page.SetProgress(kProgressBar, 100);
  page.sheet().SetFinishText("&Finish");
}
