/*
 * Drives one WebKitGTK web view in an offscreen window for a program that works with Windows-style
 * messages and pixel buffers. Widgets and WebKit objects are touched on the GTK thread, while the
 * program's callbacks run in tasks sent with ToUi. Such tasks carry the view's id instead of its
 * pointer and look it up again, since the view may be gone by then. A drawing passes to the UI
 * thread through a set of buffers guarded by m_lock. Each load carries a number, so that late
 * reports of a replaced load can be told apart and dropped.
 */
#include "platform/wke/WkeView.h"

#include "platform/wke/WkeText.h"

#include <algorithm>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace wke
{
namespace
{
// Views the GTK thread may still touch, by id (GTK thread only).
std::map<std::uint64_t, View*>& GtkLive()
{
    static std::map<std::uint64_t, View*> live;
    return live;
}

// Windows numbers for mouse messages, the form in which the program reports the mouse. MouseEvent
// ignores a message outside this set.
constexpr unsigned int kMouseMove = 0x200, kLButtonDown = 0x201, kLButtonUp = 0x202, kLButtonDbl = 0x203;
constexpr unsigned int kRButtonDown = 0x204, kRButtonUp = 0x205, kRButtonDbl = 0x206;
constexpr unsigned int kMButtonDown = 0x207, kMButtonUp = 0x208, kMButtonDbl = 0x209;
constexpr unsigned int kMouseLeave = 0x2A3;

// GDK counts the middle button as 2 and the right one as 3, so the flags are matched by name and
// not by position.
guint ModifierState(unsigned int flags)
{
    guint state = 0;
    if (flags & WKE_LBUTTON)
        state |= GDK_BUTTON1_MASK;
    if (flags & WKE_MBUTTON)
        state |= GDK_BUTTON2_MASK;
    if (flags & WKE_RBUTTON)
        state |= GDK_BUTTON3_MASK;
    if (flags & WKE_SHIFT)
        state |= GDK_SHIFT_MASK;
    if (flags & WKE_CONTROL)
        state |= GDK_CONTROL_MASK;
    return state;
}

GdkDevice* Pointer()
{
    // A display without a seat gives a null device.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

GdkDevice* Keyboard()
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    return seat ? gdk_seat_get_keyboard(seat) : nullptr;
}

// Keys that make no character: Windows virtual keys to GDK key values.
guint KeyvalOfVirtualKey(unsigned int vk)
{
    switch (vk)
    {
    case 0x08: return GDK_KEY_BackSpace;
    case 0x09: return GDK_KEY_Tab;
    case 0x0D: return GDK_KEY_Return;
    case 0x1B: return GDK_KEY_Escape;
    case 0x21: return GDK_KEY_Page_Up;
    case 0x22: return GDK_KEY_Page_Down;
    case 0x23: return GDK_KEY_End;
    case 0x24: return GDK_KEY_Home;
    case 0x25: return GDK_KEY_Left;
    case 0x26: return GDK_KEY_Up;
    case 0x27: return GDK_KEY_Right;
    case 0x28: return GDK_KEY_Down;
    case 0x2D: return GDK_KEY_Insert;
    case 0x2E: return GDK_KEY_Delete;
    case 0x10: return GDK_KEY_Shift_L;
    case 0x11: return GDK_KEY_Control_L;
    case 0x12: return GDK_KEY_Alt_L;
    default:
        // The F keys are consecutive in both numberings: 0x74 is 4 past 0x70 and gives F5.
        if (vk >= 0x70 && vk <= 0x7B)
            return GDK_KEY_F1 + (vk - 0x70);
        // Letters and digits end here as well. KeyEvent refuses 0, and their text comes in
        // separately as characters.
        return 0;
    }
}

// Gives the part before the first colon in lower case, "about" for "about:blank", or empty text
// when there is no colon. The ASCII function keeps the result independent of the locale.
std::string Scheme(const std::string& uri)
{
    const size_t colon = uri.find(':');
    if (colon == std::string::npos)
        return {};
    std::string s = uri.substr(0, colon);
    for (char& c : s)
        c = static_cast<char>(g_ascii_tolower(c));
    return s;
}

// What a script evaluation needs when it ends. It holds the id instead of a View pointer, because
// the view may be destroyed while the script runs.
struct JsJob
{
    std::uint64_t id;
    std::function<void(const std::string&)> done;
};

// The script world of the engine's own scripts: the page's scripts cannot reach into it, and only
// scripts the engine injects run there.
const char* const kWorld = "wkeBindings";

// Runs script in the top frame (in world, or the page's own when null); done gets the result as
// text ("" on failure), only while the view lives.
void Evaluate(WebKitWebView* web, std::uint64_t id, const char* world, const char* script,
              std::function<void(const std::string&)> done)
{
    // The completion callback owns the job from here on.
    auto* job = new JsJob{id, std::move(done)};
    webkit_web_view_evaluate_javascript(
        web, script, -1, world, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data)
        {
            // Taking ownership first frees the job on each way out.
            std::unique_ptr<JsJob> job(static_cast<JsJob*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::string text;
            if (value)
            {
                // Undefined and null give empty text, the same as a failed script.
                if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value))
                {
                    char* s = jsc_value_to_string(value);
                    text = s ? s : "";
                    g_free(s);
                }
                g_object_unref(value);
            }
            if (error)
                g_error_free(error);
            // The test comes right before the call on the same thread, so done may use LiveView of
            // this id without testing it for null.
            if (LiveView(job->id) && job->done)
                job->done(text);
        },
        job);
}

