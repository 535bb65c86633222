#include "platform/soui/res/ITranslatorMgr.h"
#include "platform/soui/res/SUiContext.h"

namespace SOUI
{
namespace
{
// Holds no packs of its own: the kit's windows translate through the context's list, so that is
// where packs must go.
class SUiTranslatorMgr : public TObjRefImpl<ITranslatorMgr>
{
public:
    HRESULT CreateTranslator(ITranslator** out) override { return Mgr().CreateTranslator(out); }
    bool InstallTranslator(ITranslator* translator) override { return Mgr().InstallTranslator(translator); }
    bool UninstallTranslator(ITranslator* translator) override { return Mgr().UninstallTranslator(translator); }
    void SetLanguage(const SStringW& language) override { Mgr().SetLanguage(language); }
    SStringW GetLanguage() const override { return Mgr().GetLanguage(); }
    SStringW tr(const SStringW& src, const SStringW& context) const override { return Mgr().tr(src, context); }

private:
    static STranslatorMgr& Mgr() { return SUiContext::Get().Translators(); }
};
} // namespace

HRESULT CreateTranslatorMgr(ITranslatorMgr** out)
{
    if (!out)
        return E_POINTER;
    *out = new SUiTranslatorMgr();
    return S_OK;
}
} // namespace SOUI
