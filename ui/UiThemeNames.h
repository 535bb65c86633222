#pragma once
// The application's UI style and theme names: those of the start-up.
#include "ui/startup/UiTheme.h"
