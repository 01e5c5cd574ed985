// Simulated hosts for the wizard: the local host "testhost" with the package's files in the
// wizard's current directory D:\, and remote hosts laid out the same way.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/drives.h"
#include "script_driver.h"
#include "simulated_host.h"

class WizardTest : public SimulatedHostTest {
 protected:
  WizardTest() {
    ProvisionHost();
    PlaceArchives();
    std::filesystem::copy_file(TARVOIS, Real("D:\\tarvois.exe"));
    SetCurrentDirectory("D:\\");
  }

  void AddRemoteHost(const std::string &host) {
    AddHost(host);
    ProvisionHost(false, host);
  }

  // Welcome, Target, Location with the location's radio, up to the page after it.
  static void ToLocation(ScriptDriver &wizard, int location_radio) {
    wizard.Start();
    wizard.Next();
    wizard.Next();
    wizard.Click(location_radio);
    wizard.Next();
  }

  // Configuration (as it stands) and the Job Server page with a valid account, to Summary.
  static void ToSummary(ScriptDriver &wizard) {
    wizard.Next();
    wizard.Type(kAccountEdit, "LAB\\jobs");
    wizard.Type(kPasswordEdit, "s3cret-pw");
    wizard.Type(kConfirmEdit, "s3cret-pw");
    wizard.Next();
  }

  // From the start to the install on the location, joining the group that host belongs to.
  static void InstallJoining(ScriptDriver &wizard, int location_radio, const char *host) {
    ToLocation(wizard, location_radio);
    wizard.Select(kHostList, host);
    wizard.Next();
    ToSummary(wizard);
    wizard.Next();
  }

  // Welcome to Progress with the kind's radio, the listed entries deselected.
  static void ToProgress(ScriptDriver &wizard, const std::vector<std::string> &deselect,
                         int kind_radio) {
    wizard.Start();
    wizard.Click(kUninstallRadio);
    wizard.Next();
    for (const std::string &host : deselect) wizard.Select(kHostList, host);
    wizard.Next();
    wizard.Click(kind_radio);
    wizard.Next();
    ASSERT_EQ(wizard.Page(), "Progress");
  }

  std::string HostsValue(const std::string &host) {
    auto value = ReadValue(kPackageKey, "Hosts", host);
    return value ? value->data : "<none>";
  }
};
