/*
 * Runs a C function that the page called and turns its result into a reply. RunScriptCall builds a
 * jsExecStateImpl on the stack, the function reads and makes values through the js* entry points,
 * and the reply is posted back for View::Answer. A jsValue holds an integer itself or an index
 * into the state's vectors, so argument and string values mean something only together with their
 * own state and only while the call runs.
 */
#include "platform/wke/WkeScript.h"

#include "platform/wke/WkeEngine.h"
#include "platform/wke/WkeText.h"
#include "platform/wke/WkeView.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace wke
{
namespace
{
// Copies the result out of the state, which ends with the call. An Arg value lets a function
// return one of its arguments unchanged; an index outside its vector is ignored.
View::Reply ReplyOf(const jsExecStateImpl& es, jsValue v)
{
    View::Reply r;
    switch (TagOf(v))
    {
    case ValueTag::Int:
        r.kind = View::Reply::Number;
        r.number = static_cast<std::int32_t>(PayloadOf(v));
        break;
    case ValueTag::String:
        if (PayloadOf(v) < es.strings.size())
        {
            r.kind = View::Reply::Text;
            r.text = es.strings[PayloadOf(v)];
        }
        break;
    case ValueTag::Arg:
        if (PayloadOf(v) < es.args.size())
        {
            const ScriptArg& a = es.args[PayloadOf(v)];
            r.kind = a.kind == ScriptArg::Number ? View::Reply::Number
                     : a.kind == ScriptArg::Text ? View::Reply::Text
                                                 : View::Reply::Undefined;
            r.number = a.number;
            r.text = a.text;
        }
        break;
    default:
        break;
    }
    return r;
}
} // namespace

void RunScriptCall(ScriptCall call)
{
    Engine* engine = Engine::Get();
    View* view = engine ? engine->FindById(call.view) : nullptr;
    const Binding* b = engine && view ? engine->FindBinding(view, call.name) : nullptr;
    View::Reply reply;
    // Refused stands until a binding is found, so a call of an unknown name is still answered and
    // its promise settles.
    reply.kind = View::Reply::Refused;
    if (b)
    {
        jsExecStateImpl es;
        es.view = view->Handle();
        es.args = std::move(call.args);
        const Binding copy = *b; // the function may bind again
        const jsValue result = copy.withParam ? copy.withParam(&es, copy.param) : copy.plain(&es);
        reply = ReplyOf(es, result);
    }
    // The engine is asked for again because the function has run in between and may have stopped
    // it.
    if (Engine* now = Engine::Get())
        now->Post([call, reply] { View::Answer(call.reply, call.context, reply); });
}
} // namespace wke

using wke::MakeValue;
using wke::PayloadOf;
using wke::ScriptArg;
using wke::TagOf;
using wke::ValueTag;

WKE_API int jsArgCount(jsExecState es)
{
    return es ? static_cast<int>(es->args.size()) : 0;
}

WKE_API jsValue jsArg(jsExecState es, int argIdx)
{
    if (!es || argIdx < 0 || static_cast<size_t>(argIdx) >= es->args.size())
        return MakeValue(ValueTag::Undefined, 0);
    // The value is the argument's index, not its content, so nothing is copied here.
    return MakeValue(ValueTag::Arg, static_cast<std::uint32_t>(argIdx));
}

WKE_API const wchar_t* jsToStringW(jsExecState es, jsValue v)
{
    if (!es)
        return L"";
    std::wstring text;
    switch (TagOf(v))
    {
    case ValueTag::Int:
        text = std::to_wstring(static_cast<std::int32_t>(PayloadOf(v)));
        break;
    case ValueTag::String:
        if (PayloadOf(v) < es->strings.size())
            text = wke::Utf8ToWide(es->strings[PayloadOf(v)]);
        break;
    case ValueTag::Arg:
        if (PayloadOf(v) < es->args.size())
        {
            const ScriptArg& a = es->args[PayloadOf(v)];
            if (a.kind == ScriptArg::Text)
                text = wke::Utf8ToWide(a.text);
            else if (a.kind == ScriptArg::Number)
            {
                char buf[64];
                // Whole numbers below 1e15 print without a fraction, so 3.0 gives "3". Others get
                // 17 digits, enough to restore the double: 0.1 gives "0.10000000000000001".
                if (std::floor(a.number) == a.number && std::fabs(a.number) < 1e15)
                    std::snprintf(buf, sizeof buf, "%.0f", a.number);
                else
                    std::snprintf(buf, sizeof buf, "%.17g", a.number);
                text = wke::Utf8ToWide(buf);
            }
        }
        break;
    default:
        break;
    }
    // A deque leaves its elements in place on push_back, so pointers handed out earlier stay valid
    // until the state ends.
    es->wide.push_back(std::move(text));
    return es->wide.back().c_str();
}

WKE_API const wchar_t* jsToTempStringW(jsExecState es, jsValue v)
{
    return jsToStringW(es, v);
}

WKE_API int jsToInt(jsExecState es, jsValue v)
{
    switch (TagOf(v))
    {
    case ValueTag::Int:
        return static_cast<std::int32_t>(PayloadOf(v));
    case ValueTag::String:
        // Text is read up to its first non-digit: "12px" gives 12 and "abc" gives 0.
        return es && PayloadOf(v) < es->strings.size() ? std::atoi(es->strings[PayloadOf(v)].c_str()) : 0;
    case ValueTag::Arg:
        if (es && PayloadOf(v) < es->args.size())
        {
            const ScriptArg& a = es->args[PayloadOf(v)];
            // The fraction is cut towards zero, so -3.9 gives -3. NaN, infinities and magnitudes
            // from 2147483648 up give 0, because converting a value outside int's range is
            // undefined.
            if (a.kind == ScriptArg::Number)
                return std::isfinite(a.number) && std::fabs(a.number) < 2147483648.0 ? static_cast<int>(a.number) : 0;
            if (a.kind == ScriptArg::Text)
                return std::atoi(a.text.c_str());
        }
        return 0;
    default:
        return 0;
    }
}

WKE_API jsValue jsInt(int n)
{
    // Going through 32 unsigned bits keeps the sign away from the tag: -1 becomes payload
    // 0xFFFFFFFF, which the readers cast back to -1.
    return MakeValue(ValueTag::Int, static_cast<std::uint32_t>(n));
}

WKE_API jsValue jsString(jsExecState es, const utf8* str)
{
    if (!es)
        return MakeValue(ValueTag::Undefined, 0);
    // The state keeps its own copy, so the caller's buffer may go; null becomes empty text.
    es->strings.emplace_back(str ? str : "");
    return MakeValue(ValueTag::String, static_cast<std::uint32_t>(es->strings.size() - 1));
}

WKE_API jsValue jsUndefined()
{
    return MakeValue(ValueTag::Undefined, 0);
}

WKE_API wkeWebView jsGetWebView(jsExecState es)
{
    return es ? es->view : nullptr;
}
