#pragma once
// The agent's installer verb. On Linux the Bonjour service is avahi-daemon, and the system's
// installer is the package manager: PackageKit (pkcon) where it can do it, else apt-get (the agent
// runs as root), the system's own. In tests where the agent is not root, VNSM_PKCON and
// VNSM_APT_GET name other programs (empty: none). The whole install has a time budget
// (VNSM_INSTALL_TIMEOUT_MS); afterwards the service is started.
// Exit codes: done, failed (the package manager refused), no installer, timed out, or the start's.
int BonjourInstallerVerb();

inline constexpr const wchar_t* kBonjourPackage = L"avahi-daemon";
inline constexpr long long kBonjourInstallBudgetMs = 15LL * 60 * 1000;
