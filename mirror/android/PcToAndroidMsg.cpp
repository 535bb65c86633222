/*
 * Builds heap messages from window events and hands them to the control queue, which owns a
 * message once it accepts it. Touch and scroll points go through Position, which fits them to the
 * phone's picture. Keys are checked for Ctrl shortcuts first, then go to the phone-side keyboard
 * if there is one, or else through VkToKeycode. Two flags tie touch events together: m_pressed
 * follows the mouse button, m_downSent whether the queue took the down. An up uses the queue's
 * release path only when that down was accepted.
 */
#include "mirror/android/PcToAndroidMsg.h"

#include "platform/win/VirtualKeys.h"

#include <utility>

namespace Android
{
namespace
{

// Down and up have the same values for keys and touches, so one pair serves both; move is for
// touches alone.
constexpr std::uint8_t ACTION_DOWN = 0;
constexpr std::uint8_t ACTION_UP = 1;
constexpr std::uint8_t ACTION_MOVE = 2;

// Each modifier is a separate bit, which lets GetMetaState combine them by adding.
constexpr std::uint32_t META_SHIFT_ON = 0x40;
constexpr std::uint32_t META_ALT_ON = 0x10;
constexpr std::uint32_t META_CTRL_ON = 0x2000;
constexpr std::uint32_t META_CAPS_LOCK_ON = 0x100000;

// A local mark for "no key"; SendKey never puts it in a message.
constexpr std::int32_t KEYCODE_NONE = -1;

} // namespace

PcToAndroidMsg::PcToAndroidMsg(IControlMsgQueue& stream, UhidKeyboard* uhidKeyboard, IKeyState& keyState,
                               IClipboard& clipboard)
    : m_stream(stream), m_uhidKeyboard(uhidKeyboard), m_keyState(keyState), m_clipboard(clipboard)
{
}

// Scales a window point to the video size and sends that size with it. In a 540x1170 window over
// 1080x2340 video, (270, 585) becomes (540, 1170). With no known video size, or a window side of 0
// or less, the point and window size go unscaled, which also avoids a division by zero.
InjectPosition PcToAndroidMsg::Position(int x, int y, int width, int height) const
{
    InjectPosition pos;
    pos.width = static_cast<std::uint16_t>(width);
    pos.height = static_cast<std::uint16_t>(height);
    pos.x = x;
    pos.y = y;
    std::uint16_t videoWidth = 0, videoHeight = 0;
    if (m_videoSize && m_videoSize->Get(videoWidth, videoHeight) && width > 0 && height > 0 &&
        (width != videoWidth || height != videoHeight))
    {
        // The product is taken in 64 bits so that a large coordinate can't overflow; the division
        // drops the fraction.
        pos.x = static_cast<std::int32_t>(static_cast<std::int64_t>(x) * videoWidth / width);
        pos.y = static_cast<std::int32_t>(static_cast<std::int64_t>(y) * videoHeight / height);
        pos.width = videoWidth;
        pos.height = videoHeight;
    }
    return pos;
}

// Takes over msg: it is either in the queue or freed on return, so the caller must not touch it
// afterwards.
void PcToAndroidMsg::Push(InjectBase* msg)
{
    // A full queue drops the input rather than blocking the UI thread.
    if (!m_stream.PushMsg(msg))
        delete msg;
}

// One call stands for a whole press, so both the down and the up are queued here.
void PcToAndroidMsg::OnBack(int, int, int, int, int)
{
    for (std::uint8_t action : {ACTION_DOWN, ACTION_UP})
    {
        auto* msg = new InjectBackOrScreenOn;
        msg->action = action;
        Push(msg);
    }
}

// Returns whether the queue took the message, which OnTouchDown needs to set m_downSent; a refused
// message is freed here.
bool PcToAndroidMsg::SendTouch(std::uint8_t action, int x, int y, int width, int height, float pressure)
{
    auto* msg = new InjectTouchEvent;
    msg->action = action;
    msg->pointerId = POINTER_ID_MOUSE;
    msg->position = Position(x, y, width, height);
    msg->pressure = pressure;
    msg->actionButton = BUTTON_PRIMARY;
    msg->buttons = BUTTON_PRIMARY;
    // A full queue may drop a down or a move, never the up of a down that went out: the
    // finger would stay on the phone's screen.
    const bool release = action == ACTION_UP && m_downSent;
    if (release ? m_stream.PushReleaseMsg(msg) : m_stream.PushMsg(msg))
        return true;
    delete msg;
    return false;
}

void PcToAndroidMsg::OnTouchDown(int, int x, int y, int width, int height)
{
    // m_downSent is set only for an accepted down, while m_pressed is set regardless because it
    // tracks the mouse, not the phone.
    if (SendTouch(ACTION_DOWN, x, y, width, height, 1.0f))
        m_downSent = true;
    m_pressed = true;
}

void PcToAndroidMsg::OnTouchUp(int, int x, int y, int width, int height)
{
    // Must run before the flags are cleared: SendTouch reads m_downSent to choose the release
    // path.
    SendTouch(ACTION_UP, x, y, width, height, 0.0f);
    m_downSent = false;
    m_pressed = false;
}

void PcToAndroidMsg::OnTouchMove(int, int x, int y, int width, int height)
{
    // A hovering mouse is no finger on the screen; sending its moves would also fill the queue.
    if (!m_pressed)
        return;
    SendTouch(ACTION_MOVE, x, y, width, height, 1.0f);
}

void PcToAndroidMsg::OnScroll(int, int delta, int x, int y, int width, int height)
{
    auto* msg = new InjectScrollEvent;
    msg->position = Position(x, y, width, height);
    msg->hScroll = 0;
    // Only the sign of delta counts: 120 and 240 both send 0x7FFF, -120 sends -0x8000.
    msg->vScroll = delta > 0 ? std::int16_t(0x7FFF) : std::int16_t(-0x8000);
    msg->buttons = m_pressed ? BUTTON_PRIMARY : 0;
    Push(msg);
}

void PcToAndroidMsg::SendKey(std::uint8_t action, int virtualKey, unsigned repeatCount)
{
    // The phone-side keyboard gets the raw virtual key, so VkToKeycode and the meta state play no
    // part; a count of 2 or more marks an auto-repeat.
    if (m_uhidKeyboard != nullptr)
    {
        m_uhidKeyboard->OnKey(virtualKey, action == ACTION_DOWN, repeatCount >= 2);
        return;
    }
    std::int32_t keycode = KEYCODE_NONE;
    if (!VkToKeycode(virtualKey, keycode))
        return;
    auto* msg = new InjectKeyCode;
    msg->action = action;
    msg->keycode = keycode;
    // The window counts presses from 1, the message counts repeats from 0: 1 becomes 0 and 3
    // becomes 2. A count of 0 stays 0 instead of wrapping round.
    msg->repeat = repeatCount > 0 ? repeatCount - 1 : 0;
    msg->metaState = GetMetaState();
    Push(msg);
}

void PcToAndroidMsg::OnKeyDown(int virtualKey, unsigned repeatCount, int)
{
    // Tested before SendKey, so the shortcuts work the same with or without the phone-side
    // keyboard. Auto-repeats, with a count above 1, skip the switch, so holding Ctrl+V pastes
    // once.
    if (m_keyState.IsKeyDown(VK_CONTROL) && repeatCount == 1)
    {
        switch (virtualKey)
        {
        case 'C':
            SendShortcutKey(KEYCODE_COPY, true);
            return;
        case 'V':
            PasteClipboard(true);
            return;
        case 'X':
            SendShortcutKey(KEYCODE_CUT, true);
            return;
        default:
            break;
        }
    }
    SendKey(ACTION_DOWN, virtualKey, repeatCount);
}

void PcToAndroidMsg::OnKeyUp(int virtualKey, unsigned repeatCount, int)
{
    // Copy and cut are key codes that need an up to match their down; paste is a single message
    // sent on the way down, so V has no case here.
    if (m_keyState.IsKeyDown(VK_CONTROL) && repeatCount == 1)
    {
        switch (virtualKey)
        {
        case 'C':
            SendShortcutKey(KEYCODE_COPY, false);
            return;
        case 'X':
            SendShortcutKey(KEYCODE_CUT, false);
            return;
        default:
            break;
        }
    }
    SendKey(ACTION_UP, virtualKey, repeatCount);
}

void PcToAndroidMsg::OnReserved(int, unsigned, int) {}

void PcToAndroidMsg::SendShortcutKey(std::int32_t keycode, bool down)
{
    auto* msg = new InjectKeyCode;
    msg->action = down ? ACTION_DOWN : ACTION_UP;
    msg->keycode = keycode;
    msg->repeat = 0;
    // The copy and cut key codes carry the whole meaning, so the held Ctrl is left out.
    msg->metaState = 0;
    Push(msg);
}

void PcToAndroidMsg::PasteClipboard(bool paste)
{
    std::string text;
    // An unreadable or empty clipboard sends nothing, so the phone's own clipboard isn't
    // overwritten with empty text.
    if (!m_clipboard.GetClipboardText(text) || text.empty())
        return;
    auto* msg = new InjectSetClipBoard;
    msg->sequence = 0;
    msg->text = std::move(text);
    msg->paste = paste;
    Push(msg);
}

// Shift, Ctrl and Alt count while held, Caps Lock while switched on. Shift with Ctrl gives 0x40 +
// 0x2000 = 0x2040.
std::uint32_t PcToAndroidMsg::GetMetaState()
{
    std::uint32_t meta = 0;
    if (m_keyState.IsKeyDown(VK_SHIFT))
        meta += META_SHIFT_ON;
    if (m_keyState.IsKeyDown(VK_CONTROL))
        meta += META_CTRL_ON;
    if (m_keyState.IsKeyDown(VK_MENU))
        meta += META_ALT_ON;
    if (m_keyState.IsKeyToggled(VK_CAPITAL))
        meta += META_CAPS_LOCK_ON;
    return meta;
}

// Tries digits, letters, the keypad and then the table. On false the key has no Android code and
// SendKey drops it; keycode must not be used then.
bool PcToAndroidMsg::VkToKeycode(int virtualKey, std::int32_t& keycode)
{
    if (virtualKey >= '0' && virtualKey <= '9')
    {
        // Android's digit codes run on from 7, so '5' gives 12; letters run on from 29, so 'C'
        // gives 31.
        keycode = 7 + (virtualKey - '0');
        return true;
    }
    if (virtualKey >= 'A' && virtualKey <= 'Z')
    {
        keycode = 29 + (virtualKey - 'A');
        return true;
    }
    if ((virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) || virtualKey == VK_DECIMAL)
    {
        if (m_keyState.IsKeyToggled(VK_NUMLOCK))
        {
            // Gives the same codes as the main keys: keypad 3 becomes 10 like '3', and the decimal
            // point 56 like VK_OEM_PERIOD.
            keycode = virtualKey == VK_DECIMAL ? 56 : 7 + (virtualKey - VK_NUMPAD0);
            return true;
        }
        // Without Num Lock the keypad moves the cursor; keypad 5 then does nothing.
        static constexpr std::int32_t navigation[] = {124, 123, 20, 93, 21, KEYCODE_NONE, 22, 122, 19, 92};
        // Indexed by the keypad digit: 7 gives 122, the code VK_HOME has below, and the decimal
        // key gives 112 like VK_DELETE.
        keycode = virtualKey == VK_DECIMAL ? 112 : navigation[virtualKey - VK_NUMPAD0];
        return keycode != KEYCODE_NONE;
    }
    // The VK_OEM rows follow the US layout, where VK_OEM_1 is the semicolon key. Ctrl and Alt have
    // no row: pressed alone they send nothing and show only in the metaState of other keys.
    static constexpr std::pair<int, std::int32_t> keys[] = {
        {VK_BACK, 67},       {VK_TAB, 61},       {VK_RETURN, 66},   {VK_SHIFT, 59},     {VK_CAPITAL, 115},
        {VK_ESCAPE, 111},    {VK_SPACE, 62},     {VK_PRIOR, 92},    {VK_NEXT, 93},      {VK_END, 123},
        {VK_HOME, 122},      {VK_LEFT, 21},      {VK_UP, 19},       {VK_RIGHT, 22},     {VK_DOWN, 20},
        {VK_DELETE, 112},    {VK_MULTIPLY, 155}, {VK_ADD, 157},     {VK_SEPARATOR, 66}, {VK_SUBTRACT, 156},
        {VK_DIVIDE, 76},     {VK_OEM_1, 74},     {VK_OEM_PLUS, 70}, {VK_OEM_COMMA, 55}, {VK_OEM_MINUS, 69},
        {VK_OEM_PERIOD, 56}, {VK_OEM_2, 76},     {VK_OEM_3, 68},    {VK_OEM_4, 71},     {VK_OEM_5, 73},
        {VK_OEM_6, 72},      {VK_OEM_7, 75},
    };
    for (const auto& [vk, code] : keys)
    {
        if (vk == virtualKey)
        {
            keycode = code;
            return true;
        }
    }
    return false;
}

} // namespace Android
