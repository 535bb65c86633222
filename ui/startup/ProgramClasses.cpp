#include "ui/startup/ProgramClasses.h"

#include "ui/startup/ObjectClass.h"
#include "ui/startup/ProgramClassPlaceholders.h"
// Real classes: one include each, as they are built.
#include "ui/controls/SCtrlRealWnd.h"
#include "ui/dialogs/SCtrlPart.h"

namespace
{
// The kit's animated-picture skin under the program's registration.
struct SSkinGifClass
{
    using Skin = SOUI::SSkinGif;
    static const wchar_t* GetClassName() { return L"gif"; }
    static int GetClassType() { return SOUI::kObjectKindSkin; }
    static const wchar_t* BaseClassName() { return L"skinani"; }
};
} // namespace

// One line per class, in registration order.
int RegisterProgramClassesBeforeWebEngine()
{
    int n = 0;
    n += SOUI::RegisterObjectClass<SOUI::SMCListViewEx>();
    n += SOUI::RegisterObjectClass<SOUI::SHeaderCtrlEx>();
    n += SOUI::RegisterObjectClass<SOUI::SCtrlPart>();
    n += SOUI::RegisterObjectClass<SOUI::SCaptionEx>();
    return n;
}

int RegisterProgramClassesAfterWebEngine()
{
    int n = 0;
    n += SOUI::RegisterObjectClass<SOUI::SWkeWebkit>();
    n += SOUI::RegisterObjectClass<SOUI::SImageWndEx>();
    n += SOUI::RegisterObjectClass<SOUI::SGifPlayer>();
    n += SOUI::RegisterSkinClass<SSkinGifClass>();
    n += SOUI::RegisterObjectClass<SCtrlControlWnd>();
    n += SOUI::RegisterObjectClass<SOUI::SCtrlIConEx>();
    n += SOUI::RegisterObjectClass<SCtrlImgCore>();
    n += SOUI::RegisterObjectClass<SCtrlRealWnd>();
    n += SOUI::RegisterObjectClass<SOUI::SPaintBoard>();
    n += SOUI::RegisterObjectClass<SOUI::SCtrlBlurWindow>();
    return n;
}
