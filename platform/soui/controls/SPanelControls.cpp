/*
 * Registers the panel classes with the given factory, SPanel first; the "div" passed along with
 * the scroll view and the list view is SPanel's own class name.
 */
#include "platform/soui/controls/SPanelControls.h"

#include "platform/soui/controls/SHeaderCtrl.h"
#include "platform/soui/controls/SListView.h"
#include "platform/soui/controls/SScrollView.h"

namespace SOUI
{
void RegisterPanelControls(SObjectFactory& factory)
{
    factory.Register<SPanel>(1, L"window");
    factory.Register<SScrollView>(1, L"div");
    factory.Register<SListView>(1, L"div");
    factory.Register<SHeaderCtrl>(1, L"window");
}
} // namespace SOUI
