#pragma once
// The screen of a private X server read with ImageMagick's import into a kit bitmap, for tests
// that compare it with the kit's own colours.
#include "platform/soui/base/SGeometry.h"
#include "platform/soui/render/IBitmap.h"
#include "tests/support/KitFixture.h"
#include "tests/support/XvfbServer.h"

#include <string>

// X draws what it was sent a little later: pumps and imports the screen (into `path`) until the
// pixel at `at` is `want`, for at most 20 s. The last picture read; null when none could be.
SOUI::CAutoRefPtr<SOUI::IBitmap> ImportScreenWhen(const XvfbServer& x, KitFixture& kit,
                                                  const std::string& path, SOUI::CPoint at, COLORREF want);
