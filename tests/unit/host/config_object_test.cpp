// The sibling servers' configuration object: where it can be created, and the run-as account
// it sets.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

#include <fstream>

#include "host/config_object.h"
#include "platform/host_state_fixture.h"
#include "platform/last_error.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
namespace th = tarvo::host;
namespace tp = tarvo::platform;

class ConfigObjectTest : public HostStateTest {
 protected:
  ConfigObjectTest() {
    AddHost("other");
    AddHost("bare");
    for (const char *host : {"", "\\\\other"}) {
      MakeKey(host, std::string("SOFTWARE\\Classes\\CLSID\\") + th::kConfigObjectClassId);
      MakeKey(host, std::string("SOFTWARE\\Classes\\AppID\\") + th::kJobServerAppId);
    }
  }

  static void MakeKey(const char *host, const std::string &path) {
    tp::HKEY hive = nullptr, key = nullptr;
    ASSERT_EQ(tp::RegConnectRegistry(host, tp::HKEY_LOCAL_MACHINE, &hive), ERROR_SUCCESS);
    ASSERT_EQ(tp::RegCreateKeyEx(hive, path.c_str(), 0, nullptr, tp::REG_OPTION_NON_VOLATILE,
                                 tp::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    tp::RegCloseKey(key);
    tp::RegCloseKey(hive);
  }
};

struct CreateCase {
  const char *host;
  DWORD context;
  HRESULT result;
};

class CreateConfigObjectTest : public ConfigObjectTest,
                               public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateConfigObjectTest, NeedsTheClassAndARemoteContextForAnotherHost) {
  th::ConfigObject *object = nullptr;
  EXPECT_EQ(th::CreateConfigObject(GetParam().host, GetParam().context, &object),
            GetParam().result);
  EXPECT_EQ(object != nullptr, GetParam().result == S_OK);
  if (object) th::ReleaseConfigObject(object);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, CreateConfigObjectTest,
    ::testing::Values(CreateCase{nullptr, CLSCTX_SERVER, S_OK},
                      CreateCase{"TESTHOST", CLSCTX_LOCAL_SERVER, S_OK},
                      CreateCase{"other", CLSCTX_REMOTE_SERVER, S_OK},
                      CreateCase{"\\\\other", CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
                      CreateCase{"bare", CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG},
                      CreateCase{"nowhere", CLSCTX_REMOTE_SERVER,
                                 HRESULT_FROM_WIN32(ERROR_BAD_NETPATH)},
                      CreateCase{nullptr, 0, E_INVALIDARG}));

struct AccountCase {
  const char *account;
  const char *password;
  bool registered_application;
  LONG error;
};

class RunAsAccountTest : public ConfigObjectTest,
                         public ::testing::WithParamInterface<AccountCase> {};

TEST_P(RunAsAccountTest, RecordsTheAccountButNeverThePassword) {
  const AccountCase &c = GetParam();
  th::ConfigObject *object = nullptr;
  ASSERT_EQ(th::CreateConfigObject("other", CLSCTX_REMOTE_SERVER, &object), S_OK);
  LONG error = -1;
  std::string message;
  std::string application =
      c.registered_application ? th::kJobServerAppId : "{00000000-0000-0000-0000-000000000000}";
  EXPECT_EQ(th::SetRunAsAccount(object, application, c.account, c.password, &error, &message),
            S_OK);
  th::ReleaseConfigObject(object);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(message.empty(), c.error == 0);

  tp::HKEY hive = nullptr, key = nullptr;
  ASSERT_EQ(tp::RegConnectRegistry("other", tp::HKEY_LOCAL_MACHINE, &hive), ERROR_SUCCESS);
  std::string path = std::string("SOFTWARE\\Classes\\AppID\\") + th::kJobServerAppId;
  ASSERT_EQ(tp::RegOpenKeyEx(hive, path.c_str(), 0, tp::KEY_READ, &key), ERROR_SUCCESS);
  char value[100] = {};
  DWORD size = sizeof value;
  LONG read =
      tp::RegQueryValueEx(key, "RunAs", nullptr, nullptr, reinterpret_cast<BYTE *>(value), &size);
  char hash[crypto_pwhash_STRBYTES] = {};
  DWORD hash_size = sizeof hash - 1;
  LONG hash_read = tp::RegQueryValueEx(key, th::kRunAsPasswordValue, nullptr, nullptr,
                                       reinterpret_cast<BYTE *>(hash), &hash_size);
  tp::RegCloseKey(key);
  // The password is kept as a salted hash that verifies it, and as nothing else.
  if (c.error == 0) {
    ASSERT_EQ(hash_read, ERROR_SUCCESS);
    EXPECT_EQ(crypto_pwhash_str_verify(hash, c.password, std::strlen(c.password)), 0);
    EXPECT_NE(crypto_pwhash_str_verify(hash, "other", 5), 0);
  } else {
    EXPECT_EQ(hash_read, ERROR_FILE_NOT_FOUND);
  }
  tp::RegCloseKey(hive);
  if (c.error == 0) {
    EXPECT_EQ(read, ERROR_SUCCESS);
    EXPECT_STREQ(value, c.account);
  } else {
    EXPECT_EQ(read, ERROR_FILE_NOT_FOUND);
  }
  // No file of any host holds the password.
  for (const auto &entry : fs::recursive_directory_iterator(root())) {
    if (!entry.is_regular_file() || !*c.password) continue;
    std::ifstream in(entry.path());
    std::string content{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(content.find(c.password), std::string::npos) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Accounts, RunAsAccountTest,
                         ::testing::Values(AccountCase{"LAB\\jobs", "s3cret-pw", true, 0},
                                           AccountCase{"jobs", "s3cret-pw", true, 1},
                                           AccountCase{"\\jobs", "s3cret-pw", true, 1},
                                           AccountCase{"LAB\\", "s3cret-pw", true, 1},
                                           AccountCase{"LAB\\a\\b", "s3cret-pw", true, 1},
                                           AccountCase{"LAB\\jobs", "", true, 1},
                                           AccountCase{"LAB\\jobs", "s3cret-pw", false, 2}));

}  // namespace
