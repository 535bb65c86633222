#pragma once
// The engine behind the wke entry points: GTK and WebKit live on one thread of their own (GTK
// wants a single thread, the program's UI thread waits in SDL). Calls from the UI thread are
// carried to it and wait for their answer; what the engine reports comes back to the UI thread as
// posted messages, through a message-only window made on the thread that started the engine.
#include "platform/wke/wke.h"
#include "platform/win/WinUser.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _WebKitWebContext WebKitWebContext;

namespace wke
{
class View;

// A script function as bound: engine-wide ones take no parameter.
struct Binding
{
    jsNativeFunction plain = nullptr;
    wkeJsNativeFunction withParam = nullptr;
    void* param = nullptr;
    unsigned int argCount = 0;
};

class Engine
{
public:
    // The running engine, or null.
    static Engine* Get();
    // Starts the GTK thread; false (and no engine) when GTK cannot open the display.
    static bool Start();
    static void Stop();

    // Runs fn on the GTK thread and waits for it (runs it at once when already there).
    void Call(const std::function<void()>& fn);
    // Runs fn on the GTK thread later.
    void Post(std::function<void()> fn);
    // Runs fn on the UI thread later (from any thread); dropped when the engine stops first.
    void ToUi(std::function<void()> fn);
    static bool OnGtkThread();

    // UI thread: views by id; a view's id is never reused.
    wkeWebView CreateView();
    void DestroyView(wkeWebView view);
    View* Find(wkeWebView view) const;
    View* FindById(std::uint64_t id) const;

    // UI thread: script functions.
    void BindGlobal(const std::string& name, const Binding& b) { m_globalBindings[name] = b; }
    const Binding* FindBinding(View* view, const std::string& name) const;
    // The names a page of the view may call.
    std::string BindingNamesJson(View* view) const;

    // GTK thread: the context every view shares, made with the first storage path given.
    WebKitWebContext* Context();
    void SetStoragePaths(const std::string& cookieFile, const std::string& localStorage);

private:
    Engine() = default;
    // The GTK thread lives as long as the process: GTK and WebKit stay bound to the first thread
    // that used them, so an engine started again runs on the same one.
    static bool StartGtkThread();
    void DrainUi();
    static LRESULT UiWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND m_uiWnd = nullptr;
    std::mutex m_uiMutex;
    std::deque<std::function<void()>> m_uiQueue;

    std::map<std::uint64_t, std::unique_ptr<View>> m_views; // UI thread
    std::uint64_t m_nextId = 1;
    std::map<std::string, Binding> m_globalBindings;

    WebKitWebContext* m_context = nullptr; // GTK thread
    std::string m_cookieFile;
    std::string m_localStorage;
};
} // namespace wke
