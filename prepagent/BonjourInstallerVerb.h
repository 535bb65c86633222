#pragma once
// The agent's installer verb: opens "Bonjour.msi" from the agent's own folder (never the
// current one, which an elevated start must not trust) with the desktop opener and waits for
// it. No Linux package ships that file: there Bonjour is avahi-daemon from the package manager,
// and the verb says so and ends with kAgentNoInstaller.
int BonjourInstallerVerb();
