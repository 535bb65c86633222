/*
 * Loads the render, image decoder and translator libraries on first use and creates objects
 * through their SCreateInstance export. The creators pick a slot and a path; Create keeps the
 * module and entry point in that slot for later calls. The destructor unloads the modules, so
 * objects made here must be released before the loader goes.
 */
#include "ui/ComponentLoader.h"

#include <cwchar>

CComponentLoader::CComponentLoader(const wchar_t* decoderName)
    : m_decoderName(decoderName ? decoderName : L"imgdecoder-gdip")
{
}

CComponentLoader::~CComponentLoader()
{
    for (int i = kSlots - 1; i >= 0; --i)
        if (m_slots[i].module)
            FreeLibrary(m_slots[i].module);
}

bool CComponentLoader::CreateRenderFactory(SOUI::IObjRef** out)
{
    return Create(kRender, m_folder + L"render-skia.dll", out);
}

bool CComponentLoader::CreateImgDecoder(SOUI::IObjRef** out)
{
    return Create(kImgDecoder, m_folder + m_decoderName + L".dll", out);
}

bool CComponentLoader::CreateTranslator(SOUI::IObjRef** out)
{
    return Create(kTranslator, m_folder + L"translator.dll", out);
}

bool CComponentLoader::Create(int slot, const std::wstring& library, SOUI::IObjRef** out)
{
    if (!out)
        return false;
    *out = nullptr;
    Component& c = m_slots[slot];
    if (!c.create)
    {
        HMODULE module = LoadLibraryW(library.c_str());
        if (!module)
            return false;
        auto create = reinterpret_cast<funSCreateInstance>(GetProcAddress(module, "SCreateInstance"));
        if (!create)
        {
            FreeLibrary(module);
            return false;
        }
        // The slot is filled only after both steps succeeded, so a failed load is tried afresh on
        // the next call.
        c.module = module;
        c.create = create;
        std::wcsncpy(c.path, library.c_str(), 259);
        c.path[259] = 0;
    }
    const bool ok = c.create(out) != FALSE;
    if (!ok && *out)
    {
        (*out)->Release();
        *out = nullptr;
    }
    return ok && *out;
}
