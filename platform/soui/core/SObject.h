#pragma once
// The root of the kit's objects: a class name with its chain of base classes, and attributes set
// by name without regard to case. An attribute handler answers S_OK (taken, the object must be
// laid out or drawn again), S_FALSE (taken, nothing to redo) or E_FAIL (not an attribute of the
// object, or a value it refuses).
#include "platform/soui/base/SBase.h"
#include "platform/soui/res/SXml.h"

namespace SOUI
{
class SObject
{
public:
    virtual ~SObject() = default;

    static const wchar_t* GetClassName() { return L"object"; }
    virtual const wchar_t* GetObjectClass() const { return GetClassName(); }
    // True for the object's class and every class it derives from.
    virtual BOOL IsClass(const wchar_t* className) const;

    // Sets one attribute. After a change outside loading, an S_OK answer calls OnAttributeChanged.
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE);

    // Loads the attributes of an element: first the defaults of the class and its base classes
    // ("objattr" of the UI definition, found through the registered base names), then the style
    // its "class" attribute names, then the element's own attributes in document order.
    virtual BOOL InitFromXml(SXmlNode node);

protected:
    // The object's own attributes; the base answers E_FAIL for every name.
    virtual HRESULT OnAttribute(const SStringW& name, const SStringW& value, BOOL bLoading);
    virtual void OnAttributeChanged(const SStringW& /*name*/, HRESULT /*hr*/) {}
    // Called once the element's attributes are all set.
    virtual void OnInitFinished(SXmlNode /*node*/) {}
};
} // namespace SOUI
