#pragma once
// The settings dialog over the program's settings record. Until its pages are built it shows its
// title and closes; the record is left as it was.
#include "ui/dialogs/SDlgBase.h"

class MirrorSetting;

class SDlgSetting : public SOUI::SDlgBase
{
public:
    explicit SDlgSetting(MirrorSetting& setting);
    MirrorSetting& Setting() { return m_setting; }

private:
    MirrorSetting& m_setting;
};
