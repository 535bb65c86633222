#include "ui/controls/SMCListViewDataSetObserverEx.h"

#include "ui/controls/SMCListViewEx.h"

namespace SOUI
{
void SMCListViewDataSetObserverEx::onChanged()
{
    if (m_list)
        m_list->onDataSetChanged();
}

void SMCListViewDataSetObserverEx::onInvalidated()
{
    if (m_list)
        m_list->onDataSetInvalidated();
}

void SMCListViewDataSetObserverEx::OnItemChanged(int)
{
    // The row is not used: the whole list refreshes.
    if (m_list)
        m_list->onDataSetChanged();
}
} // namespace SOUI
