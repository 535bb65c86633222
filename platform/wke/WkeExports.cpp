// The engine's entry points: each checks its view, then carries the work to the GTK thread.
#include "platform/wke/WkeEngine.h"
#include "platform/wke/WkeText.h"
#include "platform/wke/WkeView.h"

using wke::Engine;
using wke::View;

namespace
{
// Gives the live view for a handle, or null when there is no engine or Find knows no such view. A
// non-null result also means that Engine::Get() was non-null, so the callers go on to use it
// without a second test.
View* ViewOf(wkeWebView handle)
{
    Engine* engine = Engine::Get();
    return engine ? engine->Find(handle) : nullptr;
}

// Stores the function and its parameter as a pair. A null fn switches the callback off, because
// the senders in WkeView.cpp test fn before they call it. There is no lock, so setters belong on
// the UI thread, where the slots are read.
template <typename Fn> void Set(wke::Callback<Fn>& slot, Fn fn, void* param)
{
    slot.fn = fn;
    slot.param = param;
}
} // namespace

// The settings parameter has no name and is not read; starting takes no options.
WKE_API void wkeInitializeEx(const wkeSettings*)
{
    Engine::Start();
}

WKE_API void wkeEnableHighDPISupport()
{
    // The program hands the engine device pixels already.
}

WKE_API void wkeShutdown()
{
    Engine::Stop();
}

// The result is null when the engine is not running, so callers must check it.
WKE_API wkeWebView wkeCreateWebView()
{
    Engine* engine = Engine::Get();
    return engine ? engine->CreateView() : nullptr;
}

WKE_API void wkeDestroyWebView(wkeWebView webView)
{
    if (Engine* engine = Engine::Get())
        engine->DestroyView(webView);
}

// Transparency and a background colour exclude each other, and the later call wins.
WKE_API void wkeSetTransparent(wkeWebView webView, bool transparent)
{
    if (View* v = ViewOf(webView))
    {
        v->transparent = transparent;
        // ApplyBackground tests hasBgColor first, so a colour left from wkeSetViewSettings would
        // hide the new flag.
        v->hasBgColor = false;
        Engine::Get()->Call([v] { v->ApplyBackground(); });
    }
}

WKE_API void wkeSetNavigationToNewWindowEnable(wkeWebView, bool)
{
    // This engine makes no second window either way: a page's request for one goes to the
    // view's wkeOnCreateView, whose answer shows the target.
}

// Each use below makes one entry point that fills one slot of the view; an unknown view is
// ignored.
#define WKE_CALLBACK_SETTER(entry, slot, Type)                                                                         \
    WKE_API void entry(wkeWebView webView, Type callback, void* param)                                                 \
    {                                                                                                                  \
        if (View* v = ViewOf(webView))                                                                                 \
            Set(v->slot, callback, param);                                                                             \
    }
WKE_CALLBACK_SETTER(wkeOnLoadUrlFail, onFail, wkeLoadUrlFailCallback)
WKE_CALLBACK_SETTER(wkeOnLoadingFinish, onFinish, wkeLoadingFinishCallback)
WKE_CALLBACK_SETTER(wkeOnCreateView, onCreateView, wkeCreateViewCallback)
WKE_CALLBACK_SETTER(wkeOnPaintUpdated, onPaint, wkePaintUpdatedCallback)
WKE_CALLBACK_SETTER(wkeOnLoadUrlBegin, onBegin, wkeLoadUrlBeginCallback)
WKE_CALLBACK_SETTER(wkeOnLoadUrlEnd, onEnd, wkeLoadUrlEndCallback)
WKE_CALLBACK_SETTER(wkeOnURLChanged, onUrlChanged, wkeURLChangedCallback)
#undef WKE_CALLBACK_SETTER

WKE_API void wkeSetCookieJarFullPath(wkeWebView webView, const wchar_t* path)
{
    // The view serves only as a check here. The path goes to the engine as the first storage path;
    // wkeSetLocalStorageFullPath passes its own as the second.
    if (ViewOf(webView))
    {
        const std::string p = wke::PathOf(path);
        Engine::Get()->Call([p] { Engine::Get()->SetStoragePaths(p, {}); });
    }
}

