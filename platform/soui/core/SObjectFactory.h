#pragma once
// Makes kit objects by their XML class name. A name is registered once: a later registration of
// the same name is refused, so a program's own class never silently replaces another.
#include "platform/soui/core/SObject.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace SOUI
{
class SObjectFactory
{
public:
    using Creator = std::function<SObject*()>;
    static SObjectFactory& Get();

    // kind: 1 window, 2 skin (as the program registers them). False when the name is taken.
    bool RegisterObjectClass(const SStringW& name, int kind, const SStringW& baseName, Creator create);
    template <typename T>
    bool Register(int kind = 1, const SStringW& baseName = SStringW())
    {
        return RegisterObjectClass(T::GetClassName(), kind, baseName, [] { return new T(); });
    }
    bool Unregister(const SStringW& name);
    // A new object of the class (caller owns it), or null for an unknown name.
    SObject* CreateObject(const SStringW& name) const;
    // The base class name a class was registered with (empty when none or unknown).
    SStringW BaseName(const SStringW& name) const;
    bool IsRegistered(const SStringW& name) const;

private:
    struct Entry
    {
        int kind;
        SStringW base;
        Creator create;
    };
    mutable std::mutex m_lock;
    std::map<SStringW, Entry, NoCaseLess> m_classes;
};
} // namespace SOUI
