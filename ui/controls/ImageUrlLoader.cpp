/*
 * Keeps the picture that a control loads from an address and paints it. SetAttribute stores the
 * settings, and "url" leads to LoadUrl, which copies the current ones into a task for the pool.
 * The task fills the shared holder on a worker thread, and Paint reads that holder under its lock.
 * Time-outs, attempts and shape are read when a load is queued, so they must be set before the
 * address they are meant for.
 */
#include "ui/controls/ImageUrlLoader.h"

#include <atomic>

namespace
{
// Names the loads of every control, so each task's name is new.
std::atomic<int> g_loadCounter{0};
} // namespace

ImageUrlLoader::ImageUrlLoader(HWND host, LPARAM notifyValue)
    : m_host(host), m_notifyValue(notifyValue), m_holder(std::make_shared<SOUI::CASyncBitmap>()),
      m_pool(std::make_unique<CTaskPool>(1))
{
}

ImageUrlLoader::~ImageUrlLoader()
{
    // Cancels the running load (its transfer ends at the next progress call) and joins.
    m_pool.reset();
}

void ImageUrlLoader::LoadUrl(const SOUI::SStringW& url)
{
    // With the guard off, giving the same address again queues a fresh load; with it on, only a
    // different address gets past here.
    if (m_reloadGuard && url == m_url)
        return;
    // An empty address still queues a task, which fails without any transfer; what changes at once
    // is the holder, switched off here.
    m_holder->SetEnabled(!url.empty());
    m_holder->SetShape(m_shape);
    m_url = url;
    auto task = std::make_shared<SOUI::CLoadFile>(m_host, url, m_holder, m_notifyValue);
    task->SetTimeouts(m_connectMs, m_sendMs, m_receiveMs);
    task->SetAttempts(m_attempts);
    m_pool->AddTask(std::to_wstring(g_loadCounter++), task);
}

HRESULT ImageUrlLoader::SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value)
{
    using SOUI::StrEqualNoCase;
    if (StrEqualNoCase(name, L"url"))
    {
        LoadUrl(value);
        return S_OK;
    }
    // The comma stores the number first and then returns S_FALSE; a new time-out or attempt count
    // does not reach loads already queued.
    if (StrEqualNoCase(name, L"url_toconn"))
        return m_connectMs = SOUI::ParseInt(value), S_FALSE;
    if (StrEqualNoCase(name, L"url_tosend"))
        return m_sendMs = SOUI::ParseInt(value), S_FALSE;
    if (StrEqualNoCase(name, L"url_torecv"))
        return m_receiveMs = SOUI::ParseInt(value), S_FALSE;
    if (StrEqualNoCase(name, L"url_retries"))
        return m_attempts = SOUI::ParseInt(value), S_FALSE;
    if (StrEqualNoCase(name, L"url_changeLoad"))
        return m_reloadGuard = SOUI::ParseInt(value) != 0, S_OK;
    if (StrEqualNoCase(name, L"keepSkinRatio"))
        return m_keepSkinRatio = SOUI::ParseBool(value), S_OK;
    if (StrEqualNoCase(name, L"wndShapeChange"))
        return m_clipToShape = SOUI::ParseBool(value), S_OK;
    // The words are compared exactly, unlike the attribute names, so "High" gives E_FAIL and
    // leaves the old level in place.
    if (StrEqualNoCase(name, L"filter"))
    {
        static const struct
        {
            const wchar_t* word;
            SOUI::FilterLevel level;
        } kLevels[] = {{L"none", SOUI::kNone_FilterLevel},
                       {L"low", SOUI::kLow_FilterLevel},
                       {L"medium", SOUI::kMedium_FilterLevel},
                       {L"high", SOUI::kHigh_FilterLevel}};
        for (const auto& l : kLevels)
            if (value == l.word)
                return m_filter = l.level, S_OK;
        return E_FAIL;
    }
    if (StrEqualNoCase(name, L"shape"))
    {
        if (value == L"none")
            return m_shape = SOUI::CASyncBitmap::kShapeNone, S_OK;
        if (value == L"circle")
            return m_shape = SOUI::CASyncBitmap::kShapeCircle, S_OK;
        return E_FAIL;
    }
    return E_NOTIMPL;
}

SOUI::CRect ImageUrlLoader::SkinRect(int w0, int h0, const SOUI::CRect& client)
{
    if (w0 <= 0 || h0 <= 0)
        return SOUI::CRect();
    int w = w0, h = h0;
    // Width is fitted first, then height if the result is still too tall: 100 x 200 in a 100 x 100
    // client gives r = 0.5, w = 100, h = 200, then h = 100 and w = 50, placed 25 in from the left.
    if (client.Width() < w0 || client.Height() < h0)
    {
        const float r = static_cast<float>(w0) / static_cast<float>(h0);
        w = client.Width();
        h = static_cast<int>(static_cast<float>(w) / r);
        if (client.Height() < h)
        {
            h = client.Height();
            w = static_cast<int>(static_cast<float>(h) * r);
        }
    }
    const int left = client.left + (client.Width() - w) / 2;
    const int top = client.top + (client.Height() - h) / 2;
    return SOUI::CRect(left, top, left + w, top + h);
}

void ImageUrlLoader::Paint(SOUI::IRenderTarget* rt, const SOUI::CRect& client, int expandMode) const
{
    if (!rt)
        return;
    UINT mode;
    switch (expandMode)
    {
    case 0:
        mode = SOUI::EM_STRETCH;
        break;
    case 1:
        mode = SOUI::EM_NULL;
        break;
    case 2:
        mode = SOUI::EM_TILE;
        break;
    default:
        // An unknown mode leaves before the clip and the lock, so neither has to be undone.
        return;
    }
    const bool clip = m_clipToShape && m_shape == SOUI::CASyncBitmap::kShapeCircle;
    if (clip)
        rt->PushClipEllipse(client);
    // Held until the draw is finished, because a pool task may store a new picture in the holder
    // meanwhile.
    m_holder->Lock();
    if (SOUI::IBitmap* picture = m_holder->GetBitmap())
        rt->DrawBitmapEx(
            client, picture,
            SOUI::CRect(0, 0, static_cast<int>(picture->Width()), static_cast<int>(picture->Height())),
            SOUI::MakeExpandMode(mode, m_filter));
    m_holder->Unlock();
    if (clip)
        rt->PopClip();
}
