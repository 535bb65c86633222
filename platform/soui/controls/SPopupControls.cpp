/*
 * Registers the combo box, the tab control and its page class with the given factory, each along
 * with "window".
 */
#include "platform/soui/controls/SPopupControls.h"

#include "platform/soui/controls/SComboBox.h"
#include "platform/soui/controls/STabCtrl.h"

namespace SOUI
{
void RegisterPopupControls(SObjectFactory& factory)
{
    factory.Register<SComboBox>(1, L"window");
    factory.Register<STabCtrl>(1, L"window");
    factory.Register<STabPage>(1, L"window");
}
} // namespace SOUI