// Takes the larger of the html and body sizes, since either may be the one that grows with the
// content. The result is text such as "1024,2300", which QuerySize parses.
const char* const kSizeScript =
    "(function(){var e=document.documentElement,b=document.body;"
    "var w=Math.max(e?e.scrollWidth:0,b?b.scrollWidth:0),h=Math.max(e?e.scrollHeight:0,b?b.scrollHeight:0);"
    "return w+','+h;})()";

// Reports the caret to the engine whenever it may have moved, from the engine's world of the top
// frame: in the focused text field from its text up to the cursor (WebKit gives no range
// rectangles inside a field); elsewhere the selection's first rectangle, else the focused element.
const char* const kCaretScript =
    "(function(){var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.wkeCaret;"
    "if(!h)return;var last='';"
    "function caret(){var a=document.activeElement,r=null;"
    "if(a&&(a.tagName==='INPUT'||a.tagName==='TEXTAREA')&&typeof a.selectionEnd==='number'){"
    "var b=a.getBoundingClientRect(),s=getComputedStyle(a),"
    "c=document.createElement('canvas').getContext('2d');c.font=s.font;"
    "var t=a.value.substring(0,a.selectionEnd);if(a.type==='password')t=t.replace(/./g,'\\u2022');"
    "var f=parseFloat(s.fontSize)||16,h=parseFloat(s.lineHeight)||Math.round(f*1.2),l=t.split('\\n');"
    "var x=b.left+(parseFloat(s.borderLeftWidth)||0)+(parseFloat(s.paddingLeft)||0)"
    "+c.measureText(l[l.length-1]).width-a.scrollLeft;"
    "var y=a.tagName==='TEXTAREA'"
    "?b.top+(parseFloat(s.borderTopWidth)||0)+(parseFloat(s.paddingTop)||0)+(l.length-1)*h-a.scrollTop"
    ":b.top+(b.height-h)/2;"
    "r={left:Math.max(b.left,Math.min(x,b.right-1)),top:y,width:1,height:h};}"
    "var g=window.getSelection();"
    "if(!r&&g&&g.rangeCount){var q=g.getRangeAt(0).getClientRects();if(q.length)r=q[0];}"
    "if(!r&&a&&a!==document.body)r=a.getBoundingClientRect();"
    "return r?[r.left|0,r.top|0,Math.max(1,r.width|0),r.height|0].join(','):'0,0,0,0';}"
    "function send(){var c;try{c=caret();}catch(x){return;}if(c!==last){last=c;h.postMessage(c);}}"
    "['selectionchange','focusin','focusout','input','mouseup','keyup','scroll'].forEach(function(t){"
    "document.addEventListener(t,send,true);});})();";

// A JSON string literal of ASCII text (an origin).
std::string JsString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        // Without the backslash, a quote in the text would end the literal early.
        if (c == '"' || c == '\\')
            out += '\\';
        // Characters outside printable ASCII are left out, so no line break can split the literal.
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F)
            out += c;
    }
    return out + "\"";
}

// The script functions of the top frame, in two halves that meet through DOM events of the top
// document (the one thing both script worlds share). In the engine's world: takes a call event,
// posts it on the channel, answers with a reply event. In the page's world: the named functions,
// each returning a promise of its reply. Both stand only in a document of the program's origin
// (read where the page cannot redefine it); a frame of another origin cannot reach the top
// document, and no frame has the channel.
std::string BindingShim(bool engineSide, const std::string& origin, const std::string& names)
{
    // Both halves begin with the same guard: in a document of another origin they return before
    // they define or listen to anything. Origin and names are pasted in as source text, so they
    // must already be valid JavaScript literals.
    const std::string head = "(function(){if(location.origin!==" + origin + ")return;var N=" + names + ";";
    // The listener drops events with broken JSON or a name that is not bound. The reply repeats
    // the caller's id, and the flag u marks undefined, which JSON cannot carry.
    if (engineSide)
        return head +
               "var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.wkeCall;"
               "if(!h)return;"
               "function answer(id,ok,v){document.dispatchEvent(new CustomEvent('wke-reply',"
               "{detail:JSON.stringify({id:id,ok:ok,u:v===undefined,v:v===undefined?null:v})}));}"
               "document.addEventListener('wke-call',function(e){var m;"
               "try{m=JSON.parse(String(e.detail));}catch(x){return;}"
               "if(!m||typeof m.n!=='string'||N.indexOf(m.n)<0||!Array.isArray(m.a))return;"
               "h.postMessage({n:m.n,a:m.a}).then(function(r){answer(m.id,true,r);},"
               "function(x){answer(m.id,false,String(x&&x.message||x));});},true);})();";
    // The object waiting maps a call's id to the two functions of its promise. The entry is
    // deleted before the promise settles, so a second reply with that id does nothing. Numbers,
    // strings and booleans pass as they are, null and undefined pass as null, and other values as
    // their string form.
    return head +
           "var seq=0,waiting={};"
           "document.addEventListener('wke-reply',function(e){var m;"
           "try{m=JSON.parse(String(e.detail));}catch(x){return;}"
           "var w=m&&waiting[m.id];if(!w)return;delete waiting[m.id];"
           "if(m.ok)w[0](m.u?undefined:m.v);else w[1](new Error(m.v));},true);"
           "N.forEach(function(n){window[n]=function(){var a=[];"
           "for(var i=0;i<arguments.length;i++){var x=arguments[i];"
           "a.push(typeof x==='number'||typeof x==='string'||typeof x==='boolean'?x:"
           "(x==null?null:String(x)));}"
           "var id=++seq;return new Promise(function(ok,fail){waiting[id]=[ok,fail];"
           "document.dispatchEvent(new CustomEvent('wke-call',"
           "{detail:JSON.stringify({id:id,n:n,a:a})}));});};});})();";
}
} // namespace

