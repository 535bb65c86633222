// Messages from the PC to the phone: built from the input, written to the wire and read back by
// the simulated phone's reader, which must take exactly what was written; the raw input is read
// by that reader too.
#include "mirror/android/ControlMsgCodec.h"
#include "tools/fake-phone/ControlLog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Takes fields from the front of the input; zeros once it is used up.
class Fields
{
public:
    // Keeps the pointer without a copy, so the input must outlive this object.
    Fields(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // Copies raw bytes in the machine's own order, so T must be trivially copyable. With too few
    // bytes left, those there fill the front of the value and the rest stays zero. m_at never
    // passes m_size, so the subtraction cannot wrap.
    template <typename T> T Take()
    {
        T value{};
        const std::size_t n = sizeof(T) < m_size - m_at ? sizeof(T) : m_size - m_at;
        std::memcpy(&value, m_data + m_at, n);
        m_at += n;
        return value;
    }
    // Two bytes give the length, modulo 1024, and the input's end may cut it shorter. On a
    // little-endian machine the bytes 05 04 read as 1029, which asks for 5 characters.
    std::string Text()
    {
        const std::size_t n = Take<std::uint16_t>() % 1024;
        const std::size_t left = m_size - m_at;
        std::string text(reinterpret_cast<const char*>(m_data + m_at), n < left ? n : left);
        m_at += text.size();
        return text;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Never returns null. The order of the Take calls decides which input byte lands in which field,
// so changing it gives saved inputs another meaning.
std::unique_ptr<Android::InjectBase> Build(Fields& in)
{
    using namespace Android;
    auto position = [&in](InjectPosition& p)
    {
        p.width = in.Take<std::uint16_t>();
        p.height = in.Take<std::uint16_t>();
        p.x = in.Take<std::int32_t>();
        p.y = in.Take<std::int32_t>();
    };
    // The remainder folds the byte into 0 to 15, so 18 picks the same message as 2.
    switch (in.Take<std::uint8_t>() % 16)
    {
    case INJECT_KEYCODE:
    {
        auto m = std::make_unique<InjectKeyCode>();
        m->action = in.Take<std::uint8_t>();
        m->keycode = in.Take<std::int32_t>();
        m->repeat = in.Take<std::uint32_t>();
        m->metaState = in.Take<std::uint32_t>();
        return m;
    }
    case INJECT_TEXT:
    {
        auto m = std::make_unique<InjectText>();
        m->text = in.Text();
        return m;
    }
    case INJECT_TOUCH_EVENT:
    {
        auto m = std::make_unique<InjectTouchEvent>();
        m->action = in.Take<std::uint8_t>();
        m->buttons = in.Take<std::uint32_t>();
        m->actionButton = in.Take<std::uint32_t>();
        m->pointerId = in.Take<std::uint64_t>();
        position(m->position);
        // Maps 0 to 65535 onto 0.0 to 1.0, both ends included.
        m->pressure = static_cast<float>(in.Take<std::uint16_t>()) / 65535.0f;
        return m;
    }
    case INJECT_SCROLL_EVENT:
    {
        auto m = std::make_unique<InjectScrollEvent>();
        position(m->position);
        m->hScroll = in.Take<std::int16_t>();
        m->vScroll = in.Take<std::int16_t>();
        m->buttons = in.Take<std::uint32_t>();
        return m;
    }
    case INJECT_BACK_OR_SCREEN_ON:
    {
        auto m = std::make_unique<InjectBackOrScreenOn>();
        m->action = in.Take<std::uint8_t>();
        return m;
    }
    case INJECT_SET_CLIPBOARD:
    {
        auto m = std::make_unique<InjectSetClipBoard>();
        m->sequence = in.Take<std::uint64_t>();
        m->paste = in.Take<std::uint8_t>() & 1;
        m->text = in.Text();
        return m;
    }
    case INJECT_SET_SCREEN_POWER:
    {
        auto m = std::make_unique<InjectSetScreenPower>();
        m->mode = in.Take<std::uint8_t>();
        return m;
    }
    case INJECT_UHID_CREATE:
    {
        auto m = std::make_unique<InjectUHIDCreate>();
        m->id = in.Take<std::uint16_t>();
        m->name = in.Text();
        const std::string descriptor = in.Text();
        m->descriptor.assign(descriptor.begin(), descriptor.end());
        // Text() returns at most 1023 bytes, so the cast loses nothing.
        m->descriptorSize = static_cast<std::uint16_t>(m->descriptor.size());
        return m;
    }
    case INJECT_UHID_INPUT:
    {
        auto m = std::make_unique<InjectUHIDInput>();
        m->id = in.Take<std::uint16_t>();
        // The added 1 lets the size reach the full length of data. The loop below fills all of
        // data whatever the size is.
        m->size = in.Take<std::uint8_t>() % (m->data.size() + 1);
        for (auto& byte : m->data)
            byte = in.Take<std::uint8_t>();
        return m;
    }
    case INJECT_UHID_DESTROY:
    {
        auto m = std::make_unique<InjectUHIDDestroy>();
        m->id = in.Take<std::uint16_t>();
        return m;
    }
    default:
        // A second byte picks the type here, so the bare base object can also carry a number that
        // has its own case above.
        return std::make_unique<InjectBase>(in.Take<std::uint8_t>() % 16);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string line;
    // The raw input may be no message at all, so the result is not looked at: the reader only has
    // to get through it.
    FakePhone::ParseControlMessage(data, size, line);

    Fields in(data, size);
    const auto msg = Build(in);
    // Kept between runs, so bytes of earlier messages may lie beyond the current length; the
    // reader is therefore given length, not the buffer's size.
    static std::vector<std::uint8_t> buffer(Android::CONTROL_MSG_MAX_SIZE);
    const std::size_t length = Android::SerializeControlMsg(*msg, buffer.data());
    if (length > buffer.size())
        std::abort();
    // A length of zero leaves nothing to read back.
    if (length > 0)
    {
        const long taken = FakePhone::ParseControlMessage(buffer.data(), length, line);
        // The comparison is signed, so a negative result aborts just as a short count does. Only
        // the byte count is compared, not the fields.
        if (taken != static_cast<long>(length))
            std::abort();
    }
    return 0;
}
