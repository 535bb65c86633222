#pragma once
// A path kept as its own list of operations, replayed onto a cairo context when drawn.
#include "platform/soui/render/IPath.h"

#include <cairo.h>

#include <vector>

namespace SOUI
{
class SPath : public TObjRefImpl<IPath>
{
public:
    void reset() override { m_ops.clear(); }
    void moveTo(float x, float y) override { m_ops.push_back({Op::Move, {x, y}}); }
    void lineTo(float x, float y) override { m_ops.push_back({Op::Line, {x, y}}); }
    void quadTo(float x1, float y1, float x2, float y2) override;
    void cubicTo(float x1, float y1, float x2, float y2, float x3, float y3) override
    {
        m_ops.push_back({Op::Cubic, {x1, y1, x2, y2, x3, y3}});
    }
    void addRect(const RECT& rc) override;
    void addRoundRect(const RECT& rc, float rx, float ry) override;
    void addOval(const RECT& rc) override;
    void close() override { m_ops.push_back({Op::Close, {}}); }
    bool isEmpty() const override { return m_ops.empty(); }
    CRect getBounds() const override;

    // Appends the path to cr's current path.
    void Replay(cairo_t* cr) const;

private:
    enum class Op
    {
        Move,
        Line,
        Cubic,
        Close,
    };
    struct Step
    {
        Op op;
        float v[6];
    };
    std::vector<Step> m_ops;
};
} // namespace SOUI
