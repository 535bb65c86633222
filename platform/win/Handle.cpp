/*
 * Maps handle values to shared objects through one mutex-guarded table and routes the file and
 * pipe calls to the object behind a handle. Reads, writes and peeks take their own reference under
 * the lock and do the work after releasing it, so a blocking call does not hold up the table.
 * Closing removes the entry, while a call already running keeps its object alive.
 */
#include "platform/win/Handle.h"

#include <mutex>
#include <unordered_map>

namespace WinHandle
{
namespace
{
struct Table
{
    std::mutex lock;
    std::unordered_map<HANDLE, std::shared_ptr<Object>> objects;
    // Handle values are never reused, so a stale handle cannot reach a newer object.
    ULONG_PTR next = 0x1000;
};

Table& TheTable()
{
    // Built on the first call, which C++ makes thread-safe, so handles can be registered even
    // during static initialisation.
    static Table table;
    return table;
}
} // namespace

bool Object::Read(void*, DWORD, DWORD* done)
{
    if (done)
        *done = 0;
    return false;
}

bool Object::Write(const void*, DWORD, DWORD* done)
{
    if (done)
        *done = 0;
    return false;
}

bool Object::Peek(void*, DWORD, DWORD* done, DWORD* available)
{
    if (done)
        *done = 0;
    if (available)
        *available = 0;
    return false;
}

HANDLE Register(std::shared_ptr<Object> object)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    // The number is just a key and is never dereferenced: the first handles are 0x1000, 0x1004,
    // 0x1008.
    HANDLE h = reinterpret_cast<HANDLE>(t.next);
    t.next += 4;
    t.objects.emplace(h, std::move(object));
    return h;
}

std::shared_ptr<Object> Lookup(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(handle);
    return it == t.objects.end() ? nullptr : it->second;
}
} // namespace WinHandle

BOOL CloseHandle(HANDLE handle)
{
    std::shared_ptr<WinHandle::Object> object;
    {
        WinHandle::Table& t = WinHandle::TheTable();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.objects.find(handle);
        if (it == t.objects.end())
            return FALSE;
        // Moving the reference out lets the destructor run after the lock is released; one that
        // closed another handle under it would lock this non-recursive mutex twice.
        object = std::move(it->second);
        t.objects.erase(it);
    }
    // The object (and its descriptor) goes when the last running call on it returns.
    object.reset();
    return TRUE;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD size, DWORD* read, void*)
{
    auto object = WinHandle::Lookup(handle);
    if (!object)
    {
        if (read)
            *read = 0;
        return FALSE;
    }
    return object->Read(buffer, size, read) ? TRUE : FALSE;
}

BOOL WriteFile(HANDLE handle, const void* data, DWORD size, DWORD* written, void*)
{
    auto object = WinHandle::Lookup(handle);
    if (!object)
    {
        if (written)
            *written = 0;
        return FALSE;
    }
    return object->Write(data, size, written) ? TRUE : FALSE;
}

BOOL PeekNamedPipe(HANDLE handle, void* buffer, DWORD size, DWORD* read, DWORD* totalAvailable,
                   DWORD* leftThisMessage)
{
    // Set before the lookup, so it is 0 on failure as well.
    if (leftThisMessage)
        *leftThisMessage = 0;
    auto object = WinHandle::Lookup(handle);
    if (!object)
    {
        if (read)
            *read = 0;
        if (totalAvailable)
            *totalAvailable = 0;
        return FALSE;
    }
    return object->Peek(buffer, size, read, totalAvailable) ? TRUE : FALSE;
}
