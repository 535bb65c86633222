/*
 * Keeps one process-wide table from class name, matched without regard to case, to a creator and a
 * base name, guarded by a mutex.
 */
#include "platform/soui/core/SObjectFactory.h"

#include "platform/soui/controls/SControlRegistry.h"
#include "platform/soui/core/SWindow.h"

namespace SOUI
{
SObjectFactory& SObjectFactory::Get()
{
    // Used until the process ends; the kit's own classes are there from the start.
    static SObjectFactory* factory = []
    {
        // Registration goes through f: calling Get here would re-enter the static's own
        // initialisation.
        auto* f = new SObjectFactory;
        f->Register<SWindow>(1);
        RegisterKitControls(*f);
        return f;
    }();
    return *factory;
}

bool SObjectFactory::RegisterObjectClass(const SStringW& name, int kind, const SStringW& baseName, Creator create)
{
    if (name.empty() || !create)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // try_emplace leaves an existing entry untouched and reports false.
    return m_classes.try_emplace(name, Entry{kind, baseName, std::move(create)}).second;
}

bool SObjectFactory::Unregister(const SStringW& name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_classes.erase(name) > 0;
}

SObject* SObjectFactory::CreateObject(const SStringW& name) const
{
    Creator create;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_classes.find(name);
        if (it == m_classes.end())
            return nullptr;
        // Copied so that the lock is released before the creator runs. The mutex is not recursive,
        // so a constructor that asked the factory for something would otherwise deadlock.
        create = it->second.create;
    }
    return create();
}

SStringW SObjectFactory::BaseName(const SStringW& name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_classes.find(name);
    return it == m_classes.end() ? SStringW() : it->second.base;
}

bool SObjectFactory::IsRegistered(const SStringW& name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_classes.count(name) > 0;
}
} // namespace SOUI
