#pragma once
// The engine's entry points as bound from "node.dll" by name; a missing entry stays null.
#include "platform/wke/wke.h"

struct WkeApi
{
#define WKE_API_MEMBER(name, ret, args) name##Fn name = nullptr;
    WKE_FOR_EACH_ENTRY(WKE_API_MEMBER)
#undef WKE_API_MEMBER
};
