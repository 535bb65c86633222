/*
 * Registers the program's window and skin classes so that layouts can create them by XML name.
 * Classes that state their own static properties are passed to the registration directly; kit
 * classes that do not are described by the small traits structs below, which supply the name, kind
 * and base and point at the real class. Both functions add up the results, and the caller runs
 * them on either side of creating the web engine object.
 */
#include "ui/startup/ProgramClasses.h"

#include "ui/startup/ObjectClass.h"
#include "platform/soui/controls/SGifPlayer.h"
#include "ui/dialogs/SCaptionEx.h"
#include "ui/dialogs/SCtrlPart.h"
#include "ui/controls/SCtrlBlurWindow.h"
#include "ui/controls/SCtrlControlWnd.h"
#include "ui/controls/SCtrlRealWnd.h"
#include "ui/controls/SCtrlIConEx.h"
#include "ui/controls/SCtrlImgCore.h"
#include "ui/controls/SPaintBoard.h"
#include "ui/controls/SHeaderCtrlEx.h"
#include "ui/controls/SImageWndEx.h"
#include "ui/controls/SMCListViewEx.h"
#include "ui/wke/SWkeWebkit.h"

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
// The kit's GIF player, an extension the program registers.
struct SGifPlayerClass
{
    using Wnd = SOUI::SGifPlayer;
    static const wchar_t* GetClassName() { return L"gifplayer"; }
    static int GetClassType() { return SOUI::kObjectKindWindow; }
    static const wchar_t* BaseClassName() { return L"window"; }
};
// The dialog kit's part and caption under the program's registration.
struct SCtrlPartClass
{
    using Wnd = SOUI::SCtrlPart;
    static const wchar_t* GetClassName() { return L"part"; }
    static int GetClassType() { return SOUI::kObjectKindWindow; }
    static const wchar_t* BaseClassName() { return L"captionex"; }
};
struct SCaptionExClass
{
    using Wnd = SOUI::SCaptionEx;
    static const wchar_t* GetClassName() { return L"captionex"; }
    static int GetClassType() { return SOUI::kObjectKindWindow; }
    static const wchar_t* BaseClassName() { return L"caption"; }
};
} // namespace

// One line per class, in registration order.
int RegisterProgramClassesBeforeWebEngine()
{
    // Each call returns a bool that adds 1 on success and 0 on refusal: with one of the four names
    // already taken the result is 3.
    int n = 0;
    n += SOUI::RegisterObjectClass<SOUI::SMCListViewEx>();
    n += SOUI::RegisterObjectClass<SOUI::SHeaderCtrlEx>();
    n += SOUI::RegisterObjectClass<SCtrlPartClass>();
    n += SOUI::RegisterObjectClass<SCaptionExClass>();
    return n;
}

int RegisterProgramClassesAfterWebEngine()
{
    int n = 0;
    n += SOUI::RegisterObjectClass<SOUI::SWkeWebkit>();
    n += SOUI::RegisterObjectClass<SOUI::SImageWndEx>();
    n += SOUI::RegisterObjectClass<SGifPlayerClass>();
    // The one skin in this run; it goes to the skin factory of the UI context, not to the object
    // factory.
    n += SOUI::RegisterSkinClass<SSkinGifClass>();
    n += SOUI::RegisterObjectClass<SCtrlControlWnd>();
    n += SOUI::RegisterObjectClass<SOUI::SCtrlIConEx>();
    n += SOUI::RegisterObjectClass<SCtrlImgCore>();
    n += SOUI::RegisterObjectClass<SCtrlRealWnd>();
    n += SOUI::RegisterObjectClass<SOUI::SPaintBoard>();
    n += SOUI::RegisterObjectClass<SOUI::SCtrlBlurWindow>();
    return n;
}
