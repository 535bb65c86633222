#pragma once
// The static class properties every class the program registers with the kit states, and the
// registration that checks them: a window class is registered only as a window, a skin class only
// as a skin, and a name already known keeps its first factory.
#include "platform/soui/core/SObjectFactory.h"
#include "platform/soui/core/SWindow.h"
#include "platform/soui/res/SUiContext.h"

namespace SOUI
{
constexpr int kObjectKindWindow = 1;
constexpr int kObjectKindSkin = 2;

// Inside a class: its XML name, kind and base class name as static properties, and the object's
// class answering with that name (IsClass also answers for the base chain of the C++ base).
#define VNSM_OBJECT_CLASS(Base, xmlName, kind, baseName)                                            \
public:                                                                                            \
    static const wchar_t* GetClassName() { return xmlName; }                                       \
    static int GetClassType() { return kind; }                                                     \
    static const wchar_t* BaseClassName() { return baseName; }                                     \
    const wchar_t* GetObjectClass() const override { return GetClassName(); }                      \
    BOOL IsClass(const wchar_t* name) const override                                               \
    {                                                                                              \
        return name && ::SOUI::StrEqualNoCase(name, GetClassName()) ? TRUE : Base::IsClass(name);  \
    }

// The object a registration makes: T itself, or T::Wnd when T is a traits struct naming a class
// that does not state the static properties itself.
template <class T> struct ObjectClassOf
{
    using type = T;
};
template <class T>
    requires requires { typename T::Wnd; }
struct ObjectClassOf<T>
{
    using type = typename T::Wnd;
};

// Registers window class T with the kit; false when T is not a window class or the name is taken.
template <class T> bool RegisterObjectClass()
{
    if (T::GetClassType() != kObjectKindWindow)
        return false;
    using Obj = typename ObjectClassOf<T>::type;
    return SObjectFactory::Get().RegisterObjectClass(T::GetClassName(), kObjectKindWindow, T::BaseClassName(),
                                                     [] { return static_cast<SObject*>(new Obj()); });
}

// Registers skin class T (T::Skin is the skin object made) with the kit's skin factory; false when
// T is not a skin class or the name is taken.
template <class T> bool RegisterSkinClass()
{
    if (T::GetClassType() != kObjectKindSkin)
        return false;
    return SUiContext::Get().SkinFactory().Register<typename T::Skin>(T::GetClassName());
}
} // namespace SOUI
