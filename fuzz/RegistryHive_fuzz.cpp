// A registry hive's file: loaded, then changed and written back.
#include "fuzz/FuzzScratch.h"
#include "platform/win/RegistryHive.h"
#include "platform/win/WinError.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("VNSM_PLATFORM_ROOT", FuzzScratch::Dir().c_str(), 1);
    setenv("VNSM_REGISTRY_ADMIN", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzScratch::WriteFile("registry/HKEY_CURRENT_USER.json", data, size);
    CRegistryHive hive(L"HKEY_CURRENT_USER");
    const bool loaded = hive.Load() == 0;
    const LONG changed = hive.Change(
        [](CRegistryHive& h)
        {
            CRegistryHive::Key& key = h.Create(L"Software\\Fuzz");
            key.values[L"v"] = CRegistryHive::Value{L"v", 1, std::string("x\0", 2)};
            h.HasSubKeys(L"Software");
            h.Remove(L"Software\\Fuzz\\Gone", true);
            return static_cast<LONG>(ERROR_SUCCESS);
        });
    // A hive that loads takes the change, and the change is there when it is loaded again.
    if (loaded != (changed == ERROR_SUCCESS))
        std::abort();
    if (loaded)
    {
        CRegistryHive again(L"HKEY_CURRENT_USER");
        if (again.Load() != 0 || !again.Find(L"Software\\Fuzz"))
            std::abort();
    }
    return 0;
}
