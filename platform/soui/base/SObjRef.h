#pragma once
// Reference-counted kit objects. A new object starts with one reference, owned by its creator;
// CAutoRefPtr adds a reference when it takes a raw pointer and drops one when it lets go.
// Counts are atomic: bitmaps and fonts are shared with worker threads.
#include <atomic>
#include <cassert>
#include <utility>

namespace SOUI
{
struct IObjRef
{
    virtual long AddRef() = 0;
    virtual long Release() = 0;
    // Called when the last reference goes; deletes the object unless a class says otherwise.
    virtual void OnFinalRelease() = 0;

protected:
    virtual ~IObjRef() = default;
};

template <class T> class TObjRefImpl : public T
{
public:
    TObjRefImpl() = default;
    TObjRefImpl(const TObjRefImpl&) = delete;
    TObjRefImpl& operator=(const TObjRefImpl&) = delete;
    ~TObjRefImpl() override = default;

    long AddRef() override { return ++m_cRef; }
    long Release() override
    {
        long left = --m_cRef;
        if (left == 0)
            this->OnFinalRelease();
        return left;
    }
    void OnFinalRelease() override { delete this; }
    long GetRefCount() const { return m_cRef.load(); }

protected:
    std::atomic<long> m_cRef{1};
};

// As TObjRefImpl, deleting through the concrete class T2.
template <class T, class T2> class TObjRefImpl2 : public TObjRefImpl<T>
{
public:
    void OnFinalRelease() override { delete static_cast<T2*>(this); }
};

template <class T> class CAutoRefPtr
{
public:
    CAutoRefPtr() = default;
    CAutoRefPtr(std::nullptr_t) {}
    // Shares the object: adds a reference.
    CAutoRefPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CAutoRefPtr(const CAutoRefPtr& o) : CAutoRefPtr(o.m_p) {}
    CAutoRefPtr(CAutoRefPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U> CAutoRefPtr(const CAutoRefPtr<U>& o) : CAutoRefPtr(static_cast<T*>(o.get())) {}
    ~CAutoRefPtr()
    {
        if (m_p)
            m_p->Release();
    }

    CAutoRefPtr& operator=(const CAutoRefPtr& o)
    {
        CAutoRefPtr(o).Swap(*this);
        return *this;
    }
    CAutoRefPtr& operator=(CAutoRefPtr&& o) noexcept
    {
        CAutoRefPtr(std::move(o)).Swap(*this);
        return *this;
    }
    CAutoRefPtr& operator=(T* p)
    {
        CAutoRefPtr(p).Swap(*this);
        return *this;
    }
    CAutoRefPtr& operator=(std::nullptr_t)
    {
        CAutoRefPtr().Swap(*this);
        return *this;
    }

    T* operator->() const
    {
        assert(m_p);
        return m_p;
    }
    T& operator*() const { return *m_p; }
    operator T*() const { return m_p; }
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For creation functions that hand back an owned reference through T**.
    T** operator&()
    {
        assert(!m_p);
        return &m_p;
    }

    // Takes over a reference the caller owns.
    void Attach(T* p)
    {
        if (m_p)
            m_p->Release();
        m_p = p;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Swap(CAutoRefPtr& o) noexcept { std::swap(m_p, o.m_p); }

private:
    T* m_p = nullptr;
};

// A new object owned by the returned pointer alone.
template <class T, class... Args> CAutoRefPtr<T> MakeRef(Args&&... args)
{
    CAutoRefPtr<T> p;
    p.Attach(new T(std::forward<Args>(args)...));
    return p;
}
} // namespace SOUI