// Gives null once Destroy has removed the id. To be called on the GTK thread only, as the map has
// no lock.
View* LiveView(std::uint64_t id)
{
    auto it = GtkLive().find(id);
    return it == GtkLive().end() ? nullptr : it->second;
}

// Releases no widget or WebKit object; Destroy does that and has to run first, on the GTK thread.
View::~View() = default;

// Builds the web view on first need, from Load or Resize; later calls return at once.
void View::Realize()
{
    if (m_web)
        return;
    // Registered before any signal is connected, since the handlers lead to work that finds the
    // view by its id.
    GtkLive()[m_id] = this;
    Engine* engine = Engine::Get();
    m_content = webkit_user_content_manager_new();
    // The channel exists in the engine's world only: no page or frame script can post to it.
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, "wkeCall", kWorld);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, "wkeCaret", kWorld);
    // The part after :: limits each handler to one message name, so caret reports and function
    // calls arrive apart.
    g_signal_connect(m_content, "script-message-with-reply-received::wkeCaret", G_CALLBACK(OnCaretMessage),
                     this);
    g_signal_connect(m_content, "script-message-with-reply-received::wkeCall", G_CALLBACK(OnScriptMessage), this);
    // Context and content manager can be given only at construction, which is why g_object_new is
    // used.
    m_web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine->Context(), "user-content-manager",
                                         m_content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(m_web);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Keeps page scripts from opening windows without a user's action.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // An offscreen window renders the widget without showing it; its damage-event says when there
    // is something new to copy.
    m_window = gtk_offscreen_window_new();
    gtk_widget_set_size_request(GTK_WIDGET(m_web), m_width, m_height);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_web));
    g_signal_connect(m_window, "damage-event", G_CALLBACK(OnDamage), this);
    g_signal_connect(m_web, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(m_web, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(m_web, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(m_web, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(m_web, "resource-load-started", G_CALLBACK(OnResourceStarted), this);
    g_signal_connect(m_web, "notify::uri", G_CALLBACK(OnUriChanged), this);
    g_signal_connect(m_web, "mouse-target-changed", G_CALLBACK(OnMouseTarget), this);
    // A background chosen before this moment was only stored, because ApplyBackground returns
    // early without a web view.
    ApplyBackground();
    gtk_widget_show_all(m_window);
}

void View::Destroy()
{
    // Comes first, so that idle draws and script results still on their way find no view.
    GtkLive().erase(m_id);
    if (m_window)
    {
        // The handlers hold a bare pointer to this view, so they are cut before the widgets go and
        // may emit signals.
        g_signal_handlers_disconnect_by_data(m_web, this);
        g_signal_handlers_disconnect_by_data(m_window, this);
        // The web view is a child of the window and is destroyed with it.
        gtk_widget_destroy(m_window);
    }
    if (m_content)
    {
        g_signal_handlers_disconnect_by_data(m_content, this);
        // Gives up the reference that Realize got when it created the manager.
        g_object_unref(m_content);
    }
    // With the pointers null, the other methods see an unrealized view and a second Destroy does
    // nothing.
    m_window = nullptr;
    m_web = nullptr;
    m_content = nullptr;
}

void View::ApplyBackground()
{
    if (!m_web)
        return;
    // Opaque white applies when neither a colour nor transparency was asked for.
    GdkRGBA rgba{1, 1, 1, 1};
    if (hasBgColor.load())
    {
        const unsigned int c = bgColor.load();
        // The colour is laid out as 0xAARRGGBB: 0x80FF0000 gives red 1.0 and alpha 128/255, about
        // one half.
        rgba = GdkRGBA{((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0};
    }
    else if (transparent.load())
        rgba = GdkRGBA{0, 0, 0, 0};
    webkit_web_view_set_background_color(m_web, &rgba);
}

// Starts a load asked for by the program. The scripts must be in place before
// webkit_web_view_load_uri, because they are injected at document start.
void View::Load(const std::string& url, const std::string& bindingNames, std::uint64_t gen)
{
    Realize();
    // The previous scripts carry the origin and names of an earlier load.
    webkit_user_content_manager_remove_all_scripts(m_content);
    WebKitUserScript* caret = webkit_user_script_new_for_world(
        kCaretScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, caret);
    // The manager keeps its own reference to an added script, so this one can go.
    webkit_user_script_unref(caret);
    const std::string origin = OriginOf(url);
    // Addresses other than http and https have no origin here and get no functions; "[]" means
    // that nothing is bound.
    if (!origin.empty() && bindingNames != "[]")
        for (const bool engineSide : {true, false})
        {
            const std::string source = BindingShim(engineSide, JsString(origin), bindingNames);
            WebKitUserScript* script =
                engineSide
                    ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
                                                       nullptr, nullptr)
                    : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(m_content, script);
            webkit_user_script_unref(script);
        }
    m_programUrl = url;
    m_loadFailed = false;
    // The interrupted load will end with a cancellation. Its number must be saved before m_loadGen
    // is overwritten: if load 4 is running and 5 begins, m_cancelGen becomes 4.
    if (webkit_web_view_is_loading(m_web))
        m_cancelGen = m_loadGen;
    m_loadGen = gen;
    // Reports of the load this one interrupts belong to no one.
    m_inProgramLoad = true;
    // The flag m_inProgramLoad covers signals raised inside the call below; this one covers those
    // that come later, until OnLoadChanged sees the new load start.
    m_awaitingStart = true;
    webkit_web_view_load_uri(m_web, url.c_str());
    m_inProgramLoad = false;
}

void View::Stop()
{
    if (!m_web)
        return;
    // Notes which load the coming cancellation belongs to. When nothing is loading, no
    // cancellation is expected and m_cancelGen stays as it is.
    if (webkit_web_view_is_loading(m_web))
        m_cancelGen = m_loadGen;
    webkit_web_view_stop_loading(m_web);
}

void View::Resize(int w, int h)
{
    // The sizes are stored before Realize, which uses them for a view that is only now being
    // built. Anything below 1 becomes 1.
    m_width = std::max(1, w);
    m_height = std::max(1, h);
    Realize();
    gtk_widget_set_size_request(GTK_WIDGET(m_web), m_width, m_height);
    gtk_window_resize(GTK_WINDOW(m_window), m_width, m_height);
    ScheduleDraw();
}

void View::RunScript(const std::string& script)
{
    // The null world is the page's own, so the script sees the page's globals. Before the first
    // Load or Resize there is no web view and the script is dropped.
    if (m_web)
        Evaluate(m_web, m_id, nullptr, script.c_str(), nullptr);
}

int View::OnDamage(GtkWidget*, void*, View* self)
{
    self->ScheduleDraw();
    // FALSE lets GTK go on with its own handling of the event.
    return FALSE;
}

// Asks for one drawing when the loop is idle; further requests are absorbed until that one starts.
void View::ScheduleDraw()
{
    if (m_drawScheduled || !m_window)
        return;
    m_drawScheduled = true;
    // Below WebKit's own work, so a burst of damage makes one draw.
    auto* id = new std::uint64_t(m_id);
    // The idle source outlives a destroyed view, so it gets a heap copy of the id, which the last
    // argument frees with the source.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, OnDrawIdle, id, [](gpointer p) { delete static_cast<std::uint64_t*>(p); });
}

int View::OnDrawIdle(void* data)
{
    if (View* self = LiveView(*static_cast<std::uint64_t*>(data)))
    {
        // Cleared before drawing, so that damage raised while Draw runs schedules another one.
        self->m_drawScheduled = false;
        self->Draw();
    }
    return G_SOURCE_REMOVE;
}

// Copies the web view into a free buffer, publishes it as the newest and tells the UI thread.
void View::Draw()
{
    if (!m_web)
        return;
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(m_web), &a);
    const int w = std::max(1, a.width), h = std::max(1, a.height);
    int slot = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // At most two slots are taken, so the search ends at 2 or earlier: with 0 shown and 1
        // ready it picks 2. Both start below zero when nothing has been drawn, and then slot 0 is
        // free.
        while (slot == m_shown || slot == m_ready)
            ++slot;
    }
    // The slot is neither shown nor ready: the UI thread does not read it.
    std::vector<std::uint32_t>& buf = m_buffers[slot];
    // ARGB32 takes four bytes a pixel, so a 100 by 50 view has a stride of 400 bytes and needs
    // 5000 words.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    const size_t words = static_cast<size_t>(stride / 4) * static_cast<size_t>(h);
    if (buf.size() != words)
        buf.assign(words, 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(buf.data()),
                                                                   CAIRO_FORMAT_ARGB32, w, h, stride);
    cairo_t* cr = cairo_create(surface);
    // The buffer still holds an older picture. Without clearing, a transparent page would be
    // blended over it.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    gtk_widget_draw(GTK_WIDGET(m_web), cr);
    cairo_destroy(cr);
    // Cairo must be done with the memory before the slot is published, as the UI thread may read
    // it from then on.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Slot data and m_ready change under one lock, so TakeDC cannot see one without the other.
        // A ready picture that was not taken is simply superseded, and its slot becomes free
        // again.
        m_dcs[slot] = wkeViewDC{w, h, stride, buf.data()};
        m_ready = slot;
    }
    // One notice on its way is enough: its paint takes the newest pixels.
    if (!paintPending.exchange(true))
    {
        const std::uint64_t id = m_id;
        Engine::Get()->ToUi(
            [id, w, h]
            {
                View* v = Engine::Get()->FindById(id);
                if (!v)
                    return;
                // Cleared before the pixels are taken. In the other order, a drawing finished in
                // between would send no notice and could stay unseen.
                v->paintPending = false;
                if (v->onPaint.fn)
                    v->onPaint.fn(v->Handle(), v->onPaint.param, v->TakeDC(), 0, 0, w, h);
            });
    }
    // Script may have written more content since the load.
    if (!m_sizeQueryPending)
        QuerySize(nullptr);
}

// Makes the newest picture the shown one and thereby frees the slot shown before. The pointer may
// be used after the lock is released because Draw avoids the shown slot. Without a new drawing,
// the same picture is returned again.
const wkeViewDC* View::TakeDC()
{
    static const wkeViewDC kNone{0, 0, 0, nullptr};
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_ready >= 0)
        m_shown = m_ready;
    // Before the first drawing the result is a DC of size zero with null pixels, not a null
    // pointer.
    return m_shown >= 0 ? &m_dcs[m_shown] : &kNone;
}

