#pragma once
// A call of a bound script function: carried from the page to the UI thread, where the C function
// reads its arguments and makes its result through the js* entry points, then answered to the page.
#include "platform/wke/wke.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace wke
{
class View;

struct ScriptArg
{
    enum Kind
    {
        Undefined,
        Number,
        Text
    } kind = Undefined;
    double number = 0;
    std::string text;
};

struct ScriptCall
{
    std::uint64_t view = 0;
    std::string name;
    std::vector<ScriptArg> args;
    void* reply = nullptr;   // WebKitScriptMessageReply, one reference
    void* context = nullptr; // JSCContext, one reference
};

// UI thread: finds the binding (the view's own first), runs it and sends the answer back.
void RunScriptCall(ScriptCall call);
} // namespace wke

// What a jsExecState points at; its values live as long as it does.
struct jsExecStateImpl
{
    wkeWebView view = nullptr;
    std::vector<wke::ScriptArg> args;
    std::vector<std::string> strings; // made by jsString
    std::deque<std::wstring> wide;    // handed out by jsToStringW
};

namespace wke
{
// jsValue layout: the tag in the top byte, the payload below.
enum class ValueTag : std::uint8_t
{
    Undefined = 0,
    Int = 1,
    Arg = 2,
    String = 3,
};
inline jsValue MakeValue(ValueTag tag, std::uint32_t payload)
{
    return static_cast<jsValue>((static_cast<std::uint64_t>(tag) << 56) | payload);
}
inline ValueTag TagOf(jsValue v)
{
    return static_cast<ValueTag>(static_cast<std::uint64_t>(v) >> 56);
}
inline std::uint32_t PayloadOf(jsValue v)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu);
}
} // namespace wke
