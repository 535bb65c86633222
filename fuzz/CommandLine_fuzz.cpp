// Whole command lines split into arguments; a quoted value splits back into itself.
#include "platform/win/PlatformText.h"
#include "utility/CommandLineArgs.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// The first byte holds two options: bit 0 goes to the first split, bit 1 to the quoting. The rest,
// read as UTF-8, is split, quoted, joined with spaces and split again; a list that differs from
// the first aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::wstring text =
        PlatformText::FromUtf8(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const auto args = SplitCommandLine(text, (data[0] & 1) != 0);
    std::wstring line;
    for (const auto& arg : args)
        line += (line.empty() ? L"" : L" ") + QuoteCommandLineArg(arg, (data[0] & 2) != 0);
    if (SplitCommandLine(line, false) != args)
        std::abort();
    // Empty text is checked too: it must come back as one empty argument.
    if (text.find(L'\0') == std::wstring::npos)
    {
        const auto one = SplitCommandLine(QuoteCommandLineArg(text), false);
        if (one.size() != 1 || one[0] != text)
            std::abort();
    }
    return 0;
}
