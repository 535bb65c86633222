#pragma once
// Loads the UI kit's run-time components (render factory, image decoder, translator) from their
// libraries and creates their objects through each library's "SCreateInstance" export.
#include "platform/soui/base/SObjRef.h"
#include "platform/win/Library.h"

#include <string>

// The one export of a component library: fills *out with a new object (one reference).
using funSCreateInstance = BOOL (*)(SOUI::IObjRef** out);

class CComponentLoader
{
public:
    // `decoderName` names the image-decoder library without ".dll"; null: "imgdecoder-gdip".
    explicit CComponentLoader(const wchar_t* decoderName = nullptr);
    // Frees the loaded libraries, last slot first.
    ~CComponentLoader();
    CComponentLoader(const CComponentLoader&) = delete;
    CComponentLoader& operator=(const CComponentLoader&) = delete;

    // Each loads its library on first use (program folder first) and creates one object. false
    // and *out null when the library is missing, lacks the export or creates nothing; the slot
    // then stays empty, so a later call tries again.
    bool CreateRenderFactory(SOUI::IObjRef** out);
    bool CreateImgDecoder(SOUI::IObjRef** out);
    bool CreateTranslator(SOUI::IObjRef** out);

    enum Slot
    {
        kImgDecoder = 0,
        kRender = 1,
        kTranslator = 2,
        kSlots = 8
    };
    // The library a slot holds, null when empty (for tests and diagnostics).
    HMODULE Module(int slot) const { return m_slots[slot].module; }

private:
    bool Create(int slot, const std::wstring& library, SOUI::IObjRef** out);

    struct Component
    {
        HMODULE module = nullptr;
        funSCreateInstance create = nullptr;
        wchar_t path[260] = {};
    };
    Component m_slots[kSlots];
    std::wstring m_decoderName;
    std::wstring m_folder; // put before every library name; empty: the library search decides
};