wkeRect View::Caret() const
{
    // The copy is made under the lock, so its four numbers come from the same report.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_caret;
}

// Asks the page for its content size and returns before the answer is there. The function then, if
// given, runs after the size is stored, and also when the script failed, as long as the view
// lives.
void View::QuerySize(std::function<void()> then)
{
    // Keeps Draw from piling up further queries while this one is open.
    m_sizeQueryPending = true;
    const std::uint64_t id = m_id;
    Evaluate(m_web, m_id, kWorld, kSizeScript,
             [id, then](const std::string& text)
             {
                 // No null test is needed: Evaluate calls this only while the view lives.
                 View* self = LiveView(id);
                 self->m_sizeQueryPending = false;
                 int w = 0, h = 0;
                 // A failed query gives empty text, which does not parse, so the last known size
                 // stays.
                 if (std::sscanf(text.c_str(), "%d,%d", &w, &h) == 2)
                 {
                     self->m_contentW = w;
                     self->m_contentH = h;
                 }
                 if (then)
                     then();
             });
}

// Turns WebKit's load events into one finish report. A start clears what the previous load left
// behind; of the other events only the finish matters.
void View::OnLoadChanged(WebKitWebView* web, int event, View* self)
{
    if (event == WEBKIT_LOAD_STARTED)
    {
        self->m_loadFailed = false;
        self->m_awaitingStart = false;
        self->m_cancelledGen = 0;
    }
    // While a program load is being started, a finish still belongs to the load it replaced and is
    // not reported.
    if (event != WEBKIT_LOAD_FINISHED || self->m_inProgramLoad || self->m_awaitingStart)
        return;
    if (self->m_cancelledGen != 0)
    {
        // The unsuccessful finish that follows a cancellation belongs to the same load.
        const std::uint64_t gen = self->m_cancelledGen;
        // Used up here, so that the next finish is judged on its own.
        self->m_cancelledGen = 0;
        self->Finished(false, gen);
        return;
    }
    // An error status ends the load without success, though WebKit shows the server's page.
    if (!self->m_loadFailed)
        if (WebKitWebResource* main = webkit_web_view_get_main_resource(web))
            if (WebKitURIResponse* response = webkit_web_resource_get_response(main))
                if (webkit_uri_response_get_status_code(response) >= 400)
                    self->m_loadFailed = true;
    // Success waits for the size query, so that the content size is up to date when the program
    // hears of it. The load number is captured now, because a new Load may change m_loadGen before
    // the page answers.
    if (self->m_loadFailed)
        self->Finished(false, self->m_loadGen);
    else
        self->QuerySize([id = self->m_id, gen = self->m_loadGen] { LiveView(id)->Finished(true, gen); });
}

