/*
 * Turns the USB capture's notices into text events through Add, with wide messages converted to
 * UTF-8 and the run state to 1 or 0.
 */
#include "tests/support/RecordingQuickTimeNotify.h"

#include "utility/TextConv.h"

namespace vnsm_test
{
void RecordingQuickTimeNotify::OnUsbProgress(int percent)
{
    Add("progress:" + std::to_string(percent));
}

void RecordingQuickTimeNotify::OnFinished(std::wstring message)
{
    Add("finished:" + WideToUtf8(message));
}

void RecordingQuickTimeNotify::OnUsbMuxdState(bool run)
{
    Add(run ? "usbmuxd:1" : "usbmuxd:0");
}
} // namespace vnsm_test
