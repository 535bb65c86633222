#pragma once
// One engine view: a WebKit view in a GtkOffscreenWindow of its own, drawn on each damage into a
// buffer the view keeps and reuses. Members marked "GTK" belong to the GTK thread, "UI" to the UI
// thread; the rest is shared under the view's lock or atomic.
#include "platform/wke/WkeEngine.h"
#include "platform/wke/WkeScript.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

struct wkeStringImpl
{
    std::wstring text;
};

namespace wke
{
template <typename Fn> struct Callback
{
    Fn fn = nullptr;
    void* param = nullptr;
};

class View
{
public:
    explicit View(std::uint64_t id) : m_id(id) {}
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    std::uint64_t Id() const { return m_id; }
    wkeWebView Handle() { return reinterpret_cast<wkeWebView>(this); }

    // GTK thread.
    void Destroy();
    // gen: the program's count of loads, which reports carry back (a report of an older load is dropped).
    void Load(const std::string& url, const std::string& bindingNames, std::uint64_t gen);
    void Stop();
    void Resize(int w, int h);
    void ApplyBackground();
    void RunScript(const std::string& script);
    void MouseEvent(unsigned int message, int x, int y, unsigned int flags);
    void WheelEvent(int x, int y, int delta, unsigned int flags);
    // down: press (true) or release; character: keyval comes from a character (WM_CHAR).
    bool KeyEvent(unsigned int code, bool down, bool character);
    void Focus(bool in);
    // Answers a script call that the UI thread has run.
    struct Reply
    {
        enum Kind
        {
            Undefined,
            Number,
            Text,
            Refused
        } kind = Undefined;
        double number = 0;
        std::string text;
    };
    // Any thread's view or none: the reply carries all it needs (GTK thread).
    static void Answer(void* reply, void* context, const Reply& value);

    // UI thread, any time: the pixels (see wkeViewDC).
    const wkeViewDC* TakeDC();
    int ContentWidth() const { return m_contentW.load(); }
    int ContentHeight() const { return m_contentH.load(); }
    int CursorType() const { return m_cursor.load(); }
    wkeRect Caret() const;

    // Set from the UI thread before the GTK thread applies them.
    std::atomic<bool> transparent{false};
    std::atomic<unsigned int> bgColor{0xFFFFFFFF};
    std::atomic<bool> hasBgColor{false};

    // UI thread.
    Callback<wkeLoadUrlFailCallback> onFail;
    Callback<wkeLoadingFinishCallback> onFinish;
    Callback<wkeCreateViewCallback> onCreateView;
    Callback<wkePaintUpdatedCallback> onPaint;
    Callback<wkeLoadUrlBeginCallback> onBegin;
    Callback<wkeLoadUrlEndCallback> onEnd;
    Callback<wkeURLChangedCallback> onUrlChanged;
    HWND host = nullptr;
    bool succeeded = false; // of the finish being reported
    std::uint64_t uiLoadGen = 0;
    std::map<std::string, Binding> bindings;
    std::atomic<bool> paintPending{false};

private:
    void Realize();
    void ScheduleDraw();
    void Draw();
    void QuerySize(std::function<void()> then);
    void Finished(bool ok, std::uint64_t gen);
    bool Allowed(const std::string& uri) const;

    static int OnDamage(GtkWidget*, void*, View* self);
    static int OnDrawIdle(void* self);
    static void OnLoadChanged(WebKitWebView*, int event, View* self);
    static int OnLoadFailed(WebKitWebView*, int event, const char* uri, void* error, View* self);
    static int OnDecidePolicy(WebKitWebView*, void* decision, int type, View* self);
    // window.open asks for a view ("create"); a link with a target for a policy decision.
    static GtkWidget* OnCreate(WebKitWebView*, void* action, View* self);
    void RequestNewWindow(void* action);
    static void OnResourceStarted(WebKitWebView*, void* resource, void* request, View* self);
    static void OnResourceFinished(void* resource, View* self);
    static void OnUriChanged(WebKitWebView*, void* pspec, View* self);
    static void OnMouseTarget(WebKitWebView*, void* hit, unsigned int modifiers, View* self);
    static int OnScriptMessage(WebKitUserContentManager*, void* value, void* reply, View* self);
    static int OnCaretMessage(WebKitUserContentManager*, void* value, void* reply, View* self);

    const std::uint64_t m_id;

    GtkWidget* m_window = nullptr; // GTK
    WebKitWebView* m_web = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    std::string m_programUrl; // the address the program last loaded (GTK)
    bool m_inProgramLoad = false;
    // Ends of the load a program load replaced may still come; they precede its start.
    bool m_awaitingStart = false;
    std::uint64_t m_loadGen = 0;
    // The load a stop or a new load cancelled, whose cancellation is still to come (0: none), and
    // the one whose cancellation came and whose unsuccessful finish follows.
    std::uint64_t m_cancelGen = 0;
    std::uint64_t m_cancelledGen = 0;
    bool m_loadFailed = false;
    bool m_drawScheduled = false;
    bool m_sizeQueryPending = false;
    int m_width = 1, m_height = 1;

    mutable std::mutex m_lock;
    std::vector<std::uint32_t> m_buffers[3];
    wkeViewDC m_dcs[3] = {};
    int m_shown = -1, m_ready = -1;
    wkeRect m_caret{0, 0, 0, 0};
    std::atomic<int> m_contentW{0}, m_contentH{0}, m_cursor{0};
};

// Guards against a view destroyed while the GTK thread still had work for it.
View* LiveView(std::uint64_t id);
} // namespace wke
