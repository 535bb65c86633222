#pragma once
// The web engine's C entry points, as libnode.so ("node.dll") exports them. Programs bind them by
// name at run time; the types below are all a caller needs. Every call comes from one thread (the
// program's UI thread); the engine's callbacks and bound script functions run on that thread too,
// delivered through its message loop.
#include <cstdint>

#ifndef WKE_API
#define WKE_API extern "C" __attribute__((visibility("default")))
#endif

using HWND = struct HWND__*;

typedef struct wkeWebViewImpl* wkeWebView;
typedef struct wkeStringImpl* wkeString;
typedef struct jsExecStateImpl* jsExecState;
typedef void* wkeNetJob;
typedef std::int64_t jsValue;
typedef char utf8;

struct wkeSettings
{
    unsigned int mask;
};

struct wkeViewSettings
{
    int size;
    unsigned int bgColor; // 0xAARRGGBB
};

struct wkeRect
{
    int x;
    int y;
    int w;
    int h;
};

// The rendered pixels of a view: premultiplied 32-bit ARGB rows, `stride` bytes apart. What
// wkeGetViewDC hands out stays unchanged until the next wkeGetViewDC of that view, its resize or
// its destruction.
struct wkeViewDC
{
    int width;
    int height;
    int stride;
    const std::uint32_t* bits;
};

enum wkeLoadingResult
{
    WKE_LOADING_SUCCEEDED = 0,
    WKE_LOADING_FAILED = 1,
    WKE_LOADING_CANCELED = 2,
};

enum wkeNavigationType
{
    WKE_NAVIGATION_TYPE_LINKCLICK = 0,
    WKE_NAVIGATION_TYPE_OTHER = 5,
};

struct wkeWindowFeatures
{
    int x;
    int y;
    int width;
    int height;
};

// Mouse flags of wkeFireMouseEvent and wkeFireMouseWheelEvent.
enum wkeMouseFlags
{
    WKE_LBUTTON = 0x01,
    WKE_RBUTTON = 0x02,
    WKE_SHIFT = 0x04,
    WKE_CONTROL = 0x08,
    WKE_MBUTTON = 0x10,
};

// Key flags of the key events.
enum wkeKeyFlags
{
    WKE_EXTENDED = 0x0100,
    WKE_REPEAT = 0x4000,
};

// wkeGetCursorInfoType: 0 arrow, 2 hand (a link), 3 I-beam (text that can be edited).
enum wkeCursorInfoType
{
    WkeCursorInfoPointer = 0,
    WkeCursorInfoHand = 2,
    WkeCursorInfoIBeam = 3,
};

typedef void (*wkeLoadUrlFailCallback)(wkeWebView webView, void* param, const utf8* url, wkeNetJob job);
typedef void (*wkeLoadingFinishCallback)(wkeWebView webView, void* param, const wkeString url, wkeLoadingResult result,
                                         const wkeString failedReason);
typedef wkeWebView (*wkeCreateViewCallback)(wkeWebView webView, void* param, wkeNavigationType navigationType,
                                            const wkeString url, const wkeWindowFeatures* windowFeatures);
typedef void (*wkePaintUpdatedCallback)(wkeWebView webView, void* param, const wkeViewDC* dc, int x, int y, int cx,
                                        int cy);
typedef bool (*wkeLoadUrlBeginCallback)(wkeWebView webView, void* param, const utf8* url, wkeNetJob job);
typedef void (*wkeLoadUrlEndCallback)(wkeWebView webView, void* param, const utf8* url, wkeNetJob job, void* buf,
                                      int len);
typedef void (*wkeURLChangedCallback)(wkeWebView webView, void* param, const wkeString url);

// A page's request for a new window (a link with a target, window.open) of an http(s) address
// goes to wkeOnCreateView: the view it answers (a live one: the same view, so the target opens in
// place) loads the target; no answer, or any other scheme, refuses it.
//
// Script functions. A bound name becomes a function of the page's top frame; calling it returns a
// promise of the C function's result. jsBindFunction and wkeJsBindFunction bind for every view,
// wkeJsBindViewFunction for one view only; either is served only to the top frame, and only while
// it shows a document of the origin of the address the program last loaded into the view: frames
// (of any origin) have neither the functions nor a way to the channel behind them. The values
// (jsArg, jsString, ...) live as long as the call's jsExecState. wkeRunJSW starts the script in
// the page's own script world and returns undefined.
typedef jsValue (*jsNativeFunction)(jsExecState es);
typedef jsValue (*wkeJsNativeFunction)(jsExecState es, void* param);

