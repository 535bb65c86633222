/*
 * Runs WebKit on a dedicated GTK thread and passes work between it and the UI thread. Work for GTK
 * goes in as GLib sources, which Call waits for and Post doesn't; work for the UI goes through a
 * locked queue and a window message that drains it. The views and script bindings belong to the UI
 * thread, the web context to the GTK thread. Start must come first, on the thread that will pump
 * messages; Stop takes down the views, the context and the window in that order, while the GTK
 * thread stays up for a later Start.
 */
#include "platform/wke/WkeEngine.h"

#include "platform/wke/WkeView.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wke
{
namespace
{
std::atomic<Engine*> g_engine{nullptr};
const wchar_t* const kUiClass = L"WkeEngineEvents";
constexpr UINT kUiWake = 0x8000 + 0x3A1; // WM_APP + n

// Heap box that lets a std::function travel through GLib's plain data pointer.
struct Invocation
{
    std::function<void()> fn;
};

// Returning G_SOURCE_REMOVE makes the source run once; its destruction then frees the Invocation.
gboolean RunInvocation(gpointer data)
{
    static_cast<Invocation*>(data)->fn();
    return G_SOURCE_REMOVE;
}

// Creates each parent in turn: "/a/b" makes "/a", then "/a/b". Results are ignored, since folders
// that already exist fail too.
void MakeFolder(const std::string& folder)
{
    for (size_t pos = 1; pos != std::string::npos;)
    {
        pos = folder.find('/', pos + 1);
        ::mkdir(folder.substr(0, pos).c_str(), 0700);
    }
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}
} // namespace

Engine* Engine::Get()
{
    return g_engine;
}

namespace
{
// Holds no thread's id until GTK has started, so OnGtkThread is false before then.
std::thread::id g_gtkThread;
} // namespace

bool Engine::OnGtkThread()
{
    return std::this_thread::get_id() == g_gtkThread;
}

// Tries once per process and remembers the outcome, so after a failure later calls return false
// without trying again.
bool Engine::StartGtkThread()
{
    static std::mutex m;
    static int state = 0; // 0 not tried, 1 running, -1 GTK could not start
    std::lock_guard<std::mutex> lock(m);
    if (state != 0)
        return state > 0;
    std::promise<bool> started;
    std::future<bool> ok = started.get_future();
    static GMainLoop* loop = nullptr;
    static std::thread t(
        [&started]
        {
            // This thread owns GLib's default context from its first step: GLib runs a call
            // invoked on that context inline on any thread that can take it, and WebKit makes
            // the thread of its first call its main thread for good (then aborts on this one).
            GMainContext* context = g_main_context_default();
            g_main_context_acquire(context);
            if (!gtk_init_check(nullptr, nullptr))
            {
                g_main_context_release(context);
                started.set_value(false);
                return;
            }
            g_gtkThread = std::this_thread::get_id();
            loop = g_main_loop_new(nullptr, FALSE);
            started.set_value(true);
            g_main_loop_run(loop);
            g_main_context_release(context);
        });
    // The thread uses the local promise by reference, so this function has to wait here before it
    // returns.
    state = ok.get() ? 1 : -1;
    // The thread runs to the process's end, and ends before it.
    std::atexit(
        []
        {
            // The GTK thread owns the context, so the quit call is queued to its loop. After a
            // failed start the loop is null and only the join remains. This handler is registered
            // after the thread object is built and so runs before its destructor, which would
            // terminate the program if the thread were still joinable.
            if (loop)
                g_main_context_invoke(nullptr, [](gpointer) -> gboolean { g_main_loop_quit(loop); return G_SOURCE_REMOVE; }, nullptr);
            if (t.joinable())
                t.join();
        });
    return state > 0;
}

bool Engine::Start()
{
    if (g_engine)
        return true;
    if (!StartGtkThread())
        return false;
    auto* engine = new Engine();
    WNDCLASSW wc{};
    wc.lpfnWndProc = UiWndProc;
    wc.lpszClassName = kUiClass;
    RegisterClassW(&wc);
    engine->m_uiWnd = CreateWindowExW(0, kUiClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Published last, when the window that ToUi posts to has been made.
    g_engine = engine;
    return true;
}

void Engine::Stop()
{
    Engine* engine = g_engine;
    if (!engine)
        return;
    // DestroyView erases the entry, so the loop takes begin() afresh each time.
    while (!engine->m_views.empty())
        engine->DestroyView(engine->m_views.begin()->second->Handle());
    engine->Call(
        [engine]
        {
            if (engine->m_context)
                g_object_unref(engine->m_context);
            engine->m_context = nullptr;
        });
    // Cleared before the window goes, so a late wake message falls through to DefWindowProcW and
    // DrainUi sees that the engine has stopped.
    g_engine = nullptr;
    if (engine->m_uiWnd)
        DestroyWindow(engine->m_uiWnd);
    delete engine;
}

void Engine::Call(const std::function<void()>& fn)
{
    // Queueing from the GTK thread and then waiting would deadlock, as that thread would be
    // waiting for itself.
    if (OnGtkThread())
    {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Post(
        [&]
        {
            fn();
            // Notifying with the lock held keeps the waiter from returning, and destroying cv,
            // before notify_one is done.
            std::lock_guard<std::mutex> lock(m);
            done = true;
            cv.notify_one();
        });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
}

void Engine::Post(std::function<void()> fn)
{
    // Always queued for the GTK thread, never run inline on the caller's.
    auto* inv = new Invocation{std::move(fn)};
    GSource* source = g_idle_source_new();
    // Idle sources default to a lower priority, which would leave calls waiting behind other
    // events.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, RunInvocation, inv, [](gpointer p) { delete static_cast<Invocation*>(p); });
    g_source_attach(source, g_main_context_default());
    // The context holds its own reference once the source is attached.
    g_source_unref(source);
}

void Engine::ToUi(std::function<void()> fn)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_uiMutex);
        // Only a push onto an empty queue posts a message: three calls before a drain make one
        // wake-up that runs all three.
        wake = m_uiQueue.empty();
        m_uiQueue.push_back(std::move(fn));
    }
    if (wake)
        PostMessageW(m_uiWnd, kUiWake, 0, 0);
}

