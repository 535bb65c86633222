#pragma once
// Turns the mirror window's mouse and keyboard input into control messages for an Android
// phone and queues them on its control stream.
#include "mirror/android/IClipboard.h"
#include "mirror/android/IControlMsg.h"
#include "mirror/android/IControlMsgQueue.h"
#include "mirror/android/IKeyState.h"
#include "mirror/android/UhidKeyboard.h"
#include "mirror/android/VideoSize.h"

#include <cstdint>

namespace Android
{

class PcToAndroidMsg : public IControlMsg
{
public:
    static constexpr std::uint64_t POINTER_ID_MOUSE = 0x8000000000000000ULL;
    static constexpr std::uint32_t BUTTON_PRIMARY = 1;
    static constexpr std::int32_t KEYCODE_CUT = 277;
    static constexpr std::int32_t KEYCODE_COPY = 278;

    // uhidKeyboard: the phone-side keyboard that takes every key when the keyboard setting is
    // on; null when it is off and keys go as Android key codes.
    PcToAndroidMsg(IControlMsgQueue& stream, UhidKeyboard* uhidKeyboard, IKeyState& keyState,
                   IClipboard& clipboard);

    void OnBack(int keyFlags, int x, int y, int width, int height) override;
    void OnTouchDown(int keyFlags, int x, int y, int width, int height) override;
    void OnTouchUp(int keyFlags, int x, int y, int width, int height) override;
    void OnTouchMove(int keyFlags, int x, int y, int width, int height) override;
    void OnScroll(int keyFlags, int delta, int x, int y, int width, int height) override;
    void OnKeyDown(int virtualKey, unsigned repeatCount, int keyData) override;
    void OnKeyUp(int virtualKey, unsigned repeatCount, int keyData) override;
    void OnReserved(int virtualKey, unsigned repeatCount, int keyData) override;

    // The size of the picture the phone sends now. The phone drops touches and scrolls that
    // carry another size, so points are sent scaled to it, whatever size the window gave.
    void SetVideoSize(const VideoSize* size) { m_videoSize = size; }

    void SendShortcutKey(std::int32_t keycode, bool down);
    void PasteClipboard(bool paste);
    std::uint32_t GetMetaState();
    bool VkToKeycode(int virtualKey, std::int32_t& keycode);

private:
    void Push(InjectBase* msg);
    // false when the queue refused the message.
    bool SendTouch(std::uint8_t action, int x, int y, int width, int height, float pressure);
    InjectPosition Position(int x, int y, int width, int height) const;
    void SendKey(std::uint8_t action, int virtualKey, unsigned repeatCount);

    IControlMsgQueue& m_stream;
    UhidKeyboard* m_uhidKeyboard;
    IKeyState& m_keyState;
    IClipboard& m_clipboard;
    bool m_pressed = false;
    bool m_downSent = false; // the phone has a finger down: its up must go out
    const VideoSize* m_videoSize = nullptr;
};

} // namespace Android
