#pragma once
// What a list view asks of its rows' source. An adapter tells its observers (the views showing
// it) when the whole list changed, when the views should simply refresh, or when one row changed.
#include "platform/soui/base/SBase.h"
#include "platform/soui/res/SXml.h"

namespace SOUI
{
class SItemPanel;

// Row state flags a view passes to getItemViewType.
constexpr DWORD WndState_ItemHover = 1;
constexpr DWORD WndState_ItemCheck = 4; // selected

struct ILvDataSetObserver : IObjRef
{
    // The rows changed (count or contents): the view rebuilds what it shows.
    virtual void onChanged() = 0;
    // The view's rows are stale: rebuild them at the next paint.
    virtual void onInvalidated() = 0;
    // One row changed.
    virtual void OnItemChanged(int iItem) = 0;
};

struct ILvAdapter : IObjRef
{
    virtual void registerDataSetObserver(ILvDataSetObserver* observer) = 0;
    virtual void unregisterDataSetObserver(ILvDataSetObserver* observer) = 0;
    virtual int getCount() = 0;
    // Fills the row's panel; a panel without children is built from the template first
    // (pItem->InitFromXml(xmlTemplate)). Panels are reused for other rows of the same type.
    virtual void getView(int position, SItemPanel* pItem, SXmlNode xmlTemplate) = 0;
    // The panel kind a row needs, 0 .. getViewTypeCount() - 1; dwState: WndState_Item* flags.
    virtual int getItemViewType(int position, DWORD dwState) = 0;
    virtual int getViewTypeCount() = 0;
    // The size a filled row wants when given wid x hei (hei -1: any height).
    virtual void getViewDesiredSize(SIZE* ret, int position, SItemPanel* pItem, int wid, int hei) = 0;
    virtual bool isEmpty() = 0;
    virtual ULONG_PTR getItemData(int position) = 0;
    virtual SStringW getItemDesc(int position) = 0;
    // Reads what the adapter needs of the list's template once, when it is set on a view.
    virtual void InitByTemplate(SXmlNode xmlTemplate) = 0;
};

// A multi-column source: the column a row panel's child shows, and sorting by a header click.
struct IMcAdapter : ILvAdapter
{
    // The name of the child of a row panel that shows column iCol.
    virtual SStringW GetColumnName(int iCol) const = 0;
    virtual bool IsColumnVisible(int iCol) const = 0;
    // A click on column iCol: sort; stFlags[] are the columns' sort flags by display position,
    // to be updated. True when the header should take the new flags.
    virtual bool OnSort(int iCol, UINT* stFlags, int nCols) = 0;
};
} // namespace SOUI
