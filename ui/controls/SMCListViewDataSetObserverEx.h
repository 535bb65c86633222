#pragma once
// Carries an adapter's change notices to the multi-select list that shows it.
#include "platform/soui/controls/ILvAdapter.h"

namespace SOUI
{
class SMCListViewEx;

class SMCListViewDataSetObserverEx : public TObjRefImpl<ILvDataSetObserver>
{
public:
    explicit SMCListViewDataSetObserverEx(SMCListViewEx* list) : m_list(list) {}
    // The list is going: later notices reach nobody.
    void Detach() { m_list = nullptr; }

    void onChanged() override;
    void onInvalidated() override;
    void OnItemChanged(int iItem) override;

private:
    SMCListViewEx* m_list;
};
} // namespace SOUI