// The entry points, each with the signature of its pointer type (name##Fn).
#define WKE_FOR_EACH_ENTRY(X)                                                                                          \
    X(wkeInitializeEx, void, (const wkeSettings* settings))                                                            \
    X(wkeEnableHighDPISupport, void, ())                                                                               \
    X(wkeShutdown, void, ())                                                                                           \
    X(wkeCreateWebView, wkeWebView, ())                                                                                \
    X(wkeDestroyWebView, void, (wkeWebView webView))                                                                   \
    X(wkeSetTransparent, void, (wkeWebView webView, bool transparent))                                                 \
    X(wkeSetNavigationToNewWindowEnable, void, (wkeWebView webView, bool enable))                                      \
    X(wkeOnLoadUrlFail, void, (wkeWebView webView, wkeLoadUrlFailCallback callback, void* param))                      \
    X(wkeOnLoadingFinish, void, (wkeWebView webView, wkeLoadingFinishCallback callback, void* param))                  \
    X(wkeOnCreateView, void, (wkeWebView webView, wkeCreateViewCallback callback, void* param))                        \
    X(wkeOnPaintUpdated, void, (wkeWebView webView, wkePaintUpdatedCallback callback, void* param))                    \
    X(wkeOnLoadUrlBegin, void, (wkeWebView webView, wkeLoadUrlBeginCallback callback, void* param))                    \
    X(wkeOnLoadUrlEnd, void, (wkeWebView webView, wkeLoadUrlEndCallback callback, void* param))                        \
    X(wkeOnURLChanged, void, (wkeWebView webView, wkeURLChangedCallback callback, void* param))                        \
    X(wkeSetCookieJarFullPath, void, (wkeWebView webView, const wchar_t* path))                                        \
    X(wkeSetLocalStorageFullPath, void, (wkeWebView webView, const wchar_t* path))                                     \
    X(wkeSetViewSettings, void, (wkeWebView webView, const wkeViewSettings* settings))                                 \
    X(wkeLoadURLW, void, (wkeWebView webView, const wchar_t* url))                                                     \
    X(wkeStopLoading, void, (wkeWebView webView))                                                                      \
    X(wkeIsLoadingSucceeded, bool, (wkeWebView webView))                                                               \
    X(wkeSetHandle, void, (wkeWebView webView, HWND wnd))                                                              \
    X(wkeResize, void, (wkeWebView webView, int w, int h))                                                             \
    X(wkeGetViewDC, const wkeViewDC*, (wkeWebView webView))                                                            \
    X(wkeContentsWidth, int, (wkeWebView webView))                                                                     \
    X(wkeContentsHeight, int, (wkeWebView webView))                                                                    \
    X(wkeGetCursorInfoType, int, (wkeWebView webView))                                                                 \
    X(wkeFireMouseEvent, bool, (wkeWebView webView, unsigned int message, int x, int y, unsigned int flags))           \
    X(wkeFireMouseWheelEvent, bool, (wkeWebView webView, int x, int y, int delta, unsigned int flags))                 \
    X(wkeMouseEvent, bool, (wkeWebView webView, unsigned int message, int x, int y, unsigned int flags))               \
    X(wkeFireKeyDownEvent, bool, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey)) \
    X(wkeFireKeyUpEvent, bool, (wkeWebView webView, unsigned int virtualKeyCode, unsigned int flags, bool systemKey))   \
    X(wkeFireKeyPressEvent, bool, (wkeWebView webView, unsigned int charCode, unsigned int flags, bool systemKey))      \
    X(wkeSetFocus, void, (wkeWebView webView))                                                                         \
    X(wkeKillFocus, void, (wkeWebView webView))                                                                        \
    X(wkeGetCaret, wkeRect, (wkeWebView webView))                                                                      \
    X(wkeSetDebugConfig, void, (wkeWebView webView, const char* debugString, const char* param))                       \
    X(wkeToStringW, const wchar_t*, (const wkeString string))                                                          \
    X(wkeRunJSW, jsValue, (wkeWebView webView, const wchar_t* script))                                                 \
    X(jsBindFunction, void, (const char* name, jsNativeFunction fn, unsigned int argCount))                             \
    X(wkeJsBindFunction, void, (const char* name, wkeJsNativeFunction fn, void* param, unsigned int argCount))          \
    X(wkeJsBindViewFunction,                                                                                           \
      void, (wkeWebView webView, const char* name, wkeJsNativeFunction fn, void* param, unsigned int argCount))         \
    X(jsArgCount, int, (jsExecState es))                                                                               \
    X(jsArg, jsValue, (jsExecState es, int argIdx))                                                                    \
    X(jsToStringW, const wchar_t*, (jsExecState es, jsValue v))                                                        \
    X(jsToTempStringW, const wchar_t*, (jsExecState es, jsValue v))                                                    \
    X(jsToInt, int, (jsExecState es, jsValue v))                                                                       \
    X(jsInt, jsValue, (int n))                                                                                         \
    X(jsString, jsValue, (jsExecState es, const utf8* str))                                                            \
    X(jsUndefined, jsValue, ())                                                                                        \
    X(jsGetWebView, wkeWebView, (jsExecState es))

#define WKE_DECLARE_ENTRY(name, ret, args)                                                                             \
    typedef ret(*name##Fn) args;                                                                                       \
    WKE_API ret name args;
WKE_FOR_EACH_ENTRY(WKE_DECLARE_ENTRY)
#undef WKE_DECLARE_ENTRY
