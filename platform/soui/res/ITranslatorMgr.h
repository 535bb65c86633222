#pragma once
// The translator manager as a component object: the program gets it from the translator library
// and installs it in the application; it makes, installs and asks the kit's language packs.
#include "platform/soui/res/STranslator.h"

namespace SOUI
{
struct ITranslatorMgr : IObjRef
{
    virtual HRESULT CreateTranslator(ITranslator** out) = 0;
    virtual bool InstallTranslator(ITranslator* translator) = 0;
    virtual bool UninstallTranslator(ITranslator* translator) = 0;
    virtual void SetLanguage(const SStringW& language) = 0;
    virtual SStringW GetLanguage() const = 0;
    virtual SStringW tr(const SStringW& src, const SStringW& context) const = 0;
};

// A manager over the kit's one set of installed packs (the one every window translates with).
HRESULT CreateTranslatorMgr(ITranslatorMgr** out);
} // namespace SOUI
