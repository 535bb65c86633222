#pragma once
// The adapters' common part: the observers and the notices to them. A program's adapter derives
// from SAdapterBase (or SMcAdapterBase) and gives getCount and getView.
#include "platform/soui/controls/ILvAdapter.h"

#include <vector>

namespace SOUI
{
// The observers of one adapter; each is held by a reference while registered.
class SLvObserverMgr
{
public:
    ~SLvObserverMgr();
    void registerObserver(ILvDataSetObserver* observer);
    void unregisterObserver(ILvDataSetObserver* observer);
    void notifyChanged();
    void notifyInvalidated();
    void notifyItemChanged(int iItem);

private:
    std::vector<ILvDataSetObserver*> m_observers;
};

template <class BaseInterface>
class LvAdapterImpl : public TObjRefImpl<BaseInterface>
{
public:
    void registerDataSetObserver(ILvDataSetObserver* observer) override { m_obs.registerObserver(observer); }
    void unregisterDataSetObserver(ILvDataSetObserver* observer) override { m_obs.unregisterObserver(observer); }
    // The whole list changed: the views rebuild their rows.
    void notifyDataSetChanged() { m_obs.notifyChanged(); }
    void notifyDataSetInvalidated() { m_obs.notifyInvalidated(); }
    // One row changed: the views refill and redraw that row only.
    void notifyItemDataChanged(int iItem) { m_obs.notifyItemChanged(iItem); }

    int getItemViewType(int, DWORD) override { return 0; }
    int getViewTypeCount() override { return 1; }
    void getViewDesiredSize(SIZE* ret, int position, SItemPanel* pItem, int wid, int hei) override;
    bool isEmpty() override { return this->getCount() <= 0; }
    ULONG_PTR getItemData(int) override { return 0; }
    SStringW getItemDesc(int) override { return SStringW(); }
    void InitByTemplate(SXmlNode) override {}

protected:
    SLvObserverMgr m_obs;
};

// The desired size of a panel: its own layout size ("size", "height") inside wid x hei.
SIZE ItemPanelDesiredSize(SItemPanel* pItem, int wid, int hei);

template <class BaseInterface>
void LvAdapterImpl<BaseInterface>::getViewDesiredSize(SIZE* ret, int, SItemPanel* pItem, int wid, int hei)
{
    if (ret)
        *ret = ItemPanelDesiredSize(pItem, wid, hei);
}

class SAdapterBase : public LvAdapterImpl<ILvAdapter>
{
};

class SMcAdapterBase : public LvAdapterImpl<IMcAdapter>
{
public:
    SStringW GetColumnName(int) const override { return SStringW(); }
    bool IsColumnVisible(int) const override { return true; }
    bool OnSort(int, UINT*, int) override { return false; }
};
} // namespace SOUI
