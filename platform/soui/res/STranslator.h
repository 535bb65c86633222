#pragma once
// Language packs: <language name="en"><context name="text"><item src="提示" dst="Tip"/>...
// (the translation in "dst", or else the item's text).
#include "platform/soui/res/SXml.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace SOUI
{
struct ITranslator : IObjRef
{
    virtual bool Load(SXmlNode language) = 0;
    virtual SStringW name() const = 0;
    virtual bool tr(const SStringW& src, const SStringW& context, SStringW& out) const = 0;
};

class STranslator : public TObjRefImpl<ITranslator>
{
public:
    bool Load(SXmlNode language) override;
    SStringW name() const override { return m_name; }
    bool tr(const SStringW& src, const SStringW& context, SStringW& out) const override;

private:
    SStringW m_name;
    std::map<std::pair<SStringW, SStringW>, SStringW> m_items; // (context, source) -> text
};

class STranslatorMgr
{
public:
    HRESULT CreateTranslator(ITranslator** out);
    // Installed packs are asked in installation order; the same pack twice is refused.
    bool InstallTranslator(ITranslator* translator);
    bool UninstallTranslator(ITranslator* translator);
    size_t Count() const;
    // Only packs of the current language answer; with none set, every pack does.
    void SetLanguage(const SStringW& language);
    SStringW GetLanguage() const;
    // The first installed pack that has the text in that context gives it; otherwise the
    // source comes back unchanged.
    SStringW tr(const SStringW& src, const SStringW& context) const;

private:
    mutable std::mutex m_lock;
    std::vector<CAutoRefPtr<ITranslator>> m_translators;
    SStringW m_language;
};
} // namespace SOUI
