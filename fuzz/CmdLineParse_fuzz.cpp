// Switch command lines (/name=value) as another process may pass them; a value set and built
// parses back unchanged.
#include "platform/win/PlatformText.h"
#include "utility/CmdLineParse.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = PlatformText::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    CCmdLineParse parse;
    parse.Parse(text);
    std::wstring value;
    parse.Get(L"/type", value);
    std::wstring built;
    parse.Build(built);

    // One quoted text is taken as quoted already; anything else must come back as it was.
    if (text.find(L'\0') == std::wstring::npos && !(text.size() >= 2 && text.front() == L'"' && text.back() == L'"'))
    {
        CCmdLineParse out;
        out.Set(L"/v", text);
        out.Build(built);
        CCmdLineParse in;
        std::wstring back;
        if (!in.Parse(built) || !in.Get(L"/v", back) || back != text)
            std::abort();
    }
    CCmdLineParse::UnquoteValue(CCmdLineParse::QuoteValue(text));
    return 0;
}
