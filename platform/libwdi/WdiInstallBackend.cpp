/*
 * Holds the one install back end that callers share, under a lock; Get creates the store back end
 * when none is set.
 */
#include "platform/libwdi/WdiInstallBackend.h"

#include "platform/libwdi/WdiStoreBackend.h"

#include <mutex>

namespace
{
std::mutex g_lock;
std::shared_ptr<IWdiInstallBackend> g_backend;
} // namespace

std::shared_ptr<IWdiInstallBackend> WdiInstallBackend::Get()
{
    std::lock_guard lock(g_lock);
    if (!g_backend)
        g_backend = std::make_shared<CWdiStoreBackend>();
    return g_backend;
}

std::shared_ptr<IWdiInstallBackend> WdiInstallBackend::Set(std::shared_ptr<IWdiInstallBackend> backend)
{
    std::lock_guard lock(g_lock);
    // Null if none was set or made yet; handing that null back to Set later makes Get create a
    // store back end.
    auto previous = std::move(g_backend);
    g_backend = std::move(backend);
    return previous;
}