WKE_API void wkeSetLocalStorageFullPath(wkeWebView webView, const wchar_t* path)
{
    if (ViewOf(webView))
    {
        const std::string p = wke::PathOf(path);
        Engine::Get()->Call([p] { Engine::Get()->SetStoragePaths({}, p); });
    }
}

WKE_API void wkeSetViewSettings(wkeWebView webView, const wkeViewSettings* settings)
{
    View* v = ViewOf(webView);
    if (!v || !settings)
        return;
    // The colour is stored before the flag because ApplyBackground reads them in the opposite
    // order, on the GTK thread.
    v->bgColor = settings->bgColor;
    v->hasBgColor = true;
    Engine::Get()->Call([v] { v->ApplyBackground(); });
}

WKE_API void wkeLoadURLW(wkeWebView webView, const wchar_t* url)
{
    View* v = ViewOf(webView);
    // An empty address loads nothing and reports nothing.
    if (!v || !url || !*url)
        return;
    const std::string u = wke::WideToUtf8(url);
    // The list of bound names is taken now, so a function bound after this call reaches the page
    // with the next wkeLoadURLW.
    const std::string names = Engine::Get()->BindingNamesJson(v);
    // Counting up before the hop makes reports of older loads stale at once: when 4 becomes 5, a
    // queued finish of load 4 no longer matches and is dropped.
    const std::uint64_t gen = ++v->uiLoadGen;
    Engine::Get()->Call([v, u, names, gen] { v->Load(u, names, gen); });
}

// The load number stays as it is, so the cancelled load is still reported to the program as
// failed.
WKE_API void wkeStopLoading(wkeWebView webView)
{
    if (View* v = ViewOf(webView))
        Engine::Get()->Call([v] { v->Stop(); });
}

WKE_API bool wkeIsLoadingSucceeded(wkeWebView webView)
{
    View* v = ViewOf(webView);
    // View::Finished sets the flag just before it calls the loading-finish callback, so inside
    // that callback it already describes the load being reported.
    return v && v->succeeded;
}

WKE_API void wkeSetHandle(wkeWebView webView, HWND wnd)
{
    if (View* v = ViewOf(webView))
        v->host = wnd;
}

WKE_API void wkeResize(wkeWebView webView, int w, int h)
{
    if (View* v = ViewOf(webView))
        Engine::Get()->Call([v, w, h] { v->Resize(w, h); });
}

// The result points into the view and is not the caller's to free. Its pixels stay untouched until
// the next TakeDC, which may release that buffer for drawing.
WKE_API const wkeViewDC* wkeGetViewDC(wkeWebView webView)
{
    View* v = ViewOf(webView);
    return v ? v->TakeDC() : nullptr;
}

WKE_API int wkeContentsWidth(wkeWebView webView)
{
    View* v = ViewOf(webView);
    return v ? v->ContentWidth() : 0;
}

WKE_API int wkeContentsHeight(wkeWebView webView)
{
    View* v = ViewOf(webView);
    return v ? v->ContentHeight() : 0;
}

WKE_API int wkeGetCursorInfoType(wkeWebView webView)
{
    View* v = ViewOf(webView);
    return v ? v->CursorType() : WkeCursorInfoPointer;
}

WKE_API bool wkeFireMouseEvent(wkeWebView webView, unsigned int message, int x, int y, unsigned int flags)
{
    View* v = ViewOf(webView);
    if (!v)
        return false;
    // True means that the view was found, not that the page used the event.
    Engine::Get()->Call([=] { v->MouseEvent(message, x, y, flags); });
    return true;
}

WKE_API bool wkeMouseEvent(wkeWebView webView, unsigned int message, int x, int y, unsigned int flags)
{
    return wkeFireMouseEvent(webView, message, x, y, flags);
}

