#pragma once
// Wide-text access to pugixml, which Debian builds for UTF-8: documents are read as UTF-8 and
// every name and value crosses into SStringW here.
#include "platform/soui/base/SBase.h"

#include <pugixml.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace SOUI
{
using SAttrList = std::vector<std::pair<SStringW, SStringW>>;

class SXmlNode
{
public:
    SXmlNode() = default;
    explicit SXmlNode(pugi::xml_node node) : m_node(node) {}

    explicit operator bool() const { return !m_node.empty() && m_node.type() == pugi::node_element; }
    SStringW Name() const;
    // Attribute names compare without case, as the kit's attribute names do.
    bool HasAttribute(const SStringW& name) const;
    SStringW Attribute(const SStringW& name, const SStringW& def = SStringW()) const;
    // Every attribute in document order.
    SAttrList Attributes() const;
    SStringW Text() const;

    // Element children only; names compare exactly.
    SXmlNode Child(const SStringW& name) const;
    SXmlNode FirstChild() const;
    SXmlNode NextSibling() const;
    std::vector<SXmlNode> Children() const;
    std::vector<SXmlNode> Children(const SStringW& name) const;

    pugi::xml_node Native() const { return m_node; }
    // A copy of the element in a document of its own, which keeper then keeps alive.
    SXmlNode CopyOut(std::shared_ptr<void>& keeper) const;

private:
    pugi::xml_node m_node;
};

class SXmlDoc
{
public:
    SXmlDoc();
    bool LoadBuffer(const void* data, size_t size);
    bool LoadString(const SStringW& text);
    SXmlNode Root() const; // the first element
    SXmlNode Child(const SStringW& name) const;
    SStringW Error() const { return m_error; }

private:
    std::shared_ptr<pugi::xml_document> m_doc;
    SStringW m_error;
};
} // namespace SOUI
