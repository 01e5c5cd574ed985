// Stand-in for the programs of the package that this system starts but does not contain:
// the three archives, the sibling servers (Drosk, Malvet, Ulvek, Zendro, Ornib, Setup) and
// regsvr32. One program plays all of them, by the name of its own file (case ignored,
// ".exe" dropped):
//   tarvo.nt.bin.1.0 /Y   unpacks lib (the four library files) and bin (the siblings, as
//                         copies of this program); with TARVO_STANDIN_LIBS naming a build's
//                         lib directory, the library files are the real built libraries, and
//                         bin gets the launcher (tarvorun.exe) from TARVO_STANDIN_LAUNCHER
//   tarvo.nt.min.1.0 /Y   unpacks include and mpid\nt_tcp, mpid\ch2, mpid\util
//   tarvo.nt.src.1.0 /Y   unpacks the source tree src
//   Drosk, Malvet -RegServer / -UnRegServer   add / remove HKLM\SOFTWARE\Classes\TARVO.<name>;
//                         Drosk also the job server's application (AppID), Malvet the class
//                         of the configuration object (CLSID), as config_object.h names them
//   Ulvek -Service / -UnRegServer             create / delete the service "Ulvek"
//   regsvr32 /s <file>                        adds HKLM\SOFTWARE\Classes\TARVO.regsvr32.<file>
// Every run first appends "<name>\t<current directory>\t<arguments...>\n" to standins.log in
// its host's directory. A name listed in TARVO_STANDIN_HANG (comma-separated) then waits,
// doing nothing, until its host's directory is gone (at most 120 s); one listed in
// TARVO_STANDIN_FAIL exits with 3 without doing anything. While it runs, the program holds a
// lock on its own file, as a running program holds its image.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/config_object.h"
#include "host/drives.h"
#include "host/services.h"
#include "platform/host_state.h"
#include "platform/last_error.h"
#include "platform/registry.h"

namespace fs = std::filesystem;
namespace th = tarvo::host;
namespace tp = tarvo::platform;

namespace {

std::string OwnName(fs::path *self) {
  std::error_code ec;
  *self = fs::read_symlink("/proc/self/exe", ec);
  std::string name = self->filename();
  if (tp::FoldCase(name).ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

bool Listed(const char *variable, const std::string &name) {
  const char *list = std::getenv(variable);
  if (!list) return false;
  std::string text = std::string(",") + list + ",";
  return tp::FoldCase(text).find("," + tp::FoldCase(name) + ",") != std::string::npos;
}

void WriteFile(const fs::path &file, const std::string &content) {
  fs::create_directories(file.parent_path());
  tp::WriteFileAtomically(file, content);
}

void CopyProgram(const fs::path &from, const fs::path &to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
}

void UnpackBinaries(const fs::path &self) {
  static constexpr const char *kLibraries[][2] = {{"tarvo_tcp.dll", "libtarvo_tcp.so"},
                                                  {"tarvo_tcpd.dll", "libtarvo_tcpd.so"},
                                                  {"ptarvo_tcp.dll", "libptarvo_tcp.so"},
                                                  {"ptarvo_tcpd.dll", "libptarvo_tcpd.so"}};
  const char *built = std::getenv("TARVO_STANDIN_LIBS");
  for (const auto &library : kLibraries) {
    if (built) {
      CopyProgram(fs::path(built) / library[1], fs::path("lib") / library[0]);
    } else {
      WriteFile(fs::path("lib") / library[0], std::string("library ") + library[0] + "\n");
    }
  }
  for (const char *sibling : {"Setup", "Drosk", "Malvet", "Ulvek", "Zendro", "Ornib"}) {
    CopyProgram(self, fs::path("bin") / (std::string(sibling) + ".exe"));
  }
  if (const char *launcher = std::getenv("TARVO_STANDIN_LAUNCHER")) {
    CopyProgram(launcher, fs::path("bin") / "tarvorun.exe");
  }
}

void SetKey(const std::string &key, bool present) {
  if (!present) {
    tp::RegDeleteKey(tp::HKEY_LOCAL_MACHINE, key.c_str());
    return;
  }
  tp::HKEY handle = nullptr;
  if (tp::RegCreateKeyEx(tp::HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr,
                         tp::REG_OPTION_NON_VOLATILE, tp::KEY_ALL_ACCESS, nullptr, &handle,
                         nullptr) == ERROR_SUCCESS) {
    tp::RegCloseKey(handle);
  }
}

void SetUlvekService(bool present) {
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return;
  if (present) {
    std::string path = th::CurrentDirectory() + "\\Ulvek.exe";
    SC_HANDLE service =
        CreateService(manager, "Ulvek", "Ulvek launch server", SERVICE_ALL_ACCESS,
                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                      path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service) CloseServiceHandle(service);
  } else if (SC_HANDLE service = OpenService(manager, "Ulvek", SERVICE_ALL_ACCESS)) {
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
}

void Act(const std::string &name, const std::vector<std::string> &args, const fs::path &self) {
  std::string word = args.empty() ? "" : tp::FoldCase(args[0]);
  std::string folded = tp::FoldCase(name);
  if (word == "/y") {
    if (folded == "tarvo.nt.bin.1.0") UnpackBinaries(self);
    if (folded == "tarvo.nt.min.1.0") {
      WriteFile("include/mpi.h", "/* mpi.h */\n");
      for (const char *dir : {"mpid/nt_tcp", "mpid/ch2", "mpid/util"}) {
        WriteFile(fs::path(dir) / "README", std::string(dir) + "\n");
      }
    }
    if (folded == "tarvo.nt.src.1.0") WriteFile("src/README", "sources\n");
  } else if (folded == "ulvek" && word == "-service") {
    SetUlvekService(true);
  } else if (folded == "ulvek" && word == "-unregserver") {
    SetUlvekService(false);
  } else if (word == "-regserver" || word == "-unregserver") {
    bool present = word == "-regserver";
    SetKey("SOFTWARE\\Classes\\TARVO." + name, present);
    // The job server registers its application, the system server the configuration object.
    if (folded == "drosk") {
      SetKey(std::string("SOFTWARE\\Classes\\AppID\\") + th::kJobServerAppId, present);
    }
    if (folded == "malvet") {
      SetKey(std::string("SOFTWARE\\Classes\\CLSID\\") + th::kConfigObjectClassId, present);
    }
  } else if (folded == "regsvr32" && args.size() == 2 && word == "/s") {
    SetKey("SOFTWARE\\Classes\\TARVO.regsvr32." + args[1], true);
  }
}

}  // namespace

int main(int argc, char **argv) {
  fs::path self;
  std::string name = OwnName(&self);
  int image = open(self.c_str(), O_RDONLY | O_CLOEXEC);
  if (image >= 0) flock(image, LOCK_SH);

  std::vector<std::string> args(argv + 1, argv + argc);
  tp::HostDirectory host;
  if (tp::ResolveHost(nullptr, &host) != ERROR_SUCCESS) return 2;
  std::string line = name + "\t" + th::CurrentDirectory();
  for (const std::string &arg : args) line += "\t" + tp::EscapeField(arg);
  tp::AppendToFile(host.dir / "standins.log", line + "\n");

  if (Listed("TARVO_STANDIN_HANG", name)) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (tp::IsDirectory(host.dir) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  if (Listed("TARVO_STANDIN_FAIL", name)) return 3;
  Act(name, args, self);
  return 0;
}
