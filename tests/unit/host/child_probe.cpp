// A child program for the host-state tests. Writes its arguments, one per line, and then its
// working directory to probe.out in its working directory. With the first argument "sleep" it
// then waits until a file "release" appears there (at most 30 s); with "exit=N" it exits with N.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char **argv) {
  {
    std::ofstream out("probe.out");
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
    out << std::filesystem::current_path().string() << '\n';
  }
  std::string first = argc > 1 ? argv[1] : "";
  if (first == "sleep") {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists("release") && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (first.starts_with("exit=")) return std::atoi(first.c_str() + 5);
  return 0;
}