WKE_API bool wkeFireMouseWheelEvent(wkeWebView webView, int x, int y, int delta, unsigned int flags)
{
    View* v = ViewOf(webView);
    if (!v)
        return false;
    Engine::Get()->Call([=] { v->WheelEvent(x, y, delta, flags); });
    return true;
}

namespace
{
bool Key(wkeWebView webView, unsigned int code, bool down, bool character)
{
    View* v = ViewOf(webView);
    if (!v)
        return false;
    bool handled = false;
    // Capturing handled by reference is sound only because Call returns after the function has
    // run; a Post here would write to a dead local.
    Engine::Get()->Call([&] { handled = v->KeyEvent(code, down, character); });
    return handled;
}
} // namespace

WKE_API bool wkeFireKeyDownEvent(wkeWebView webView, unsigned int virtualKeyCode, unsigned int, bool)
{
    return Key(webView, virtualKeyCode, true, false);
}

WKE_API bool wkeFireKeyUpEvent(wkeWebView webView, unsigned int virtualKeyCode, unsigned int, bool)
{
    return Key(webView, virtualKeyCode, false, false);
}

// One character makes a press and a release. The release stands left of && so that it is sent even
// when the press was refused.
WKE_API bool wkeFireKeyPressEvent(wkeWebView webView, unsigned int charCode, unsigned int, bool)
{
    const bool down = Key(webView, charCode, true, true);
    return Key(webView, charCode, false, true) && down;
}

WKE_API void wkeSetFocus(wkeWebView webView)
{
    if (View* v = ViewOf(webView))
        Engine::Get()->Call([v] { v->Focus(true); });
}

WKE_API void wkeKillFocus(wkeWebView webView)
{
    if (View* v = ViewOf(webView))
        Engine::Get()->Call([v] { v->Focus(false); });
}

WKE_API wkeRect wkeGetCaret(wkeWebView webView)
{
    View* v = ViewOf(webView);
    return v ? v->Caret() : wkeRect{0, 0, 0, 0};
}

WKE_API void wkeSetDebugConfig(wkeWebView, const char*, const char*)
{
    // No developer tools in this engine.
}

WKE_API const wchar_t* wkeToStringW(const wkeString string)
{
    // The pointer lives as long as the string object. Strings given to callbacks are locals of the
    // sender, so the program must copy the text before it returns.
    return string ? string->text.c_str() : L"";
}

// The script's own result is not handed back; the answer is undefined in all cases.
WKE_API jsValue wkeRunJSW(wkeWebView webView, const wchar_t* script)
{
    View* v = ViewOf(webView);
    if (v && script)
    {
        const std::string s = wke::WideToUtf8(script);
        // The id travels instead of the pointer, because the view may be destroyed before the task
        // runs.
        Engine::Get()->Post(
            [id = v->Id(), s]
            {
                if (View* live = wke::LiveView(id))
                    live->RunScript(s);
            });
    }
    return jsUndefined();
}

WKE_API void jsBindFunction(const char* name, jsNativeFunction fn, unsigned int argCount)
{
    // Exactly one of the two function pointers is set, and RunScriptCall chooses the calling form
    // by that. The page may pass another number of arguments than argCount, so the function should
    // ask jsArgCount.
    if (Engine* engine = Engine::Get(); engine && name && fn)
        engine->BindGlobal(name, wke::Binding{fn, nullptr, nullptr, argCount});
}

WKE_API void wkeJsBindFunction(const char* name, wkeJsNativeFunction fn, void* param, unsigned int argCount)
{
    if (Engine* engine = Engine::Get(); engine && name && fn)
        engine->BindGlobal(name, wke::Binding{nullptr, fn, param, argCount});
}

WKE_API void wkeJsBindViewFunction(wkeWebView webView, const char* name, wkeJsNativeFunction fn, void* param,
                                   unsigned int argCount)
{
    // Binding a name again on the same view replaces the earlier function.
    if (View* v = ViewOf(webView); v && name && fn)
        v->bindings[name] = wke::Binding{nullptr, fn, param, argCount};
}
