#pragma once
// Where the rows of a list lie along the list: every row as high as the others ("Fix"), or each
// row as high as its panel wants ("Flex", a default until the row was measured). A divider
// follows each row. Positions are in pixels from the first row's top, at the list's scale.
#include "platform/soui/controls/ILvAdapter.h"
#include "platform/soui/base/SUnits.h"
#include "platform/soui/res/SXml.h"

#include <vector>

namespace SOUI
{
struct IListViewItemLocator : IObjRef
{
    virtual void SetAdapter(ILvAdapter* adapter) = 0;
    // The adapter's rows changed (count or heights).
    virtual void OnDataSetChanged() = 0;
    virtual bool IsFixHeight() const = 0;
    virtual int GetItemHeight(int iItem) const = 0;
    virtual void SetItemHeight(int iItem, int nHeight) = 0;
    // All rows with their dividers.
    virtual int GetTotalHeight() = 0;
    virtual int Item2Position(int iItem) = 0;
    // The row at a position, or -1 past the last row (or with no rows).
    virtual int Position2Item(int position) = 0;
    virtual int GetScrollLineSize() const = 0;
    virtual int GetDividerSize() const = 0;
    virtual void SetScale(int scale) = 0;
    virtual int GetScale() const = 0;
};

class SListViewItemLocatorFix : public TObjRefImpl<IListViewItemLocator>
{
public:
    SListViewItemLocatorFix(SLayoutSize height, SLayoutSize divider) : m_height(height), m_divider(divider) {}
    void SetAdapter(ILvAdapter* adapter) override { m_adapter = adapter; }
    void OnDataSetChanged() override {}
    bool IsFixHeight() const override { return true; }
    int GetItemHeight(int) const override { return m_height.toPixelSize(m_scale); }
    void SetItemHeight(int, int) override {}
    int GetTotalHeight() override;
    int Item2Position(int iItem) override { return iItem * Stride(); }
    int Position2Item(int position) override;
    int GetScrollLineSize() const override { return Stride(); }
    int GetDividerSize() const override { return m_divider.toPixelSize(m_scale); }
    void SetScale(int scale) override { m_scale = scale; }
    int GetScale() const override { return m_scale; }

private:
    int Stride() const { return std::max(1, GetItemHeight(0) + GetDividerSize()); }
    int Count() const { return m_adapter ? m_adapter->getCount() : 0; }

    CAutoRefPtr<ILvAdapter> m_adapter;
    SLayoutSize m_height, m_divider;
    int m_scale = 100;
};

class SListViewItemLocatorFlex : public TObjRefImpl<IListViewItemLocator>
{
public:
    SListViewItemLocatorFlex(SLayoutSize defHeight, SLayoutSize divider) : m_default(defHeight), m_divider(divider) {}
    void SetAdapter(ILvAdapter* adapter) override;
    void OnDataSetChanged() override;
    bool IsFixHeight() const override { return false; }
    int GetItemHeight(int iItem) const override;
    void SetItemHeight(int iItem, int nHeight) override;
    int GetTotalHeight() override;
    int Item2Position(int iItem) override;
    int Position2Item(int position) override;
    int GetScrollLineSize() const override { return std::max(1, m_default.toPixelSize(m_scale)); }
    int GetDividerSize() const override { return m_divider.toPixelSize(m_scale); }
    void SetScale(int scale) override;
    int GetScale() const override { return m_scale; }

private:
    void Rebuild();

    CAutoRefPtr<ILvAdapter> m_adapter;
    SLayoutSize m_default, m_divider;
    int m_scale = 100;
    std::vector<int> m_heights; // -1: not measured yet
    std::vector<int> m_offsets; // prefix sums, one more than rows; empty when stale
};

// The locator a list's <template> asks for: rows of its "itemHeight" when that is a positive size,
// else rows as high as their panels want, "defHeight" (30dp when missing or malformed) until
// measured.
CAutoRefPtr<IListViewItemLocator> CreateItemLocator(SXmlNode templ, SLayoutSize divider);
} // namespace SOUI
