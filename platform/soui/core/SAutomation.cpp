/*
 * Lets another process read and drive the program's windows through a Unix socket, with one JSON
 * object per line each way. An acceptor thread starts a thread for each connection, and Serve cuts
 * the input into lines. Each line is sent to a message-only helper window, so that Answer runs on
 * the thread that made this window and not on the connection's. Start and Stop share g_server;
 * Stop has to take the helper down before it joins the threads.
 */
#include "platform/soui/core/SAutomation.h"
#include "platform/soui/controls/SListView.h"

#include "platform/soui/core/SHostWnd.h"
#include "platform/soui/sdl/SdlWindowSystem.h"
#include "platform/win/AcceptRest.h"
#include "platform/win/DebugOutput.h"
#include "platform/win/JsonText.h"
#include "platform/win/WindowDirectory.h"

#include <json/json.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace SOUI
{
namespace
{
constexpr UINT kRunRequest = WM_USER + 0x7B00;
const wchar_t* const kHelperClass = L"VnsmAutomation";

// One connection. Stop closes fd only after the thread is joined, so the number cannot pass to
// another descriptor while Serve still reads from it.
struct Client
{
    int fd;
    std::thread thread;
};

// State shared by the acceptor, the client threads and Stop. The lock guards the client list and
// the wait on stopped; helper and stopping are atomic because they are also read without it. The
// object must outlive the threads, which hold a plain pointer to it.
struct Server
{
    int listenFd = -1;
    SStringA path;
    std::atomic<HWND> helper{nullptr};
    std::thread acceptor;
    std::mutex lock;
    std::vector<std::unique_ptr<Client>> clients;
    std::atomic<bool> stopping{false};
    // Wakes the acceptor resting at the descriptor limit when the server stops (with the lock).
    std::condition_variable stopped;
};

Server* g_server = nullptr;

LRESULT HelperProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // lParam points to a function object on the sender's stack. This holds because SendMessageW
    // waits for the return; a posted message could find it gone. The 1 tells Serve that the
    // request has run.
    if (msg == kRunRequest)
    {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 1;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Without indentation the value stays on one line, and line breaks inside strings are escaped, so
// the newline Serve adds is the only one in an answer.
std::string Write(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

Json::Value Error(const std::string& text)
{
    Json::Value v;
    v["ok"] = false;
    v["error"] = text;
    return v;
}

Json::Value RectJson(const RECT& r)
{
    Json::Value a(Json::arrayValue);
    a.append(r.left);
    a.append(r.top);
    a.append(r.right);
    a.append(r.bottom);
    return a;
}

SStringW TitleOf(HWND h)
{
    wchar_t buffer[512];
    // A title longer than 511 characters comes back cut, so a request has to give the cut form to
    // match it.
    GetWindowTextW(h, buffer, 512);
    return buffer;
}

// The texts a person sees in the window: shown controls with a text, and their tips.
void CollectTexts(SWindow* w, Json::Value& out)
{
    // A hidden control ends the walk for its whole branch, so testing each control on its own is
    // enough.
    if (!w->IsVisible(FALSE))
        return;
    for (const SStringW& text : {w->GetWindowText(), w->GetToolTipText()})
        if (!text.empty())
        {
            Json::Value t;
            t["name"] = S_CW2A(w->GetName());
            t["text"] = S_CW2A(text);
            out.append(t);
        }
    for (SWindow* child : w->Children())
        CollectTexts(child, out);
}

// The named control (in the host of that title, when one is given), with its host.
SWindow* Find(const Json::Value& req, SHostWnd** hostOut)
{
    const SStringW name = S_CA2W(req.get("name", "").asString());
    // A window given as an empty text still filters and matches only untitled hosts; leaving the
    // field out searches them all. The first host with the control wins.
    const bool anyWindow = !req.isMember("window");
    const SStringW title = S_CA2W(req.get("window", "").asString());
    for (SHostWnd* host : SHostWnd::Hosts())
    {
        if (!host->m_hWnd || (!anyWindow && TitleOf(host->m_hWnd) != title))
            continue;
        // With a row given, only that row's panel is searched. A host without the list or the
        // panel is passed over, even if it has a control of that name elsewhere.
        if (req.isMember("row"))
        {
            // A control of a list's row: rows are no children of their list.
            auto* list = dynamic_cast<SListView*>(host->FindChildByName(S_CA2W(req.get("list", "").asString())));
            const Json::Value& row = req["row"];
            SItemPanel* panel = list && row.isInt() ? list->GetItemPanel(row.asInt()) : nullptr;
            if (SWindow* w = panel ? panel->FindChildByName(name) : nullptr)
            {
                *hostOut = host;
                return w;
            }
            continue;
        }
        if (SWindow* w = host->FindChildByName(name))
        {
            *hostOut = host;
            return w;
        }
    }
    // The host is written only together with a found control, so callers must test the result
    // before using it.
    return nullptr;
}

RECT ScreenRect(SHostWnd* host, SWindow* w)
{
    const CRect r = w->GetWindowRect();
    // The corner alone is converted; the width and height are the same in client and screen
    // coordinates.
    POINT tl{r.left, r.top};
    ClientToScreen(host->m_hWnd, &tl);
    return RECT{tl.x, tl.y, tl.x + r.Width(), tl.y + r.Height()};
}

// Takes a point in the host's client coordinates, not on the screen.
void Click(SHostWnd* host, POINT p)
{
    SdlWindowSystem& ws = SdlWindowSystem::Instance();
    if (SDL_Window* sdl = ws.SdlWindowOf(host->m_hWnd))
    {
        // Through the same road as a real click: SDL events, translated and routed.
        SDL_Event e{};
        // The move comes first, so that the mouse is over the control before the button goes down.
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(sdl);
        e.motion.x = p.x;
        e.motion.y = p.y;
        ws.HandleEvent(e);
        e = SDL_Event{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.windowID = SDL_GetWindowID(sdl);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.clicks = 1;
        e.button.x = p.x;
        e.button.y = p.y;
        ws.HandleEvent(e);
        // The release reuses the event and so keeps the window, button and place of the press.
        e.type = SDL_MOUSEBUTTONUP;
        ws.HandleEvent(e);
        return;
    }
    // Without an SDL window the host gets plain mouse messages, x in the low word and y in the
    // high: (10, 20) packs to 0x0014000A. They wait in the queue, so the answer may reach the
    // client before the click takes effect.
    const LPARAM at = static_cast<LPARAM>(static_cast<WORD>(p.x) | (static_cast<DWORD>(static_cast<WORD>(p.y)) << 16));
    PostMessageW(host->m_hWnd, WM_MOUSEMOVE, 0, at);
    PostMessageW(host->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(host->m_hWnd, WM_LBUTTONUP, 0, at);
}

void Serve(Server* server, int fd)
{
    // A stream keeps no line borders: a request may come in pieces, or several in one read. What
    // follows the last newline stays here for the next read.
    std::string pending;
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<size_t>(n));
        // 1048576 bytes; the limit keeps a peer that sends no newline from growing the buffer
        // without end.
        if (pending.size() > (1u << 20))
            return; // no line that long is a request
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos)
        {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            std::string answer;
            const std::function<void()> compute = [&] { answer = SAutomation::Answer(line); };
            HWND helper = server->helper.load();
            // No helper or a result of 0 means that the request did not run, as during Stop. The
            // client still gets a line and is not left waiting.
            if (!helper || !SendMessageW(helper, kRunRequest, 0, reinterpret_cast<LPARAM>(&compute)))
                answer = Write(Error("the program no longer answers"));
            answer += "\n";
            // MSG_NOSIGNAL turns the SIGPIPE of a closed peer, which would end the process, into
            // an error. After a short send the line is broken, so the connection is given up.
            if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
                return;
        }
    }
}
} // namespace

SStringA SAutomation::Answer(const SStringA& requestLine)
{
    // A request may nest deeper than the JSON library takes, and it throws for that.
    Json::Value req;
    if (!ParseJsonText(requestLine, req) || !req.isObject())
        return Write(Error("not a JSON object"));
    // The fields are read with the JSON library's as...(), which throws for a wrong type: a request
    // that carries one is answered, not let end the program.
    for (const char* field : {"cmd", "name", "window", "list", "path"})
        if (req.isMember(field) && !req[field].isString())
            return Write(Error(std::string("\"") + field + "\" is not a string"));
    for (const char* field : {"row", "sw"})
        if (req.isMember(field) && !req[field].isInt())
            return Write(Error(std::string("\"") + field + "\" is not a whole number"));
    const std::string cmd = req.get("cmd", "").asString();
    Json::Value out;
    out["ok"] = true;
    if (cmd == "list")
    {
        out["windows"] = Json::Value(Json::arrayValue);
        for (SHostWnd* host : SHostWnd::Hosts())
        {
            if (!host->m_hWnd)
                continue;
            Json::Value w;
            w["hwnd"] = Json::UInt64(reinterpret_cast<std::uintptr_t>(host->m_hWnd));
            wchar_t cls[256] = {};
            GetClassNameW(host->m_hWnd, cls, 256);
            w["class"] = S_CW2A(cls);
            w["title"] = S_CW2A(TitleOf(host->m_hWnd));
            RECT r{};
            GetWindowRect(host->m_hWnd, &r);
            w["rect"] = RectJson(r);
            w["visible"] = IsWindowVisible(host->m_hWnd) != FALSE;
            w["enabled"] = IsWindowEnabled(host->m_hWnd) != FALSE;
            // The X window that shows it (0: none, or not on X): tests read X's stacking and focus.
            w["xid"] = Json::UInt64(SdlWindowSystem::Instance().NativeWindowId(host->m_hWnd));
            const SdlPresenter* presenter = SdlWindowSystem::Instance().PresenterOf(host->m_hWnd);
            w["pictures"] = Json::Int64(presenter ? presenter->GetStats().videoUploads : 0);
            out["windows"].append(w);
        }
        return Write(out);
    }
    // Both commands share the look-up and the state tests. "get" reports a hidden or disabled
    // control as such, while "click" refuses it.
    if (cmd == "get" || cmd == "click")
    {
        SHostWnd* host = nullptr;
        SWindow* w = Find(req, &host);
        // A window shown since the last paint has its place once the pending layout is done (which
        // may bind a list's rows anew: looked up again).
        if (w)
        {
            host->LayOutPending();
            w = Find(req, &host);
        }
        if (!w)
            return Write(Error("no control named " + req.get("name", "").asString()));
        // The window's state counts as well: a shown control in a hidden or minimised window is
        // not visible.
        const bool visible = w->IsVisible(TRUE) && IsWindowVisible(host->m_hWnd) && !IsIconic(host->m_hWnd);
        const bool enabled = !w->IsDisabled(TRUE) && IsWindowEnabled(host->m_hWnd);
        if (cmd == "get")
        {
            out["text"] = S_CW2A(w->GetWindowText());
            out["visible"] = visible;
            out["enabled"] = enabled;
            out["rect"] = RectJson(ScreenRect(host, w));
            return Write(out);
        }
        if (!visible)
            return Write(Error("the control is hidden"));
        if (!enabled)
            return Write(Error("the control is disabled"));
        // The middle comes from the client rectangle, as Click expects, and not from ScreenRect: a
        // control from (10, 20) to (50, 40) is clicked at (30, 30).
        const CRect r = w->GetWindowRect();
        Click(host, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        return Write(out);
    }
    if (cmd == "texts")
    {
        // {"cmd":"texts"[,"window":<title>]}: the texts of the shown windows (title, controls, tips).
        const bool anyWindow = !req.isMember("window");
        const SStringW title = S_CA2W(req.get("window", "").asString());
        out["texts"] = Json::Value(Json::arrayValue);
        for (SHostWnd* host : SHostWnd::Hosts())
        {
            if (!host->m_hWnd || !IsWindowVisible(host->m_hWnd) || (!anyWindow && TitleOf(host->m_hWnd) != title))
                continue;
            Json::Value t;
            // The window's title leads its texts as an entry without a name.
            t["name"] = "";
            t["text"] = S_CW2A(TitleOf(host->m_hWnd));
            out["texts"].append(t);
            CollectTexts(host->GetRoot(), out["texts"]);
        }
        return Write(out);
    }
    if (cmd == "cuts")
    {
        // {"cmd":"cuts"[,"window":<title>]}: texts of the shown windows drawn cut by their boxes.
        const bool anyWindow = !req.isMember("window");
        const SStringW title = S_CA2W(req.get("window", "").asString());
        out["cuts"] = Json::Value(Json::arrayValue);
        for (SHostWnd* host : SHostWnd::Hosts())
        {
            if (!host->m_hWnd || !IsWindowVisible(host->m_hWnd) || (!anyWindow && TitleOf(host->m_hWnd) != title))
                continue;
            for (const STextCut& cut : host->FindTextCuts())
            {
                Json::Value c;
                c["window"] = S_CW2A(TitleOf(host->m_hWnd));
                c["text"] = S_CW2A(cut.text);
                c["box"] = RectJson(cut.box);
                // Width and height, whereas the box is given as left, top, right and bottom.
                c["needed"] = Json::Value(Json::arrayValue);
                c["needed"].append(static_cast<int>(cut.needed.cx));
                c["needed"].append(static_cast<int>(cut.needed.cy));
                c["ellipsis"] = cut.ellipsis;
                out["cuts"].append(c);
            }
        }
        return Write(out);
    }
    if (cmd == "save")
    {
        // {"cmd":"save","window":<title>,"path":<file>}: the window as shown, as a PNG file.
        const SStringW title = S_CA2W(req.get("window", "").asString());
        const std::string path = req.get("path", "").asString();
        if (path.empty())
            return Write(Error("no path"));
        // A missing title is compared as an empty one here, so it does not stand for every window.
        // The first match decides, even when its file cannot be written.
        for (SHostWnd* host : SHostWnd::Hosts())
            if (host->m_hWnd && TitleOf(host->m_hWnd) == title)
                return Write(host->SaveAsPng(S_CA2W(path)) == S_OK ? out : Error("cannot write " + path));
        return Write(Error("no window titled " + req.get("window", "").asString()));
    }
    if (cmd == "show")
    {
        // {"cmd":"show","window":<title>,"sw":<SW_*>}: ShowWindow on this program's top-level
        // window of that title, as the user's minimise or restore would.
        const SStringW title = S_CA2W(req.get("window", "").asString());
        // Searches by title and not through the hosts, so a window that no SHostWnd stands for can
        // be reached too. A match that IsRemote reports is answered as not found.
        HWND hwnd = FindWindowW(nullptr, title.c_str());
        if (!hwnd || WindowDirectory::IsRemote(hwnd))
            return Write(Error("no window titled " + req.get("window", "").asString()));
        ShowWindow(hwnd, req.get("sw", SW_SHOWNORMAL).asInt());
        // Read back after the call, so the answer tells the state reached and not the one asked
        // for.
        out["visible"] = IsWindowVisible(hwnd) != FALSE;
        out["iconic"] = IsIconic(hwnd) != FALSE;
        return Write(out);
    }
    return Write(Error("unknown command " + cmd));
}

bool SAutomation::StartFromEnvironment()
{
    const char* path = std::getenv("VNSM_AUTOMATION");
    return path && *path && Start(path);
}

// Has to be called on the thread that is to run the requests, which must pump messages, because
// the helper window belongs to the caller's thread. Gives false when a server already exists, the
// path is empty or too long, or the socket cannot be set up.
bool SAutomation::Start(const SStringA& socketPath)
{
    if (g_server || socketPath.empty())
        return false;
    sockaddr_un addr{};
    // sun_path has a fixed size. A path of exactly that size is refused too, as the ending zero,
    // left by the cleared structure, needs its place.
    if (socketPath.size() >= sizeof(addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    socketPath.copy(addr.sun_path, socketPath.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // bind fails on a path that already exists, such as a socket file left by an earlier run.
    unlink(socketPath.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0)
    {
        OutputDebugStringA(("Err:automation socket " + socketPath + "\n").c_str());
        close(fd);
        return false;
    }
    // The class stays registered for the life of the process; the static keeps a Start after a
    // Stop from registering it again.
    static const bool registered = []
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = HelperProc;
        wc.lpszClassName = kHelperClass;
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    auto* server = new Server;
    server->listenFd = fd;
    server->path = socketPath;
    // Made before the acceptor starts, so that the first client already finds it.
    server->helper = CreateWindowExW(0, kHelperClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    g_server = server;
    server->acceptor = std::thread(
        [server]
        {
            AcceptRest rest("Automation socket");
            for (;;)
            {
                const int c = accept4(server->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                {
                    const int error = errno;
                    if (error == EINTR && !server->stopping)
                        continue;
                    // At the descriptor limit the connection waits in the backlog: accepted
                    // again at once, it would fail at once.
                    if (!rest.Failed(error))
                        return;
                    std::unique_lock<std::mutex> lock(server->lock);
                    // True means that the server is stopping. False means that the rest is over
                    // and accept is tried again.
                    if (server->stopped.wait_for(lock, std::chrono::milliseconds(rest.LeftMs()),
                                                 [server] { return server->stopping.load(); }))
                        return;
                    continue;
                }
                rest.Accepted();
                // The test and the entry in the list are one step under the lock: either Stop
                // finds the client there or the connection is closed here.
                std::lock_guard<std::mutex> lock(server->lock);
                if (server->stopping)
                {
                    close(c);
                    return;
                }
                auto client = std::make_unique<Client>();
                client->fd = c;
                client->thread = std::thread(Serve, server, c);
                server->clients.push_back(std::move(client));
            }
        });
    return true;
}

// Has to run on the thread that called Start, since DestroyWindow works only for the thread that
// made the window. Without a server it does nothing.
void SAutomation::Stop()
{
    Server* server = g_server;
    if (!server)
        return;
    {
        // Under the lock: a resting acceptor checks the flag before it waits.
        std::lock_guard<std::mutex> lock(server->lock);
        server->stopping = true;
    }
    server->stopped.notify_all();
    // First the helper goes: a client thread waiting for the UI gets its answer (0) at once, so
    // the joins below never wait for this thread.
    DestroyWindow(server->helper.exchange(nullptr));
    // On Linux this wakes an acceptor blocked in accept4. The descriptor itself is closed only
    // after the join, when no thread uses it any more.
    shutdown(server->listenFd, SHUT_RDWR);
    server->acceptor.join();
    // With the acceptor gone the list is final. It is moved out, so the joins run without the
    // lock.
    std::vector<std::unique_ptr<Client>> clients;
    {
        std::lock_guard<std::mutex> lock(server->lock);
        clients = std::move(server->clients);
    }
    // All connections are shut down before the first join: each recv then returns, and the threads
    // end side by side.
    for (auto& c : clients)
        shutdown(c->fd, SHUT_RDWR);
    for (auto& c : clients)
    {
        c->thread.join();
        close(c->fd);
    }
    close(server->listenFd);
    unlink(server->path.c_str());
    // By now each thread that held the pointer has been joined, so the server can go and Start may
    // make a new one.
    g_server = nullptr;
    delete server;
}
} // namespace SOUI
