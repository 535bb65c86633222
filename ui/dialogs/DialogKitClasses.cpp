/*
 * Registers the caption and part classes, each with its base class's name.
 */
#include "ui/dialogs/DialogKitClasses.h"

#include "ui/dialogs/SCtrlPart.h"

namespace SOUI
{
void RegisterDialogKitClasses(SObjectFactory& factory)
{
    factory.Register<SCaptionEx>(1, L"caption");
    factory.Register<SCtrlPart>(1, L"captionex");
}
} // namespace SOUI
