/*
 * Turns a crash dump into one form post and shows the outcome in a message box. OnDumpCatched
 * reads the file on the caller's thread and starts the worker, which parses the text and runs
 * OnException; that fills m_form, posts BuildBody's result and hands the answer or error to
 * ShowBox. m_count admits a single report per object, and m_lock guards the form. The worker uses
 * this object's members, so the destructor joins it before they go.
 */
#include "utility/DumpCatchUpload.h"

#include "platform/win/MessageBox.h"
#include "utility/CurlHttpBase.h"
#include "utility/ProductService.h"
#include "utility/SysInfo.h"
#include "utility/TextConv.h"
#include "utility/TextFormat.h"
#include "utility/UrlCode.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
constexpr size_t kMaxDump = 256 * 1024;

// Finds the first line that starts with the label and reads the number right after it. "signal 11"
// with label "signal " gives 11; text after the digits is ignored. False when no line matches or
// no digits follow, and a later line with the same label is not tried.
bool ReadNumberLine(const std::string& text, const std::string& label, unsigned long long& value, int base)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(label, 0) == 0)
        {
            char* end = nullptr;
            value = std::strtoull(line.c_str() + label.size(), &end, base);
            return end != line.c_str() + label.size();
        }
    return false;
}
} // namespace

CBLLDumpCatchUpload::~CBLLDumpCatchUpload()
{
    // A box still waiting for the UI thread is shown when m_uiTasks goes.
    WaitIdle();
}

void CBLLDumpCatchUpload::ShowBox(bool answer, const std::wstring& text)
{
    // The text is captured by value, because the task can run after the caller's string is gone.
    m_uiTasks.PostTask(
        [answer, text](int, int, int)
        {
            if (answer)
                MessageBoxA(nullptr, Utf8ToAnsi(WideToUtf8(text)).c_str(), "提示", MB_SYSTEMMODAL);
            else
                MessageBoxW(nullptr, text.c_str(), L"错误", MB_SYSTEMMODAL);
            return 0;
        },
        0, 0, 0, false);
}

void CBLLDumpCatchUpload::WaitIdle()
{
    if (m_worker.joinable())
        m_worker.join();
}

bool CBLLDumpCatchUpload::ParseDump(const std::string& text, ExceptionInfo& info)
{
    unsigned long long sig = 0, code = 0, address = 0;
    // The signal line is required. The other two are optional and leave 0 when absent.
    if (!ReadNumberLine(text, "signal ", sig, 10))
        return false;
    ReadNumberLine(text, "code ", code, 10);
    ReadNumberLine(text, "address 0x", address, 16);
    info.code = static_cast<unsigned>(sig);
    // strtoull accepts a minus sign and wraps, so "code -6" ends up here as 0xfffffffa, the same
    // 32 bits as the signed value.
    info.flags = static_cast<unsigned>(code);
    info.address = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
    info.parameters = 0;
    return true;
}

void CBLLDumpCatchUpload::OnDumpCatched(const char* dumpPath)
{
    // The catcher deletes the file when this returns: read it now, upload later.
    std::string text;
    if (dumpPath)
    {
        std::ifstream in(dumpPath, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str().substr(0, kMaxDump);
    }
    // Assigning to a std::thread that is still joinable would terminate the process, so a second
    // dump is ignored even after the first worker has finished.
    if (m_count.load() > 0 || m_worker.joinable())
        return;
    m_worker = std::thread(
        [this, text]
        {
            ExceptionInfo info;
            const bool parsed = ParseDump(text, info);
            // A dump that cannot be parsed, or an empty text, is still reported, only without the
            // summary line. The address of info stays valid because OnException returns after the
            // request has ended.
            OnException(parsed ? &info : nullptr, text);
        });
}

void CBLLDumpCatchUpload::FillForm(const std::string& vform, const std::string& uid, const std::string& mcode)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_form["vform"] = vform;
    m_form["uid"] = uid;
    m_form["mcode"] = mcode;
}

std::string CBLLDumpCatchUpload::BuildBody() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Encoded, so a "&" or "=" in the dump cannot cut or add a field.
    return BuildQueryString(m_form, 1);
}

int CBLLDumpCatchUpload::OnException(const ExceptionInfo* info, const std::string& text)
{
    // Atomic: two crashing threads must not both report.
    if (m_count.fetch_add(1) > 0)
        return 1;
    IProductService& service = GetProductService();
    const std::wstring base = service.GetLogServerBase();
    std::string exception = AnsiToUtf8(text);
    if (info)
        exception += StrFormat("ExceptionCode:0x%08x,ExceptionFlags:0x%08x,SysName:%s,ExceptionAddress:0x%p,"
                               "NumberParameters:0x%08x\n\n\n",
                               info->code, info->flags, WideToUtf8(CSysInfo::GetSysName()).c_str(),
                               info->address, info->parameters);
    {
        // Locked in a scope of its own: FillForm and BuildBody take the same non-recursive mutex,
        // and calling them with it held would deadlock.
        std::lock_guard<std::mutex> lock(m_lock);
        m_form["exception"] = exception;
    }
    // Done before the server check, so BuildBody has the complete form even when nothing is sent.
    FillForm(WideToUtf8(service.GetUpdateVersionInfo()), WideToUtf8(service.GetUserId()),
             WideToUtf8(service.GetMachineCode()));
    // No server: nothing is contacted and nothing shown.
    if (base.empty())
        return 1;

    CCurlHttpPost post(WideToUtf8(base + L"/DoLoadLog.php").c_str(), nullptr, kConnectTimeoutMs,
                       kTotalTimeoutMs, false);
    post.SetPostData(BuildBody());
    if (!post.Request())
    {
        ShowBox(false, post.GetErrText());
        return 1;
    }
    const long status = post.GetResponseStatus();
    // Request succeeding means only that a reply arrived; an HTTP error such as 404 is caught
    // here.
    if (status < 200 || status > 299)
    {
        ShowBox(false, kServerErrorText);
        return 1;
    }
    std::string answer(post.GetResponseData(), post.GetResponseSize());
    answer = Utf8Truncate(answer, kMaxAnswer);
    ShowBox(true, Utf8ToWide(answer));
    return 1;
}
