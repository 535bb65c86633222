#pragma once
// The PC clipboard for an Android connection. SDL's clipboard belongs to the UI thread, while the
// phone's text arrives on the connection's control thread: from there the text is handed to the
// UI thread, which sets it unless the clipboard already holds it.
#include "mirror/android/IClipboard.h"
#include "utility/MgrMainThreadTask.h"

class UiThreadClipboard : public Android::IClipboard
{
public:
    // Off the UI thread the clipboard cannot be read: false.
    bool GetClipboardText(std::string& text) override;
    // On the UI thread at once; from another thread queued for it.
    void SetClipboardText(const std::string& text) override;

private:
    static bool ReadOnUiThread(std::string& text);
    static void WriteOnUiThread(const std::string& text);
    static bool OnUiThread();

    CMgrMainThreadTask m_tasks;
};