// Reads the address on the GTK thread, where the web view lives, and hands a copy to the UI thread
// for the callback.
void View::Finished(bool ok, std::uint64_t gen)
{
    const char* uri = m_web ? webkit_web_view_get_uri(m_web) : nullptr;
    const std::wstring url = Utf8ToWide(uri ? uri : "");
    const std::uint64_t id = m_id;
    Engine::Get()->ToUi(
        [id, gen, ok, url]
        {
            View* v = Engine::Get()->FindById(id);
            // Drops the report when the program has asked for a newer load since: a finish of load
            // 4 means nothing once uiLoadGen is 5.
            if (!v || v->uiLoadGen != gen || !v->onFinish.fn)
                return;
            // Both strings end with this task; the callback must copy what it wants to keep.
            wkeStringImpl s{url}, reason{ok ? L"" : L"failed"};
            v->succeeded = ok;
            v->onFinish.fn(v->Handle(), v->onFinish.param, &s, ok ? WKE_LOADING_SUCCEEDED : WKE_LOADING_FAILED,
                           &reason);
        });
}

// Decides which load a failure belongs to and reports it. The finish report is left to
// OnLoadChanged, which reads the marks set here.
int View::OnLoadFailed(WebKitWebView*, int, const char* uri, void* error, View* self)
{
    const bool cancelled =
        g_error_matches(static_cast<GError*>(error), WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    // The new load has not started yet, so this failure is the old one's and is kept from the
    // program. If it is the awaited cancellation, the saved number is used up too.
    if (self->m_inProgramLoad || self->m_awaitingStart)
    {
        if (cancelled)
            self->m_cancelGen = 0;
        return TRUE;
    }
    // An ordinary failure belongs to the current load.
    std::uint64_t gen = self->m_loadGen;
    if (self->m_cancelGen != 0 && cancelled)
    {
        // The load that was stopped or replaced ends here. Its start may have come only after
        // the next load had begun, so it is told by the cancellation, not by order.
        gen = self->m_cancelGen;
        self->m_cancelGen = 0;
        // Passes the number on to the finish event that follows. After Stop during load 5, the
        // failure is reported for 5 and then OnLoadChanged calls Finished(false, 5).
        self->m_cancelledGen = gen;
    }
    else
        self->m_loadFailed = true;
    // Copied because the task runs after this handler has returned.
    const std::string failed = uri ? uri : "";
    const std::uint64_t id = self->m_id;
    Engine::Get()->ToUi(
        [id, gen, failed]
        {
            View* v = Engine::Get()->FindById(id);
            if (v && v->uiLoadGen == gen && v->onFail.fn)
                v->onFail.fn(v->Handle(), v->onFail.param, failed.c_str(), nullptr);
        });
    return TRUE; // no error page of WebKit's own
}

// The program may load an address of any scheme, and exactly that address stays allowed. Beyond
// it, the page can go only to web addresses and about:blank, so a link to a local file is refused.
bool View::Allowed(const std::string& uri) const
{
    if (uri == m_programUrl)
        return true;
    const std::string scheme = Scheme(uri);
    return scheme == "http" || scheme == "https" || uri == "about:blank";
}

// Returning TRUE tells WebKit that the decision was made here; FALSE leaves it to WebKit's
// default.
int View::OnDecidePolicy(WebKitWebView*, void* d, int type, View* self)
{
    auto* decision = static_cast<WebKitPolicyDecision*>(d);
    // Must come first, because a response decision is not a navigation decision and the cast below
    // would not fit it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        // The request is dropped in WebKit and passed to the program instead.
        webkit_policy_decision_ignore(decision);
        self->RequestNewWindow(action);
        return TRUE;
    }
    if (!self->Allowed(uri))
    {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

GtkWidget* View::OnCreate(WebKitWebView*, void* action, View* self)
{
    self->RequestNewWindow(action);
    // Null tells WebKit that no new view was made.
    return nullptr;
}

void View::RequestNewWindow(void* a)
{
    // No second window: the program names the view that shows the target (its own, so the target
    // opens in place); web addresses only.
    auto* action = static_cast<WebKitNavigationAction*>(a);
    const char* u = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = u ? u : "";
    const std::string scheme = Scheme(uri);
    // An address of another scheme is dropped without asking the program.
    if (scheme != "http" && scheme != "https")
        return;
    const wkeNavigationType kind =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
            ? WKE_NAVIGATION_TYPE_LINKCLICK
            : WKE_NAVIGATION_TYPE_OTHER;
    const std::uint64_t id = m_id;
    // The request makes a round trip: the UI thread asks the program for a view, then the GTK
    // thread loads the address there.
    Engine::Get()->ToUi(
        [id, uri, kind]
        {
            View* v = Engine::Get()->FindById(id);
            if (!v || !v->onCreateView.fn)
                return;
            wkeStringImpl s{Utf8ToWide(uri)};
            const wkeWebView answer =
                v->onCreateView.fn(v->Handle(), v->onCreateView.param, kind, &s, nullptr);
            // The callback may have stopped the engine or destroyed views: the answer counts only
            // while it lives.
            View* target = Engine::Get() ? Engine::Get()->Find(answer) : nullptr;
            if (!target)
                return;
            Engine::Get()->Post(
                [tid = target->Id(), uri]
                {
                    // This goes past View::Load, so the target keeps its load number, program
                    // address and injected scripts. A target without a web view is left alone.
                    if (View* t = LiveView(tid); t && t->m_web)
                        webkit_web_view_load_uri(t->m_web, uri.c_str());
                });
        });
}

void View::OnResourceStarted(WebKitWebView*, void* resource, void* request, View* self)
{
    const std::string uri = webkit_uri_request_get_uri(WEBKIT_URI_REQUEST(request));
    const std::uint64_t id = self->m_id;
    // This is a notice only: WebKit has already started the resource, and the callback's return
    // value is not used.
    Engine::Get()->ToUi(
        [id, uri]
        {
            View* v = Engine::Get()->FindById(id);
            if (v && v->onBegin.fn)
                v->onBegin.fn(v->Handle(), v->onBegin.param, uri.c_str(), nullptr);
        });
    g_signal_connect(resource, "finished", G_CALLBACK(OnResourceFinished), self);
    // The failed signal carries an extra error argument, so a small adapter drops it. The plus
    // sign turns the lambda into the plain function pointer that G_CALLBACK needs.
    g_signal_connect(resource, "failed", G_CALLBACK(+[](void* r, void*, View* v) { OnResourceFinished(r, v); }), self);
}

void View::OnResourceFinished(void* resource, View* self)
{
    // Removes both handlers at the first end signal. WebKit emits finished after failed as well,
    // and the program would otherwise hear of the end twice.
    g_signal_handlers_disconnect_by_data(resource, self);
    const char* u = webkit_web_resource_get_uri(WEBKIT_WEB_RESOURCE(resource));
    const std::string uri = u ? u : "";
    const std::uint64_t id = self->m_id;
    Engine::Get()->ToUi(
        [id, uri]
        {
            View* v = Engine::Get()->FindById(id);
            // The content is not passed on: the data pointer is null and its length 0.
            if (v && v->onEnd.fn)
                v->onEnd.fn(v->Handle(), v->onEnd.param, uri.c_str(), nullptr, nullptr, 0);
        });
}

// Reports each change of the address, whichever load or script made it; no load number is compared
// here.
void View::OnUriChanged(WebKitWebView* web, void*, View* self)
{
    const char* u = webkit_web_view_get_uri(web);
    const std::wstring url = Utf8ToWide(u ? u : "");
    const std::uint64_t id = self->m_id;
    Engine::Get()->ToUi(
        [id, url]
        {
            View* v = Engine::Get()->FindById(id);
            if (!v || !v->onUrlChanged.fn)
                return;
            wkeStringImpl s{url};
            v->onUrlChanged.fn(v->Handle(), v->onUrlChanged.param, &s);
        });
}

void View::OnMouseTarget(WebKitWebView*, void* h, unsigned int, View* self)
{
    auto* hit = static_cast<WebKitHitTestResult*>(h);
    int type = WkeCursorInfoPointer;
    // A link wins over editable content, so a link inside an editable area shows the hand.
    if (webkit_hit_test_result_context_is_link(hit))
        type = WkeCursorInfoHand;
    else if (webkit_hit_test_result_context_is_editable(hit))
        type = WkeCursorInfoIBeam;
    self->m_cursor = type;
}

// Translates a Windows mouse message into a GDK event and delivers it directly, since the
// offscreen window gets no input from the desktop.
void View::MouseEvent(unsigned int message, int x, int y, unsigned int flags)
{
    // Before the widget is realized it has no GDK window to address an event to.
    if (!m_web || !gtk_widget_get_window(GTK_WIDGET(m_web)))
        return;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_web));
    GdkEvent* ev = nullptr;
    guint button = 0;
    GdkEventType type = GDK_NOTHING;
    switch (message)
    {
    case kMouseMove: type = GDK_MOTION_NOTIFY; break;
    // A double-click message is sent as another press.
    case kLButtonDown: case kLButtonDbl: type = GDK_BUTTON_PRESS; button = 1; break;
    case kLButtonUp: type = GDK_BUTTON_RELEASE; button = 1; break;
    case kMButtonDown: case kMButtonDbl: type = GDK_BUTTON_PRESS; button = 2; break;
    case kMButtonUp: type = GDK_BUTTON_RELEASE; button = 2; break;
    case kRButtonDown: case kRButtonDbl: type = GDK_BUTTON_PRESS; button = 3; break;
    case kRButtonUp: type = GDK_BUTTON_RELEASE; button = 3; break;
    case kMouseLeave: type = GDK_LEAVE_NOTIFY; break;
    default: return;
    }
    ev = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY)
    {
        // The event owns a reference to its window, which gdk_event_free releases; without
        // g_object_ref that would take away the widget's own.
        ev->motion.window = GDK_WINDOW(g_object_ref(window));
        ev->motion.send_event = TRUE;
        ev->motion.time = GDK_CURRENT_TIME;
        ev->motion.x = x;
        ev->motion.y = y;
        // The offscreen window has no place on the screen, so view coordinates stand in for the
        // root ones.
        ev->motion.x_root = x;
        ev->motion.y_root = y;
        ev->motion.state = ModifierState(flags);
    }
    else if (type == GDK_LEAVE_NOTIFY)
    {
        ev->crossing.window = GDK_WINDOW(g_object_ref(window));
        ev->crossing.send_event = TRUE;
        ev->crossing.time = GDK_CURRENT_TIME;
        ev->crossing.mode = GDK_CROSSING_NORMAL;
        ev->crossing.detail = GDK_NOTIFY_ANCESTOR;
    }
    else
    {
        ev->button.window = GDK_WINDOW(g_object_ref(window));
        ev->button.send_event = TRUE;
        ev->button.time = GDK_CURRENT_TIME;
        ev->button.x = x;
        ev->button.y = y;
        ev->button.x_root = x;
        ev->button.y_root = y;
        ev->button.button = button;
        ev->button.state = ModifierState(flags);
    }
    // An event made by hand carries no device until one is set.
    gdk_event_set_device(ev, Pointer());
    // Handlers run inside this call, so the event can be freed right after it.
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

