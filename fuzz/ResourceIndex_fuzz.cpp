// A resource folder's index (uires.idx) as the kit reads it, then every resource it names read
// back; odd entries (folders, missing files, paths out of the folder) fail alone.
#include "fuzz/FuzzScratch.h"
#include "platform/soui/res/SResProviderFiles.h"

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& dir = FuzzScratch::Dir();
    std::filesystem::create_directories(dir + "/res/folder.xml");
    FuzzScratch::WriteFile("res/real.xml", "<include/>", 10);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzScratch::WriteFile("res/uires.idx", data, size);
    SOUI::CAutoRefPtr<SOUI::SResProviderFiles> files;
    files.Attach(new SOUI::SResProviderFiles);
    if (!files->InitFolder(SOUI::S_CA2W(FuzzScratch::Dir() + "/res")))
        return 0;
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string type, name;
        if (!(fields >> type >> name))
            continue;
        files->HasResource(SOUI::S_CA2W(type), SOUI::S_CA2W(name));
        std::vector<BYTE> bytes;
        files->GetRawBuffer(SOUI::S_CA2W(type), SOUI::S_CA2W(name), bytes);
    }
    return 0;
}
