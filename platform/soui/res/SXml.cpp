/*
 * Converts between the kit's wide text and pugixml's narrow text at each call. Nodes are light
 * handles that own nothing, so the document they came from must stay alive while they are used. A
 * lookup that finds nothing gives an empty node, which tests false and can itself be queried, so
 * calls chain without checks.
 */
#include "platform/soui/res/SXml.h"

namespace SOUI
{
SStringW SXmlNode::Name() const
{
    return S_CA2W(m_node.name());
}

bool SXmlNode::HasAttribute(const SStringW& name) const
{
    for (pugi::xml_attribute a : m_node.attributes())
        if (StrEqualNoCase(S_CA2W(a.name()), name))
            return true;
    return false;
}

// The first match in document order wins: with Src="a" src="b", asking for "src" gives "a". An
// attribute that is present but empty gives the empty text, not def.
SStringW SXmlNode::Attribute(const SStringW& name, const SStringW& def) const
{
    for (pugi::xml_attribute a : m_node.attributes())
        if (StrEqualNoCase(S_CA2W(a.name()), name))
            return S_CA2W(a.value());
    return def;
}

SAttrList SXmlNode::Attributes() const
{
    SAttrList list;
    for (pugi::xml_attribute a : m_node.attributes())
        list.emplace_back(S_CA2W(a.name()), S_CA2W(a.value()));
    return list;
}

// Only the element's first direct text or CDATA piece: text after a child element is not included.
SStringW SXmlNode::Text() const
{
    return S_CA2W(m_node.text().get());
}

SXmlNode SXmlNode::Child(const SStringW& name) const
{
    return SXmlNode(m_node.child(S_CW2A(name).c_str()));
}

// The copy is made before keeper is reassigned, so keeper may be what holds the source document.
// Nodes from a document that only keeper held become invalid.
SXmlNode SXmlNode::CopyOut(std::shared_ptr<void>& keeper) const
{
    auto doc = std::make_shared<pugi::xml_document>();
    doc->append_copy(m_node);
    keeper = doc;
    return SXmlNode(doc->first_child());
}

// Text and comments between elements are nodes to pugixml too, hence the type check.
SXmlNode SXmlNode::FirstChild() const
{
    for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return SXmlNode(c);
    return SXmlNode();
}

SXmlNode SXmlNode::NextSibling() const
{
    for (pugi::xml_node c = m_node.next_sibling(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return SXmlNode(c);
    return SXmlNode();
}

std::vector<SXmlNode> SXmlNode::Children() const
{
    std::vector<SXmlNode> list;
    for (SXmlNode c = FirstChild(); c; c = c.NextSibling())
        list.push_back(c);
    return list;
}

std::vector<SXmlNode> SXmlNode::Children(const SStringW& name) const
{
    std::vector<SXmlNode> list;
    const SStringA n = S_CW2A(name);
    for (pugi::xml_node c : m_node.children(n.c_str()))
        list.emplace_back(c);
    return list;
}

// Copies of an SXmlDoc share this one document, so loading through one changes what the others
// see.
SXmlDoc::SXmlDoc() : m_doc(std::make_shared<pugi::xml_document>()) {}

// Loading discards the previous tree, and nodes taken from it must not be used afterwards.
bool SXmlDoc::LoadBuffer(const void* data, size_t size)
{
    // The document keeps its own copy; UTF-8 (or UTF-16 with its mark) as pugixml detects.
    const pugi::xml_parse_result r = m_doc->load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
    m_error = r ? SStringW() : S_CA2W(r.description());
    return static_cast<bool>(r) && Root();
}

bool SXmlDoc::LoadString(const SStringW& text)
{
    // The encoding is fixed below, so a declaration inside the text naming another one cannot
    // cause a misreading.
    const SStringA utf8 = S_CW2A(text);
    const pugi::xml_parse_result r =
        m_doc->load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
    m_error = r ? SStringW() : S_CA2W(r.description());
    return static_cast<bool>(r) && Root();
}

SXmlNode SXmlDoc::Root() const
{
    return SXmlNode(m_doc->document_element());
}

SXmlNode SXmlDoc::Child(const SStringW& name) const
{
    return SXmlNode(m_doc->child(S_CW2A(name).c_str()));
}
} // namespace SOUI
