/*
 * Plays a service manager on top of a JSON file. Query, Start, Stop and Put go through Modify,
 * which parses the table, runs one change and writes it back under the exclusive lock, while Get
 * and ActiveDependents only read. Start and Stop may leave a service pending with a number of
 * steps to go; no timer moves it on, but each Query takes one step through Advance. A caller
 * therefore has to keep querying to see the final state.
 */
#include "platform/win/ServiceTable.h"

#include "platform/win/JsonText.h"
#include "platform/win/LockedStore.h"
#include "platform/win/PlatformRoot.h"
#include "platform/win/PlatformText.h"

#include <cerrno>
#include <functional>
#include <json/json.h>
#include <set>

namespace
{
using Entries = std::vector<ServiceTableEntry>;

std::string U8(const std::wstring& s)
{
    return PlatformText::ToUtf8(s);
}
// A missing or mistyped text reads as empty, so a hand-written table may leave out fields.
std::wstring W(const Json::Value& v)
{
    return v.isString() ? PlatformText::FromUtf8(v.asString()) : std::wstring();
}
DWORD D(const Json::Value& v, DWORD fallback)
{
    return v.isUInt() ? v.asUInt() : fallback;
}
int I(const Json::Value& v, int fallback)
{
    return v.isInt() ? v.asInt() : fallback;
}

// Service names compare without regard to ASCII case, as the service manager's do.
bool SameName(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        wchar_t x = a[i], y = b[i];
        // Adding 32 turns A to Z into a to z (65 becomes 97). Other letters must match exactly.
        if (x >= L'A' && x <= L'Z')
            x += 32;
        if (y >= L'A' && y <= L'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

Json::Value ToJson(const ServiceTableEntry& e)
{
    const ServiceRecord& r = e.record;
    Json::Value o(Json::objectValue);
    o["name"] = U8(r.name);
    o["display_name"] = U8(r.displayName);
    o["type"] = Json::UInt(r.serviceType);
    o["start_type"] = Json::UInt(r.startType);
    o["error_control"] = Json::UInt(r.errorControl);
    o["tag_id"] = Json::UInt(r.tagId);
    o["binary_path"] = U8(r.binaryPath);
    o["start_name"] = U8(r.startName);
    o["description"] = U8(r.description);
    o["load_order_group"] = U8(r.loadOrderGroup);
    Json::Value deps(Json::arrayValue);
    for (const auto& d : r.dependencies)
        deps.append(U8(d));
    o["dependencies"] = deps;
    o["state"] = Json::UInt(r.state);
    o["check_point"] = Json::UInt(r.checkPoint);
    o["wait_hint"] = Json::UInt(r.waitHint);
    o["pid"] = Json::UInt(r.processId);
    o["start_steps"] = e.startSteps;
    o["stop_steps"] = e.stopSteps;
    o["pending_left"] = e.pendingLeft;
    o["start_error"] = Json::UInt(e.startError);
    o["stop_error"] = Json::UInt(e.stopError);
    o["start_ends_stopped"] = e.startEndsStopped;
    return o;
}

// Builds an entry from whatever fields are present and usable; the rest get defaults. Parse has
// already made sure that the name is a string.
ServiceTableEntry FromJson(const Json::Value& o)
{
    ServiceTableEntry e;
    ServiceRecord& r = e.record;
    r.name = W(o["name"]);
    r.displayName = W(o["display_name"]);
    // The fallback is the value ServiceRecord starts with, so the defaults stay in one place.
    r.serviceType = D(o["type"], r.serviceType);
    r.startType = D(o["start_type"], r.startType);
    r.errorControl = D(o["error_control"], r.errorControl);
    r.tagId = D(o["tag_id"], 0);
    r.binaryPath = W(o["binary_path"]);
    r.startName = W(o["start_name"]);
    r.description = W(o["description"]);
    r.loadOrderGroup = W(o["load_order_group"]);
    if (o["dependencies"].isArray())
        for (const auto& d : o["dependencies"])
            r.dependencies.push_back(W(d));
    r.state = D(o["state"], SERVICE_STOPPED);
    // A state outside 1 to 7 would match none of the cases elsewhere, so it counts as stopped.
    if (r.state < SERVICE_STOPPED || r.state > SERVICE_PAUSED)
        r.state = SERVICE_STOPPED;
    r.checkPoint = D(o["check_point"], 0);
    r.waitHint = D(o["wait_hint"], 0);
    r.processId = D(o["pid"], 0);
    e.startSteps = I(o["start_steps"], 0);
    e.stopSteps = I(o["stop_steps"], 0);
    e.pendingLeft = I(o["pending_left"], 0);
    e.startError = D(o["start_error"], 0);
    e.stopError = D(o["stop_error"], 0);
    e.startEndsStopped = o["start_ends_stopped"].isBool() && o["start_ends_stopped"].asBool();
    return e;
}

bool Parse(const std::string& text, Entries& entries)
{
    entries.clear();
    // Blank text is a table without services, not a damaged one, so the first Put can start from
    // an empty file.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return true;
    Json::Value root;
    if (!ParseJsonText(text, root))
        return false;
    if (!root.isObject() || !root["services"].isArray())
        return false;
    for (const auto& s : root["services"])
    {
        // One bad entry rejects the whole table; skipping it would drop that service at the next
        // write.
        if (!s.isObject() || !s["name"].isString())
            return false;
        entries.push_back(FromJson(s));
    }
    return true;
}

std::string Write(const Entries& entries)
{
    Json::Value root(Json::objectValue);
    Json::Value list(Json::arrayValue);
    for (const auto& e : entries)
        list.append(ToJson(e));
    root["services"] = list;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    // Keeps letters outside ASCII readable in the file instead of writing them as escapes.
    builder["emitUTF8"] = true;
    return Json::writeString(builder, root) + "\n";
}

DWORD FromErrno(int err)
{
    return CLockedStore::Win32Error(err);
}

// The first match wins. The pointer leads into the vector, so it is good only until entries are
// added or removed.
ServiceTableEntry* Find(Entries& entries, const std::wstring& name)
{
    for (auto& e : entries)
        if (SameName(e.record.name, name))
            return &e;
    return nullptr;
}

bool IsPending(DWORD state)
{
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
           state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
}

// One status query's worth of progress of a pending service; true when anything changed.
bool Advance(ServiceTableEntry& e)
{
    ServiceRecord& r = e.record;
    // A negative pendingLeft holds the service in its pending state for good, however often it is
    // queried.
    if (!IsPending(r.state) || e.pendingLeft < 0)
        return false;
    // With startSteps 2, Start leaves checkPoint 1 and pendingLeft 2. The first query makes that 2
    // and 1 and stays pending; the second brings pendingLeft to 0 and falls through to the final
    // state. An entry that is pending with 0 steps left finishes at once.
    if (e.pendingLeft > 0)
    {
        --e.pendingLeft;
        ++r.checkPoint;
        if (e.pendingLeft > 0)
            return true;
    }
    switch (r.state)
    {
    case SERVICE_START_PENDING:
    case SERVICE_CONTINUE_PENDING:
        // startEndsStopped plays a service that accepts the start and then ends; it has no effect
        // on a continue.
        r.state = e.startEndsStopped && r.state == SERVICE_START_PENDING ? SERVICE_STOPPED : SERVICE_RUNNING;
        break;
    case SERVICE_PAUSE_PENDING:
        r.state = SERVICE_PAUSED;
        break;
    default:
        r.state = SERVICE_STOPPED;
        break;
    }
    r.checkPoint = 0;
    r.waitHint = 0;
    if (r.state == SERVICE_STOPPED)
        r.processId = 0;
    return true;
}

// The running services that need `name`, deepest first.
void CollectDependents(const Entries& entries, const std::wstring& name, std::set<std::wstring>& seen,
                       std::vector<ServiceRecord>& out)
{
    for (const auto& e : entries)
    {
        bool needs = false;
        for (const auto& d : e.record.dependencies)
            needs = needs || SameName(d, name);
        // Dependents that are pending count as running here, because only the stopped state is
        // left out.
        if (!needs || e.record.state == SERVICE_STOPPED || seen.count(e.record.name))
            continue;
        // Marked before going deeper, so services that depend on each other in a circle do not
        // recurse forever.
        seen.insert(e.record.name);
        CollectDependents(entries, e.record.name, seen, out);
        // Added after its own dependents, which gives a usable stop order: if B needs A and C
        // needs B, asking for A yields C, then B.
        out.push_back(e.record);
    }
}

const DWORD kCorrupt = ERROR_INVALID_DATA;
} // namespace

CServiceTable::CServiceTable() = default;

CServiceTable::CServiceTable(std::string path) : m_path(std::move(path)) {}

std::string CServiceTable::Path() const
{
    // Worked out on each call; an empty m_path selects the machine-wide table.
    return m_path.empty() ? PlatformRoot::MachinePath("services/services.json") : m_path;
}

namespace
{
// Runs `change` on the entries under the exclusive lock; it returns 0 to save, or a Win32 error
// (or the special value 0xFFFFFFFF: "nothing to save, success").
constexpr DWORD kNoChange = 0xFFFFFFFF;

// An error from `change` is passed on and its edits are dropped with the local entries, so a
// change may fail halfway without harm to the file. A storage error takes precedence over the
// change's own result.
DWORD Modify(const std::string& path, const std::function<DWORD(Entries&)>& change)
{
    DWORD result = 0;
    int err = CLockedStore(path).Update(
        [&](std::string& content)
        {
            Entries entries;
            if (!Parse(content, entries))
            {
                result = kCorrupt;
                return false;
            }
            DWORD r = change(entries);
            if (r != 0)
            {
                // kNoChange skips the write but reports success to the caller.
                result = r == kNoChange ? 0 : r;
                return false;
            }
            content = Write(entries);
            return true;
        });
    return err ? FromErrno(err) : result;
}
} // namespace

// Asking for the status is also what moves a pending service on, so this needs the exclusive lock
// and, when something changed, a write.
DWORD CServiceTable::Query(const std::wstring& name, ServiceRecord& record)
{
    bool found = false;
    DWORD result = Modify(Path(),
                          [&](Entries& entries) -> DWORD
                          {
                              ServiceTableEntry* e = Find(entries, name);
                              if (!e)
                                  return ERROR_SERVICE_DOES_NOT_EXIST;
                              // Set before the save, so that a write failing afterwards can be
                              // told from a table that could not be opened or a name that is
                              // unknown.
                              found = true;
                              bool changed = Advance(*e);
                              // Copied after Advance, so the caller sees the state this query
                              // brought about.
                              record = e->record;
                              return changed ? 0 : kNoChange;
                          });
    // With found still false the change never reached the entry, so record is unset and has to
    // come from a plain read.
    if (result == ERROR_ACCESS_DENIED && !found)
    {
        // A table this process may not change still answers queries, without progress.
        ServiceTableEntry e;
        result = Get(name, e);
        if (result == 0)
            record = e.record;
        return result;
    }
    // Progress that could not be saved does not make the query fail.
    return found ? 0 : result;
}

DWORD CServiceTable::Start(const std::wstring& name)
{
    return Modify(Path(),
                  [&](Entries& entries) -> DWORD
                  {
                      ServiceTableEntry* e = Find(entries, name);
                      if (!e)
                          return ERROR_SERVICE_DOES_NOT_EXIST;
                      ServiceRecord& r = e->record;
                      // The checks run in a fixed order: a disabled service reports that even
                      // while it runs, and startError counts only for a service that could
                      // otherwise start.
                      if (r.startType == SERVICE_DISABLED)
                          return ERROR_SERVICE_DISABLED;
                      if (r.state != SERVICE_STOPPED)
                          return ERROR_SERVICE_ALREADY_RUNNING;
                      if (e->startError)
                          return e->startError;
                      // A made-up process id: with 3 entries in the table it is 1003, the same for
                      // each service started at that size, so it does not identify a service.
                      r.processId = 1000 + static_cast<DWORD>(entries.size());
                      if (e->startSteps == 0)
                      {
                          r.state = SERVICE_RUNNING;
                          return 0;
                      }
                      r.state = SERVICE_START_PENDING;
                      r.checkPoint = 1;
                      // A hint from the table is kept for this start. Advance clears it on
                      // completion, so a later start or stop gets 2000.
                      if (r.waitHint == 0)
                          r.waitHint = 2000;
                      e->pendingLeft = e->startSteps;
                      return 0;
                  });
}

DWORD CServiceTable::Stop(const std::wstring& name, ServiceRecord& record)
{
    return Modify(Path(),
                  [&](Entries& entries) -> DWORD
                  {
                      ServiceTableEntry* e = Find(entries, name);
                      if (!e)
                          return ERROR_SERVICE_DOES_NOT_EXIST;
                      ServiceRecord& r = e->record;
                      // Filled before the checks, so a refused stop still reports the current
                      // status. For an unknown name record is left alone.
                      record = r;
                      if (r.state == SERVICE_STOPPED)
                          return ERROR_SERVICE_NOT_ACTIVE;
                      if (IsPending(r.state))
                          return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
                      std::set<std::wstring> seen;
                      std::vector<ServiceRecord> dependents;
                      // Only whether the list is empty matters here. Stop does not take the
                      // dependents down itself; the caller stops them first, in the order
                      // ActiveDependents gives.
                      CollectDependents(entries, r.name, seen, dependents);
                      if (!dependents.empty())
                          return ERROR_DEPENDENT_SERVICES_RUNNING;
                      if (e->stopError)
                          return e->stopError;
                      if (e->stopSteps == 0)
                      {
                          r.state = SERVICE_STOPPED;
                          r.processId = 0;
                      }
                      else
                      {
                          r.state = SERVICE_STOP_PENDING;
                          r.checkPoint = 1;
                          if (r.waitHint == 0)
                              r.waitHint = 2000;
                          e->pendingLeft = e->stopSteps;
                      }
                      // Copied again, because the caller is promised the status after the request:
                      // stopped, or stop pending with its checkPoint and waitHint.
                      record = r;
                      return 0;
                  });
}

DWORD CServiceTable::ActiveDependents(const std::wstring& name, std::vector<ServiceRecord>& dependents)
{
    dependents.clear();
    std::string content;
    // A plain read without Advance, so listing dependents does not move pending services on.
    if (int err = CLockedStore(Path()).Read(content))
        return FromErrno(err);
    Entries entries;
    if (!Parse(content, entries))
        return kCorrupt;
    ServiceTableEntry* e = Find(entries, name);
    if (!e)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    // Starts with the service itself, so a circle of dependencies does not list it as its own
    // dependent. The stored spelling is used because the set compares exactly, while Find ignores
    // case.
    std::set<std::wstring> seen{e->record.name};
    CollectDependents(entries, e->record.name, seen, dependents);
    return 0;
}

DWORD CServiceTable::Put(const ServiceTableEntry& entry)
{
    if (entry.record.name.empty())
        return ERROR_INVALID_NAME;
    return Modify(Path(),
                  [&](Entries& entries) -> DWORD
                  {
                      // Replaces the whole entry, status and remaining steps included, and takes
                      // over the new spelling of the name. To alter one field, Get the entry first
                      // and put it back.
                      if (ServiceTableEntry* e = Find(entries, entry.record.name))
                          *e = entry;
                      else
                          entries.push_back(entry);
                      return 0;
                  });
}

// Returns the entry as stored, with no step of progress. On failure `entry` is not touched.
DWORD CServiceTable::Get(const std::wstring& name, ServiceTableEntry& entry) const
{
    std::string content;
    if (int err = CLockedStore(Path()).Read(content))
        return FromErrno(err);
    Entries entries;
    if (!Parse(content, entries))
        return kCorrupt;
    ServiceTableEntry* e = Find(entries, name);
    if (!e)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    entry = *e;
    return 0;
}
