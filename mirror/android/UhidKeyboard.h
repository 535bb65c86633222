#pragma once
// The PC side of a virtual USB keyboard on the phone: created through the UHID messages of the
// control protocol, fed with boot-keyboard input reports.
#include "mirror/android/IControlMsgQueue.h"
#include "mirror/android/IKeyState.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace Android
{

class UhidKeyboard
{
public:
    static constexpr std::uint16_t DEVICE_ID = 1;
    static constexpr std::size_t REPORT_SIZE = 8;
    using Report = std::array<std::uint8_t, REPORT_SIZE>;

    explicit UhidKeyboard(IKeyState& keyState);

    // Stores the queue and queues the UHID create message; false when the queue refused it.
    bool Create(IControlMsgQueue* stream);
    // Queues the input report for a key pressed or released; skip is set for auto-repeats.
    void OnKey(int virtualKey, bool pressed, bool skip);
    // The report after this key event, or false when none is to be sent.
    bool BuildReport(int virtualKey, bool pressed, Report& report);

    static const std::vector<std::uint8_t>& ReportDescriptor();
    // The HID usage of a virtual key, 0 when the keyboard has no such key.
    static std::uint8_t UsageOf(int virtualKey);

private:
    // Set by Create on the thread that starts the stream, read by OnKey on the UI thread.
    std::atomic<IControlMsgQueue*> m_stream{nullptr};
    IKeyState& m_keyState;
    std::vector<bool> m_keyDown;
};

} // namespace Android
