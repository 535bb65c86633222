#pragma once
// Everything of the kit's base layer: result codes, reference counting, strings, geometry,
// colours, units and scale.
#include "platform/soui/base/SColor.h"
#include "platform/soui/base/SGeometry.h"
#include "platform/soui/base/SObjRef.h"
#include "platform/soui/base/SString.h"
#include "platform/soui/base/SUnits.h"
#include "platform/win/WinError.h"
