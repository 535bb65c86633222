/*
 * Keeps an adapter's list of observers and passes its notices on to them. Each registered observer
 * is held by one reference, taken on registering and dropped on unregistering or with the manager.
 */
#include "platform/soui/controls/SAdapterBase.h"

#include "platform/soui/controls/SItemPanel.h"

#include <algorithm>

namespace SOUI
{
SLvObserverMgr::~SLvObserverMgr()
{
    for (ILvDataSetObserver* o : m_observers)
        o->Release();
}

void SLvObserverMgr::registerObserver(ILvDataSetObserver* observer)
{
    // Registering twice keeps a single entry, so one unregister is enough and the references stay
    // balanced.
    if (!observer || std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
        return;
    observer->AddRef();
    m_observers.push_back(observer);
}

void SLvObserverMgr::unregisterObserver(ILvDataSetObserver* observer)
{
    auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it == m_observers.end())
        return;
    // The entry goes first: the Release may be the last one and delete the observer.
    m_observers.erase(it);
    observer->Release();
}

// A notice may make a view drop its adapter (and unregister): walk a held copy.
void SLvObserverMgr::notifyChanged()
{
    // An observer that unregisters during the walk stays alive until it ends, and still gets this
    // notice.
    std::vector<CAutoRefPtr<ILvDataSetObserver>> held(m_observers.begin(), m_observers.end());
    for (auto& o : held)
        o->onChanged();
}

void SLvObserverMgr::notifyInvalidated()
{
    std::vector<CAutoRefPtr<ILvDataSetObserver>> held(m_observers.begin(), m_observers.end());
    for (auto& o : held)
        o->onInvalidated();
}

void SLvObserverMgr::notifyItemChanged(int iItem)
{
    std::vector<CAutoRefPtr<ILvDataSetObserver>> held(m_observers.begin(), m_observers.end());
    for (auto& o : held)
        o->OnItemChanged(iItem);
}

SIZE ItemPanelDesiredSize(SItemPanel* pItem, int wid, int hei)
{
    if (!pItem)
        return SIZE{wid, 0};
    // Only the height is taken from the measurement. A hei of -1 (any height) is passed on as 0.
    const CSize want = pItem->MeasureSize(CSize(wid, std::max(hei, 0)));
    return SIZE{wid, want.cy};
}
} // namespace SOUI