void View::WheelEvent(int x, int y, int delta, unsigned int flags)
{
    if (!m_web || !gtk_widget_get_window(GTK_WIDGET(m_web)))
        return;
    GdkEvent* ev = gdk_event_new(GDK_SCROLL);
    ev->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(m_web))));
    ev->scroll.send_event = TRUE;
    ev->scroll.time = GDK_CURRENT_TIME;
    ev->scroll.x = x;
    ev->scroll.y = y;
    ev->scroll.x_root = x;
    ev->scroll.y_root = y;
    // Only the sign of delta counts: 120 and 240 each make one step up, and -120 makes one step
    // down.
    ev->scroll.direction = delta > 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
    ev->scroll.state = ModifierState(flags);
    gdk_event_set_device(ev, Pointer());
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

// Sends one key press or release. The code is a character's code point when character is true and
// a Windows virtual key otherwise. True means that an event was delivered, not that the page used
// it.
bool View::KeyEvent(unsigned int code, bool down, bool character)
{
    if (!m_web || !gtk_widget_get_window(GTK_WIDGET(m_web)))
        return false;
    // Typing an a sends virtual key 0x41, which maps to 0 and is refused, and then character 0x61,
    // which is accepted, so the letter appears once. Enter goes the other way: key 0x0D is sent
    // and character 0x0D refused.
    const guint keyval = character ? gdk_unicode_to_keyval(code) : KeyvalOfVirtualKey(code);
    if (keyval == 0 || (character && code < 0x20))
        return false; // a character key comes as its character; control characters as their keys
    GdkEvent* ev = gdk_event_new(down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(m_web))));
    ev->key.send_event = TRUE;
    ev->key.time = GDK_CURRENT_TIME;
    ev->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    // Adds the code of a physical key that makes this value, if the layout has one. Otherwise the
    // field keeps the zero from gdk_event_new.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n) &&
        n > 0)
        ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(ev, Keyboard());
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    return true;
}

