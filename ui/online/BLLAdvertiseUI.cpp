/*
 * Links the advertisement page and the library's manager in both directions. Init binds "adClick"
 * to OnAdClick, which has the user info synced and then calls the manager. The other way, the
 * manager calls OnAdStatus, which wraps the text in a script and sends it to the host window. Init
 * binds on the view set at that moment, so SetWebView has to come first.
 */
#include "ui/online/BLLAdvertiseUI.h"

#include "utility/CopyDataPacket.h"
#include "utility/TextFormat.h"

CBLLAdvertiseUI::CBLLAdvertiseUI(const std::wstring& folder) : m_loader(folder)
{
    AttachManager();
}

CBLLAdvertiseUI::CBLLAdvertiseUI(IAdWebView* view, const std::wstring& folder) : m_loader(folder)
{
    AttachManager();
    // Must follow AttachManager, which resets m_view to null.
    m_view = view;
}

CBLLAdvertiseUI::~CBLLAdvertiseUI()
{
    // The manager holds a pointer to this object. It is cleared while the library is still loaded,
    // since m_loader is destroyed only after this body.
    if (m_manager)
        m_manager->SetNotify(nullptr);
}

void CBLLAdvertiseUI::AttachManager()
{
    m_view = nullptr;
    m_host = nullptr;
    m_manager = m_loader.GetManager();
    if (m_manager)
        m_manager->SetNotify(this);
    m_ui = nullptr;
}

bool CBLLAdvertiseUI::Init()
{
    // The callback captures this, so the panel must outlive the binding.
    if (m_view)
        m_view->BindFunction(L"adClick", 1,
                             [this](const std::vector<std::wstring>& args) { OnAdClick(args); });
    return true;
}

void CBLLAdvertiseUI::OnAdClick(const std::vector<std::wstring>& args)
{
    if (m_ui)
        m_ui->SyncUserInfo(this);
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::wstring(); };
    const std::wstring a0 = arg(0), a1 = arg(1), a2 = arg(2);
    // A click with an empty first argument is dropped, though the user info has been synced by
    // then.
    if (!a0.empty() && m_manager)
        m_manager->OnClick(a0.c_str(), a1.c_str(), a2.c_str());
}

std::wstring CBLLAdvertiseUI::AdStatusScript(const std::wstring& status)
{
    // Escaped, so a status text can never end the string and run script of its own.
    std::wstring out = L"adStatus(\"";
    for (wchar_t c : status)
    {
        switch (c)
        {
        case L'"':
            out += L"\\\"";
            break;
        case L'\'':
            out += L"\\'";
            break;
        case L'\\':
            out += L"\\\\";
            break;
        case L'\n':
            out += L"\\n";
            break;
        case L'\r':
            out += L"\\r";
            break;
        case L'\t':
            out += L"\\t";
            break;
        case L'<':
            out += L"\\u003c";
            break;
        case L'>':
            out += L"\\u003e";
            break;
        default:
            if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == 0x7F)
                out += StrFormat(L"\\u%04x", static_cast<unsigned>(c));
            else
                out += c;
        }
    }
    return out + L"\")";
}

void CBLLAdvertiseUI::OnAdStatus(const wchar_t* status)
{
    if (!m_host)
        return;
    const std::wstring script = AdStatusScript(status ? status : L"");
    CopyDataPacket packet;
    packet.command = CD_AD_STATUS;
    // The packet only borrows the buffer, so script must live until the send returns.
    packet.text = script.c_str();
    SendCopyDataPacket(&packet, m_host, 0);
}
