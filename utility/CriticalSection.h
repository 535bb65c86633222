#pragma once
// A re-entrant lock with an owner, and its scope guard. Leave from a thread that does not
// own the section does nothing, so a stray Leave cannot unlock another thread's section.
#include <atomic>
#include <mutex>
#include <thread>

class CCriticalSection
{
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // The lock is usable from construction to destruction; these keep the call sites of
    // code that initialises and deletes sections explicitly.
    void Init() {}
    void Delete() {}

    void Enter();
    bool TryEnter();
    void Leave();

    // True when the calling thread holds the section.
    bool IsOwnedByCurrentThread() const;

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0; // changed by the owner only
};

class CAutoLock
{
public:
    explicit CAutoLock(CCriticalSection* section, bool enable = true) : m_section(section), m_enable(enable)
    {
        if (m_enable && m_section)
            m_section->Enter();
    }
    ~CAutoLock()
    {
        if (m_enable && m_section)
            m_section->Leave();
    }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCriticalSection* m_section;
    bool m_enable;
};
