#pragma once
// The kit's drawing layer.
#include "platform/soui/render/IRenderFactory.h"
#include "platform/soui/render/IRenderTarget.h"
#include "platform/soui/render/STextMeasure.h"
