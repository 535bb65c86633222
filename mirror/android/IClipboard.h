#pragma once
// The PC clipboard as the Android control code sees it. The UI layer implements it (and moves
// the work to its own thread where the clipboard is not thread-safe).
#include <string>

namespace Android
{

class IClipboard
{
public:
    virtual ~IClipboard() = default;
    // The current text in UTF-8; false when the clipboard holds no text.
    virtual bool GetClipboardText(std::string& text) = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
};

} // namespace Android
