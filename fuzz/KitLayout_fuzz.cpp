// A layout as the kit builds windows from it: every control the kit knows, their attributes,
// includes (the input is also the resource "layout:fuzz", so it can include itself, directly
// or through "layout:other"), then laid out and painted once.
#include "fuzz/FuzzScratch.h"
#include "platform/soui/core/SWindow.h"
#include "platform/soui/render/SRender.h"
#include "platform/soui/res/SResProviderFiles.h"
#include "platform/soui/res/SUiContext.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string index = "LAYOUT fuzz fuzz.xml\nLAYOUT other other.xml\n";
    FuzzScratch::WriteFile("layouts/uires.idx", index.data(), index.size());
    const std::string other = "<include><window name=\"other\"><include src=\"layout:fuzz\"/></window></include>";
    FuzzScratch::WriteFile("layouts/other.xml", other.data(), other.size());
    FuzzScratch::WriteFile("layouts/fuzz.xml", "", 0);
    SOUI::CAutoRefPtr<SOUI::SResProviderFiles> files;
    files.Attach(new SOUI::SResProviderFiles);
    if (files->InitFolder(SOUI::S_CA2W(FuzzScratch::Dir() + "/layouts")))
        SOUI::SUiContext::Get().Providers().AddResProvider(files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzScratch::WriteFile("layouts/fuzz.xml", data, size);
    SOUI::SXmlDoc doc;
    if (!doc.LoadBuffer(data, size) || !doc.Root())
        return 0;
    auto root = std::make_unique<SOUI::SWindow>();
    root->InitFromXml(doc.Root());
    root->Move(SOUI::CRect(0, 0, 320, 240));
    SOUI::CAutoRefPtr<SOUI::IRenderFactory> factory;
    SOUI::CreateRenderFactory(&factory);
    SOUI::CAutoRefPtr<SOUI::IRenderTarget> rt;
    if (SUCCEEDED(factory->CreateRenderTarget(&rt, 320, 240)))
        root->PaintTree(rt, SOUI::CRect(0, 0, 320, 240));
    return 0;
}
