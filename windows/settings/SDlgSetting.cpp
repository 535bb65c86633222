#include "windows/settings/SDlgSetting.h"

#include "ui/ResIndex.h"

SDlgSetting::SDlgSetting(MirrorSetting& setting) : SDlgBase(UIRES.LAYOUT.XML_SETTINGWND), m_setting(setting) {}