// No window manager gives focus to an offscreen window, so the change is sent to the web view by
// hand.
void View::Focus(bool in)
{
    if (!m_web)
        return;
    // Makes the web view the window's focus widget before it is told that focus has arrived.
    if (in)
        gtk_widget_grab_focus(GTK_WIDGET(m_web));
    GdkWindow* window = gtk_widget_get_window(m_window);
    if (!window)
        return;
    GdkEvent* ev = gdk_event_new(GDK_FOCUS_CHANGE);
    ev->focus_change.window = GDK_WINDOW(g_object_ref(window));
    ev->focus_change.send_event = TRUE;
    ev->focus_change.in = in ? TRUE : FALSE;
    gtk_widget_send_focus_change(GTK_WIDGET(m_web), ev);
    gdk_event_free(ev);
}

// Stores the caret as reported by the script in the engine's world, for View::Caret to read on
// another thread.
int View::OnCaretMessage(WebKitUserContentManager*, void* v, void* r, View* self)
{
    auto* value = static_cast<JSCValue*>(v);
    auto* reply = static_cast<WebKitScriptMessageReply*>(r);
    wkeRect caret{0, 0, 0, 0};
    if (jsc_value_is_string(value))
    {
        char* text = jsc_value_to_string(value);
        // A partial match may have filled some of the fields, so they are all reset.
        if (std::sscanf(text, "%d,%d,%d,%d", &caret.x, &caret.y, &caret.w, &caret.h) != 4)
            caret = wkeRect{0, 0, 0, 0};
        g_free(text);
    }
    {
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_caret = caret;
    }
    // The script's postMessage returns a promise; answering undefined settles it.
    JSCValue* none = jsc_value_new_undefined(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
}

// Copies a function call out of the page's values, which belong to the GTK thread, into a
// ScriptCall for the UI thread. The answer comes later, through Answer.
int View::OnScriptMessage(WebKitUserContentManager*, void* v, void* r, View* self)
{
    auto* value = static_cast<JSCValue*>(v);
    auto* reply = static_cast<WebKitScriptMessageReply*>(r);
    // The channel is reached only from the engine's world of a top document of the program's
    // origin; a top page that has moved to another origin since the call was made is refused.
    const char* current = webkit_web_view_get_uri(self->m_web);
    if (!current || OriginOf(current).empty() || OriginOf(current) != OriginOf(self->m_programUrl))
    {
        webkit_script_message_reply_return_error_message(reply, "not allowed");
        return TRUE;
    }
    ScriptCall call;
    JSCValue* name = jsc_value_object_get_property(value, "n");
    if (name && jsc_value_is_string(name))
    {
        char* s = jsc_value_to_string(name);
        call.name = s;
        g_free(s);
    }
    if (name)
        g_object_unref(name);
    JSCValue* args = jsc_value_object_get_property(value, "a");
    if (args && jsc_value_is_array(args))
    {
        JSCValue* len = jsc_value_object_get_property(args, "length");
        const int n = len ? jsc_value_to_int32(len) : 0;
        if (len)
            g_object_unref(len);
        // No more than 64 arguments are taken, whatever length the array states; a call with 70
        // arrives with jsArgCount 64.
        for (int i = 0; i < n && i < 64; ++i)
        {
            JSCValue* a = jsc_value_object_get_property_at_index(args, static_cast<guint>(i));
            ScriptArg arg;
            if (jsc_value_is_number(a))
            {
                arg.kind = ScriptArg::Number;
                arg.number = jsc_value_to_double(a);
            }
            else if (jsc_value_is_boolean(a))
            {
                arg.kind = ScriptArg::Number;
                // There is no boolean kind, so true arrives as 1 and false as 0.
                arg.number = jsc_value_to_boolean(a) ? 1 : 0;
            }
            else if (jsc_value_is_string(a))
            {
                arg.kind = ScriptArg::Text;
                char* s = jsc_value_to_string(a);
                arg.text = s ? s : "";
                g_free(s);
            }
            // Null arrives as Undefined but is still added, so that the later arguments keep their
            // index.
            call.args.push_back(std::move(arg));
            g_object_unref(a);
        }
    }
    if (args)
        g_object_unref(args);
    // Holding a reference lets the reply be given after this handler has returned; Answer releases
    // it.
    webkit_script_message_reply_ref(reply);
    call.view = self->m_id;
    call.reply = reply;
    // The context is kept alive as well, because Answer creates the result value in it.
    call.context = g_object_ref(jsc_value_get_context(value));
    Engine::Get()->ToUi([call = std::move(call)]() mutable { RunScriptCall(std::move(call)); });
    return TRUE;
}

// Settles the page's promise on the GTK thread and gives up both references taken in
// OnScriptMessage, so it must run no more than once for each call.
void View::Answer(void* r, void* c, const Reply& value)
{
    auto* reply = static_cast<WebKitScriptMessageReply*>(r);
    auto* context = static_cast<JSCContext*>(c);
    if (value.kind == Reply::Refused)
        webkit_script_message_reply_return_error_message(reply, "no such function");
    else
    {
        JSCValue* result = value.kind == Reply::Number ? jsc_value_new_number(context, value.number)
                           : value.kind == Reply::Text ? jsc_value_new_string(context, value.text.c_str())
                                                       : jsc_value_new_undefined(context);
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
    }
    g_object_unref(context);
    webkit_script_message_reply_unref(reply);
}
} // namespace wke
