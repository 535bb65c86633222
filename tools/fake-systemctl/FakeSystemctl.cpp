// A stand-in for systemctl on machines without systemd: answers "show", "start" and "stop" for
// the units listed in the file $VNSM_FAKE_SYSTEMCTL_STATE, one per line:
//   <unit> <LoadState> <ActiveState> <UnitFileState> [fail]
// A start leaves a unit "activating" for one "show", then "active" (or "failed" with the fifth
// word "fail"); a stop leaves it "deactivating" for one "show", then "inactive". Every call's
// arguments are appended to $VNSM_FAKE_SYSTEMCTL_LOG, one call per line, separated by blanks.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// One line of the state file. fail is empty unless the line has a fifth word.
struct Unit
{
    std::string name, load, active, file, fail;
};

// An unset variable reads as empty, so callers need not handle a null pointer.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A line with fewer than four words is skipped, and a file that cannot be opened gives an empty
// list.
std::vector<Unit> Load(const std::string& path)
{
    std::vector<Unit> units;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        Unit u;
        if (words >> u.name >> u.load >> u.active >> u.file)
        {
            // May fail for want of a fifth word; fail then stays empty and the unit is kept all
            // the same.
            words >> u.fail;
            units.push_back(u);
        }
    }
    return units;
}

// Rewrites the whole file from the list, so lines that Load skipped are gone afterwards.
void Save(const std::string& path, const std::vector<Unit>& units)
{
    std::ofstream out(path, std::ios::trunc);
    for (const auto& u : units)
        out << u.name << ' ' << u.load << ' ' << u.active << ' ' << u.file << ' ' << u.fail << '\n';
}

// Points into the vector, so the result holds only while no unit is added or removed; changes made
// through it are what Save writes.
Unit* Find(std::vector<Unit>& units, const std::string& name)
{
    for (auto& u : units)
        if (u.name == name)
            return &u;
    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (std::string log = Env("VNSM_FAKE_SYSTEMCTL_LOG"); !log.empty())
    {
        std::ofstream out(log, std::ios::app);
        for (size_t i = 0; i < args.size(); ++i)
            out << (i ? " " : "") << args[i];
        out << '\n';
    }
    const std::string statePath = Env("VNSM_FAKE_SYSTEMCTL_STATE");
    std::vector<Unit> units = Load(statePath);
    std::string verb, unitName;
    for (const auto& a : args)
    {
        // Options are skipped wherever they stand. One whose value is a separate word would have
        // that word taken for the verb or unit.
        if (a.rfind("--", 0) == 0)
            continue;
        if (verb.empty())
            verb = a;
        else if (unitName.empty())
            unitName = a;
    }
    Unit* unit = Find(units, unitName);

    if (verb == "show")
    {
        if (!unit)
        {
            // For "show" an unknown unit is an answer, not an error: the exit code is 0.
            std::printf(
                "LoadState=not-found\nActiveState=inactive\nUnitFileState=\nDescription=%s\nMainPID=0\n",
                unitName.c_str());
            return 0;
        }
        // The name up to its first dot, or all of it without one: "foo.service" gives "foo".
        const std::string base = unit->name.substr(0, unit->name.find('.'));
        std::printf("LoadState=%s\nActiveState=%s\nUnitFileState=%s\nDescription=%s daemon\n"
                    "ExecStart={ path=/usr/sbin/%s ; argv[]=/usr/sbin/%s -s ; ignore_errors=no }\n"
                    "MainPID=%d\nUser=\nRequires=dbus.socket system.slice\n",
                    unit->load.c_str(), unit->active.c_str(), unit->file.c_str(), base.c_str(), base.c_str(),
                    base.c_str(), unit->active == "active" ? 4242 : 0);
        // Moves on only after printing, so this call still reports the passing state and the next
        // one the final state.
        if (unit->active == "activating")
            unit->active = unit->fail == "fail" ? "failed" : "active";
        else if (unit->active == "deactivating")
            unit->active = "inactive";
        Save(statePath, units);
        return 0;
    }
    if (verb == "start" || verb == "stop")
    {
        if (!unit || unit->load == "not-found")
        {
            std::fprintf(stderr, "Failed to %s %s: Unit %s not found.\n", verb.c_str(), unitName.c_str(),
                         unitName.c_str());
            // Unlike "show", starting or stopping an unknown unit fails, with an exit code
            // distinct from the 1 for a masked unit.
            return 5;
        }
        if (verb == "start" && unit->load == "masked")
        {
            std::fprintf(stderr, "Failed to start %s: Unit %s is masked.\n", unitName.c_str(),
                         unitName.c_str());
            return 1;
        }
        // Only the passing state is stored; a later "show" completes the change.
        unit->active = verb == "start" ? "activating" : "deactivating";
        Save(statePath, units);
        return 0;
    }
    std::fprintf(stderr, "Unknown command verb %s.\n", verb.c_str());
    return 1;
}