LRESULT Engine::UiWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kUiWake && g_engine)
    {
        g_engine.load()->DrainUi();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Takes the whole queue in one swap and runs it unlocked, so a callback may call ToUi; that finds
// the queue empty and posts a new wake-up.
void Engine::DrainUi()
{
    std::deque<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(m_uiMutex);
        work.swap(m_uiQueue);
    }
    // A callback may stop the engine: then the rest is dropped.
    for (auto& fn : work)
    {
        // The batch is a local and the engine pointer is only compared, so this test doesn't touch
        // a deleted engine.
        if (g_engine != this)
            return;
        fn();
    }
}

wkeWebView Engine::CreateView()
{
    const std::uint64_t id = m_nextId++;
    auto view = std::make_unique<View>(id);
    wkeWebView handle = view->Handle();
    m_views[id] = std::move(view);
    return handle;
}

// The GTK side is torn down and waited for before the View object is freed here. An unknown handle
// is ignored.
void Engine::DestroyView(wkeWebView handle)
{
    View* view = Find(handle);
    if (!view)
        return;
    Call([view] { view->Destroy(); });
    m_views.erase(view->Id());
}

View* Engine::Find(wkeWebView handle) const
{
    for (const auto& [id, view] : m_views)
        if (view->Handle() == handle)
            return view.get();
    return nullptr;
}

View* Engine::FindById(std::uint64_t id) const
{
    auto it = m_views.find(id);
    return it == m_views.end() ? nullptr : it->second.get();
}

// A view's own binding wins over a global one of the same name. The result points into the map, so
// it lasts only as long as that entry.
const Binding* Engine::FindBinding(View* view, const std::string& name) const
{
    if (view)
    {
        auto own = view->bindings.find(name);
        if (own != view->bindings.end())
            return &own->second;
    }
    auto global = m_globalBindings.find(name);
    return global == m_globalBindings.end() ? nullptr : &global->second;
}

// Builds a JSON array with each name once. With global "a" and view names "a", "b-c" and "d", the
// result is ["a","d"]. The allowed characters need no escaping.
std::string Engine::BindingNamesJson(View* view) const
{
    std::string json = "[";
    auto add = [&json](const std::string& name)
    {
        // Names are plain identifiers; anything else is not offered to the page.
        for (char c : name)
            if (!(g_ascii_isalnum(c) || c == '_' || c == '$'))
                return;
        if (name.empty())
            return;
        if (json.size() > 1)
            json += ',';
        json += '"' + name + '"';
    };
    for (const auto& [name, b] : m_globalBindings)
        add(name);
    if (view)
        for (const auto& [name, b] : view->bindings)
            if (!m_globalBindings.count(name))
                add(name);
    return json + "]";
}

// The first non-empty value of each path wins, and the two are kept independently. Paths given
// after Context has built the context have no effect on it.
void Engine::SetStoragePaths(const std::string& cookieFile, const std::string& localStorage)
{
    if (!cookieFile.empty() && m_cookieFile.empty())
        m_cookieFile = cookieFile;
    if (!localStorage.empty() && m_localStorage.empty())
        m_localStorage = localStorage;
}

// Built on the first call and reused until Stop. Without a cookie file the store is in memory,
// even if a local storage path was given.
WebKitWebContext* Engine::Context()
{
    if (m_context)
        return m_context;
    WebKitWebsiteDataManager* data = nullptr;
    if (m_cookieFile.empty())
        data = webkit_website_data_manager_new_ephemeral();
    else
    {
        // One store for every view, readable by the user alone; local storage beside it.
        const std::string folder = FolderOf(m_cookieFile);
        MakeFolder(folder);
        // The file is created with mode 0600 before WebKit opens it, and fchmod tightens one that
        // already exists. If opening fails, the setup carries on.
        const int fd = ::open(m_cookieFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            ::fchmod(fd, 0600);
            ::close(fd);
        }
        // With the cookie file "/d/c.db" and no local storage path, data goes to "/d/webdata" and
        // the cache to "/d/webdata/cache".
        const std::string storage = FolderOf(m_localStorage.empty() ? m_cookieFile : m_localStorage) + "/webdata";
        MakeFolder(storage);
        data = webkit_website_data_manager_new("base-data-directory", storage.c_str(), "base-cache-directory",
                                               (storage + "/cache").c_str(), nullptr);
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                     m_cookieFile.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    m_context = webkit_web_context_new_with_website_data_manager(data);
    // The context keeps its own reference to the data manager, so this one is given up.
    g_object_unref(data);
    return m_context;
}
} // namespace wke
