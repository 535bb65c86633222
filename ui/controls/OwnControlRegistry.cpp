/*
 * Registers three control classes in the factory it is given, passing the class name of SWindow
 * along with each.
 */
#include "ui/controls/OwnControlRegistry.h"

#include "ui/controls/SCtrlBlurWindow.h"
#include "ui/controls/SCtrlImgCore.h"
#include "ui/controls/SStarsRating.h"

void RegisterOwnControls(SOUI::SObjectFactory& factory)
{
    factory.Register<SOUI::SStarsRating>(1, SOUI::SWindow::GetClassName());
    factory.Register<SCtrlImgCore>(1, SOUI::SWindow::GetClassName());
    factory.Register<SOUI::SCtrlBlurWindow>(1, SOUI::SWindow::GetClassName());
}
