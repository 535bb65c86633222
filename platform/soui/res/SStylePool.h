#pragma once
// Styles ("class" attribute values) and the per-class default attributes of the UI definition.
#include "platform/soui/res/SPoolStack.h"
#include "platform/soui/res/SXml.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace SOUI
{
class SStylePool : public TObjRefImpl<IObjRef>
{
public:
    // <style><class name="cls_x" colorText="#666666" .../>...</style>: every child with a
    // "name" becomes a style holding its other attributes in document order. A later style of
    // the same name replaces the earlier one.
    void Init(SXmlNode style);
    // The classes of the first <style theme="..."> child whose theme equals the name; false
    // (and nothing taken) when none does.
    bool InitFromThemeStyle(SXmlNode themeStyle, const SStringW& theme);
    bool GetStyle(const SStringW& name, SAttrList& out) const;
    size_t Count() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<SStringW, SAttrList> m_styles;
};

// Style pools on a stack over the global pool: the newest pushed pool is asked first.
class SStylePoolMgr
{
public:
    SStylePoolMgr();
    void PushStylePool(SStylePool* pool);
    // Removes that pool wherever it is on the stack; false when it is not there.
    bool PopStylePool(SStylePool* pool);
    size_t Depth() const;
    SStylePool* GlobalPool() { return m_global; }
    bool GetStyle(const SStringW& name, SAttrList& out) const;

private:
    CAutoRefPtr<SStylePool> m_global;
    SPoolStack<SStylePool> m_stack;
};

// Default attributes per object class (<objattr><button cursor="hand"/>...</objattr>).
class SObjDefAttr
{
public:
    void Init(SXmlNode objattr);
    // The class's own defaults, else those of its base classes in turn (baseOf gives a class's
    // base name, empty at the root). False when no class in the chain has any.
    bool GetDefAttr(const SStringW& cls, SAttrList& out,
                    const std::function<SStringW(const SStringW&)>& baseOf = nullptr) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::map<SStringW, SAttrList, NoCaseLess> m_classes;
};
} // namespace SOUI
