// Gives each test its own host-state root (TARVO_ROOT) and local host name (TARVO_HOST), both
// restored and the root removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/host_state.h"

class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

  void Set(const char *value) {
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class HostStateTest : public ::testing::Test {
 protected:
  static constexpr const char *kLocalHost = "testhost";

  HostStateTest()
      : root_(MakeRoot()),
        root_env_("TARVO_ROOT", root_.c_str()),
        host_env_("TARVO_HOST", kLocalHost) {}
  ~HostStateTest() override { std::filesystem::remove_all(root_); }

  const std::filesystem::path &root() const { return root_; }

  std::filesystem::path HostDir(const std::string &host = kLocalHost) const {
    return root_ / "hosts" / host;
  }

  // Makes another host of the network, reachable from now on.
  std::filesystem::path AddHost(const std::string &host) {
    std::filesystem::create_directories(HostDir(host));
    return HostDir(host);
  }

  // Puts a plain file where the host keeps one of its directories, so that nothing can be
  // written below it (root may write anywhere, so permissions would not do).
  void BlockHostDir(const std::string &name) {
    std::filesystem::create_directories(HostDir());
    std::filesystem::remove_all(HostDir() / name);
    std::FILE *file = std::fopen((HostDir() / name).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }

 private:
  static std::filesystem::path MakeRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    return pattern;
  }

  std::filesystem::path root_;
  ScopedEnv root_env_;
  ScopedEnv host_env_;
};
