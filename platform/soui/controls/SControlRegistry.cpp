/*
 * Fills the object factory with the kit's controls, so that the XML layout's element names can be
 * turned into window objects. The registrations are independent of one another, and each hands
 * over a version number and the name of a base class. Several build on another control's name
 * rather than on the plain window, such as the check box on "button" and the list view on "div".
 */
#include "platform/soui/controls/SControlRegistry.h"

#include "platform/soui/controls/SAnimateImgWnd.h"
#include "platform/soui/controls/SButton.h"
#include "platform/soui/controls/SCaption.h"
#include "platform/soui/controls/SCheckBox.h"
#include "platform/soui/controls/SComboBox.h"
#include "platform/soui/controls/SEdit.h"
#include "platform/soui/controls/SHeaderCtrl.h"
#include "platform/soui/controls/SIconWnd.h"
#include "platform/soui/controls/SImageButton.h"
#include "platform/soui/controls/SImageWnd.h"
#include "platform/soui/controls/SLink.h"
#include "platform/soui/controls/SListView.h"
#include "platform/soui/controls/SRealWnd.h"
#include "platform/soui/controls/SScrollView.h"
#include "platform/soui/controls/SStatic.h"
#include "platform/soui/controls/STabCtrl.h"

namespace SOUI
{
void RegisterKitControls(SObjectFactory& factory)
{
    // One line per class, so each control's registration stays apart from the others.
    factory.Register<SStatic>(1, L"window");
    factory.Register<SImageWnd>(1, L"window");
    factory.Register<SIconWnd>(1, L"window");
    factory.Register<SButton>(1, L"window");
    factory.Register<SImageButton>(1, L"button");
    factory.Register<SCheckBox>(1, L"button");
    factory.Register<SLink>(1, L"text");
    factory.Register<SEdit>(1, L"window");
    // "richedit" is a second name for SEdit, so it is given by hand with its own creator. Its base
    // is "edit", and the object made still reports "edit" from GetObjectClass, while
    // SEdit::IsClass answers to both names.
    factory.RegisterObjectClass(L"richedit", 1, L"edit", [] { return new SEdit(); });
    factory.Register<SCaption>(1, L"window");
    factory.Register<SAnimateImgWnd>(1, L"window");
    factory.Register<SPanel>(1, L"window");
    factory.Register<SScrollView>(1, L"div");
    factory.Register<SListView>(1, L"div");
    factory.Register<SHeaderCtrl>(1, L"window");
    factory.Register<SComboBox>(1, L"window");
    factory.Register<STabCtrl>(1, L"window");
    factory.Register<STabPage>(1, L"window");
    factory.Register<SRealWnd>(1, L"window");
    // "gifplayer" (SGifPlayer) and the "gif" skin are registered by the program at start-up.
}
} // namespace SOUI
