#include "host/service_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <system_error>

#include "platform/last_error.h"

namespace tarvo::host::scm {

namespace {

namespace fs = std::filesystem;

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

template <class Number>
bool ParseNumber(std::string_view text, Number *number) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

}  // namespace

fs::path ServiceDir(const platform::HostDirectory &host, std::string_view name) {
  return host.dir / "scm" / platform::MapName(name);
}

ManagerLock::ManagerLock(const platform::HostDirectory &host) {
  fs::path scm = host.dir / "scm";
  platform::CreateDirectories(scm);
  fd_ = open((scm / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ >= 0) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

ManagerLock::~ManagerLock() {
  if (fd_ >= 0) close(fd_);
}

DWORD WriteConfig(const fs::path &dir, const ServiceConfig &config) {
  std::string line = std::to_string(config.type) + '\t' + std::to_string(config.start_type) + '\t' +
                     std::to_string(config.error_control) + '\t' +
                     platform::EscapeField(config.name) + '\t' +
                     platform::EscapeField(config.display_name) + '\t' +
                     platform::EscapeField(config.binary_path) + '\n';
  return platform::WriteFileAtomically(dir / "config", line);
}

DWORD ReadConfig(const fs::path &dir, ServiceConfig *config) {
  std::string content;
  if (platform::ReadWholeFile(dir / "config", &content) != ERROR_SUCCESS) {
    return ERROR_SERVICE_DOES_NOT_EXIST;
  }
  auto fields = SplitFields(FirstLine(content));
  if (fields.size() != 6 || !ParseNumber(fields[0], &config->type) ||
      !ParseNumber(fields[1], &config->start_type) ||
      !ParseNumber(fields[2], &config->error_control) ||
      !platform::UnescapeField(fields[3], &config->name) ||
      !platform::UnescapeField(fields[4], &config->display_name) ||
      !platform::UnescapeField(fields[5], &config->binary_path)) {
    return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

std::string FormatStatusLine(const SERVICE_STATUS &s) {
  char line[128];
  std::snprintf(line, sizeof line, "%u\t%u\t%u\t%u\t%u\t%u", s.dwCurrentState, s.dwControlsAccepted,
                s.dwWin32ExitCode, s.dwServiceSpecificExitCode, s.dwCheckPoint, s.dwWaitHint);
  return line;
}

bool ParseStatusLine(std::string_view line, SERVICE_STATUS *s) {
  auto fields = SplitFields(line);
  if (fields.size() < 6) return false;
  DWORD *targets[] = {&s->dwCurrentState,  &s->dwControlsAccepted,
                      &s->dwWin32ExitCode, &s->dwServiceSpecificExitCode,
                      &s->dwCheckPoint,    &s->dwWaitHint};
  for (size_t i = 0; i < 6; ++i) {
    if (!ParseNumber(fields[i], targets[i])) return false;
  }
  s->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  return true;
}

StoredStatus ReadStatus(const fs::path &dir) {
  StoredStatus stored;
  std::string content;
  if (platform::ReadWholeFile(dir / "status", &content) != ERROR_SUCCESS) return stored;
  std::string_view line = FirstLine(content);
  SERVICE_STATUS status{};
  auto fields = SplitFields(line);
  if (ParseStatusLine(line, &status) && fields.size() == 7 && ParseNumber(fields[6], &stored.pid)) {
    stored.status = status;
  }
  return stored;
}

DWORD WriteStatus(const fs::path &dir, const StoredStatus &stored, bool log) {
  std::string line = FormatStatusLine(stored.status);
  if (DWORD error = platform::WriteFileAtomically(
          dir / "status", line + '\t' + std::to_string(stored.pid) + '\n')) {
    return error;
  }
  return log ? platform::AppendToFile(dir / "status.log", line + '\n') : ERROR_SUCCESS;
}

void ClearStatusLog(const fs::path &dir) { platform::WriteFileAtomically(dir / "status.log", ""); }

DWORD WriteArguments(const fs::path &dir, const std::vector<std::string> &args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += '\t';
    line += platform::EscapeField(args[i]);
  }
  // A marker keeps "no arguments" apart from one empty argument.
  return platform::WriteFileAtomically(dir / "arguments",
                                       std::to_string(args.size()) + '\n' + line + '\n');
}

std::vector<std::string> ReadArguments(const fs::path &dir) {
  std::vector<std::string> args;
  std::string content;
  if (platform::ReadWholeFile(dir / "arguments", &content) != ERROR_SUCCESS) return args;
  size_t end = content.find('\n');
  size_t count = 0;
  if (end == std::string::npos || !ParseNumber(std::string_view(content).substr(0, end), &count) ||
      count == 0) {
    return args;
  }
  std::string_view rest = std::string_view(content).substr(end + 1);
  for (std::string_view field : SplitFields(FirstLine(rest))) {
    std::string arg;
    if (platform::UnescapeField(field, &arg)) args.push_back(std::move(arg));
  }
  args.resize(count);
  return args;
}

bool MarkedForDeletion(const fs::path &dir) {
  std::error_code ec;
  return fs::exists(dir / "deleted", ec);
}

DWORD MarkForDeletion(const fs::path &dir) {
  return platform::WriteFileAtomically(dir / "deleted", "");
}

void RemoveServiceRecords(const fs::path &dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

bool ProcessAlive(long pid) {
  if (pid <= 0) return false;
  // A child of this process that has ended is reaped here; others are left to their parent.
  waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  std::string stat;
  if (platform::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", &stat) != ERROR_SUCCESS) {
    return false;
  }
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

StoredStatus RefreshStatus(const fs::path &dir) {
  StoredStatus stored = ReadStatus(dir);
  if (stored.status.dwCurrentState != SERVICE_STOPPED && !ProcessAlive(stored.pid)) {
    stored.status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, ERROR_PROCESS_ABORTED, 0, 0, 0};
    WriteStatus(dir, stored, true);
  }
  if (stored.status.dwCurrentState == SERVICE_STOPPED && MarkedForDeletion(dir)) {
    RemoveServiceRecords(dir);
  }
  return stored;
}

}  // namespace tarvo::host::scm
