// The package key HKLM\SOFTWARE\TARVO and SystemRoot of any host, reached through the remote
// registry (the local host under its own name too). Each helper answers success or failure;
// the caller writes what the user sees. Host names that the wizard does not accept
// (IsAcceptableHostName) fail every helper.
#pragma once

#include <string>

#include "platform/registry.h"

inline constexpr const char *kWizardPackageKey = "SOFTWARE\\TARVO";

// HKLM of the host, or null.
tarvo::platform::HKEY ConnectHostRegistry(const char *host);

// The package key of the host with full access, created when missing; or null.
tarvo::platform::HKEY CreateHostPackageKey(const char *host);

// Whether the key's default value reads "Installed" (case ignored).
bool IsInstalledOnHost(const char *host);

// Reads "Hosts" into out (kHostsValueSize bytes, always terminated; a missing value leaves
// it empty). False when the host's registry or the key cannot be opened.
bool ReadHostsValue(const char *host, char *out);

// The host's SystemRoot (at most 259 characters) and its drive letter. False when the
// registry, the key or the value cannot be read, or the value does not begin "X:\".
bool GetRemoteSystemRoot(const char *host, char *drive, char *path);

bool DeletePackageKey(const char *host);

// Sets "Hosts" in the existing key; false when the key is missing or the write fails.
bool WriteHostsValue(const char *host, const char *value);

// A REG_SZ value with its terminator counted; false when it cannot be set.
bool SetStringValue(tarvo::platform::HKEY key, const char *name, const std::string &text);
