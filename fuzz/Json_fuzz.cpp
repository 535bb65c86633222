// Flat JSON objects as the online services answer them.
#include "utility/JsonCppReader.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TextMap map;
    JsonToTextMap(std::string(reinterpret_cast<const char*>(data), size), map);

    CJsonCppReader reader;
    Json::Value root;
    std::string errors;
    const char* text = reinterpret_cast<const char*>(data);
    bool parsed = false;
    try
    {
        // The reader throws for nesting deeper than its limit, as JsonToTextMap knows.
        parsed = reader.GetReader()->parse(text, text + size, &root, &errors);
    }
    catch (const std::exception&)
    {
    }
    if (parsed)
    {
        std::string out;
        JsonValueToText(root, out);
        try
        {
            JsonCheckMember(root, "code");
        }
        catch (const std::runtime_error&)
        {
        }
    }
    return 0;
}
