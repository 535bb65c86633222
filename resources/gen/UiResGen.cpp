// Build step over the UI resources: reads resources/uires.idx and the layouts and menus it
// lists, and writes two headers of constant data (nothing for static initialisation to order):
//   ResIndex.h   the resource-name index, one "TYPE:name" text per resource, grouped by type;
//   CtrlNames.h  the control-name table (sorted by UTF-16 code unit, `_name_start` 65535, the
//                others from 65536 in order of first occurrence), one id constant per name and
//                a record of references to the names held in the table.
// It fails (exit 1, a message on stderr) on a duplicate resource, a control name of 52 or more
// characters, a missing file, or a Chinese text of a layout or menu that no English language
// pack translates in the context the layout's host gives ("trCtx"), or a Chinese literal in code
// under the source folders without English in the context it is translated in ("text" unless a
// Tr/TranslateText call names another; see CheckCode).
// Usage: UiResGen <uires.idx> <resource folder> <output folder> [source folder...]
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Entry
{
    std::string type, name, file;
};

const char* const kGroupOrder[] = {"UIDEF",        "LAYOUT",    "SMENUEX",  "values",      "PNG",
                                   "lang",         "ICON",      "XML",      "UIDEFGLOBAL", "LANGGLOBAL",
                                   "LAYOUTGLOBAL", "PNGGLOBAL", "PNGSYSTEM"};
// Groups whose controls are named, in the order the ids are given.
const char* const kNamedGroups[] = {"LAYOUT", "SMENUEX", "LAYOUTGLOBAL"};
// Groups whose texts are shown and must have English.
const char* const kTextGroups[] = {"LAYOUT", "SMENUEX", "LAYOUTGLOBAL", "XML"};
const char* const kPackGroups[] = {"lang", "LANGGLOBAL"};
const char* const kTextAttributes[] = {"text", "tip", "title", "cueText"};
// Definition sections inside a layout: their "name" attributes are no controls.
const char* const kNotControls[] = {"themeStyle", "style", "skin", "color", "string", "class"};
constexpr size_t kMaxName = 51;
constexpr int kFirstId = 65536;

int g_errors = 0;

void Fail(const std::string& message)
{
    std::fprintf(stderr, "UiResGen: %s\n", message.c_str());
    ++g_errors;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool In(const char* const* list, size_t n, const std::string& value)
{
    return std::find_if(list, list + n, [&](const char* s) { return value == s; }) != list + n;
}
template <size_t N> bool In(const char* const (&list)[N], const std::string& value)
{
    return In(list, N, value);
}

std::u32string Decode(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();)
    {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += static_cast<size_t>(len);
    }
    return out;
}

std::u16string Utf16(const std::string& s)
{
    std::u16string out;
    for (char32_t cp : Decode(s))
    {
        if (cp >= 0x10000)
        {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else
            out += static_cast<char16_t>(cp);
    }
    return out;
}

bool HasChinese(const std::string& s)
{
    for (char32_t cp : Decode(s))
        if ((cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
            (cp >= 0xFF00 && cp <= 0xFFEF))
            return true;
    return false;
}

std::string Identifier(const std::string& name)
{
    std::string id;
    for (char c : name)
        id += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
    if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0])))
        id = "_" + id;
    return id;
}

// A wide literal for UTF-8 text: every character outside ASCII as \U escape.
std::string WideLiteral(const std::string& text)
{
    std::string out = "L\"";
    for (char32_t cp : Decode(text))
    {
        if (cp == '"' || cp == '\\')
            out += '\\', out += static_cast<char>(cp);
        else if (cp >= 0x20 && cp < 0x7F)
            out += static_cast<char>(cp);
        else
        {
            char buf[16];
            std::snprintf(buf, sizeof(buf), "\\U%08X", static_cast<unsigned>(cp));
            out += buf;
        }
    }
    return out + "\"";
}

std::vector<Entry> ReadIndex(const std::string& path)
{
    std::vector<Entry> entries;
    std::ifstream in(path);
    if (!in)
    {
        Fail("cannot read " + path);
        return entries;
    }
    for (std::string line; std::getline(in, line);)
    {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        Entry e;
        if (!(words >> e.type))
            continue;
        std::string extra;
        if (!(words >> e.name >> e.file) || (words >> extra))
        {
            Fail("bad index line: " + line);
            continue;
        }
        entries.push_back(e);
    }
    return entries;
}

bool Load(pugi::xml_document& doc, const std::string& folder, const Entry& e)
{
    auto result = doc.load_file((folder + "/" + e.file).c_str());
    if (!result)
        Fail(e.type + ":" + e.name + ": " + e.file + ": " + result.description());
    return static_cast<bool>(result);
}

using Packs = std::set<std::pair<std::string, std::string>>; // (context, source)

void ReadPack(const pugi::xml_document& doc, Packs& packs)
{
    for (auto ctx : doc.child("language").children("context"))
        for (auto item : ctx.children("item"))
            if (*item.attribute("dst").value())
                packs.insert({ctx.attribute("name").value(), item.attribute("src").value()});
}

void Walk(pugi::xml_node node, const std::string& where, const std::string& context, const Packs& packs,
          std::vector<std::string>* names)
{
    for (auto child : node.children())
    {
        if (child.type() == pugi::node_pcdata)
        {
            std::string text = child.value();
            if (HasChinese(text) && !packs.count({context, text}))
                Fail(where + ": \"" + text + "\" has no English in context \"" + context + "\"");
            continue;
        }
        if (child.type() != pugi::node_element || In(kNotControls, child.name()))
            continue;
        for (const char* attr : kTextAttributes)
        {
            std::string text = child.attribute(attr).value();
            if (HasChinese(text) && !packs.count({context, text}))
                Fail(where + ": " + attr + " \"" + text + "\" has no English in context \"" + context + "\"");
        }
        if (names && *child.attribute("name").value())
            names->push_back(child.attribute("name").value());
        Walk(child, where, context, packs, names);
    }
}

// One string literal of a source file: its text (escapes decoded, adjacent pieces joined), the
// offset of its first character, its line and whether a comment on that line says it is never
// shown.
struct Literal
{
    std::string text;
    size_t offset = 0;
    long line = 1;
    bool neverShown = false;
};

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
        out += static_cast<char>(0xC0 | (cp >> 6)), out += static_cast<char>(0x80 | (cp & 0x3F));
    else if (cp < 0x10000)
        out += static_cast<char>(0xE0 | (cp >> 12)), out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            out += static_cast<char>(0x80 | (cp & 0x3F));
    else
        out += static_cast<char>(0xF0 | (cp >> 18)), out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), out += static_cast<char>(0x80 | (cp & 0x3F));
}

bool IsIdent(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The string literals of C++ source, comments and character literals skipped. A comment that
// says "never shown" marks the literals of its line: texts for logs, fonts, servers.
std::vector<Literal> ReadLiterals(const std::string& src)
{
    std::vector<Literal> out;
    std::set<long> marked;
    long line = 1;
    size_t identStart = std::string::npos; // the identifier or number that ends at i
    bool lastWasLiteral = false;             // only blanks and comments since the last literal
    auto note = [&](size_t from, size_t to)
    {
        for (size_t k = from; k < to; ++k)
            if (src[k] == '\n')
                ++line;
    };
    for (size_t i = 0; i < src.size();)
    {
        const char c = src[i];
        if (c == '/' && i + 1 < src.size() && (src[i + 1] == '/' || src[i + 1] == '*'))
        {
            const bool block = src[i + 1] == '*';
            size_t e = block ? src.find("*/", i + 2) : src.find('\n', i + 2);
            e = e == std::string::npos ? src.size() : e + (block ? 2 : 0);
            if (src.substr(i, e - i).find("never shown") != std::string::npos)
                marked.insert(line);
            note(i, e);
            i = e;
            if (identStart != std::string::npos)
                lastWasLiteral = false;
            identStart = std::string::npos;
            continue;
        }
        if (IsIdent(c))
        {
            if (identStart == std::string::npos)
                identStart = i; // a word, or the prefix of a literal that follows
            ++i;
            continue;
        }
        const std::string prefix = identStart == std::string::npos ? std::string() : src.substr(identStart, i - identStart);
        identStart = std::string::npos;
        if (c == '\'')
        {
            // A digit separator (1'000) or a character literal.
            static const std::set<std::string> kCharPrefixes{"", "L", "u", "U", "u8"};
            if (!kCharPrefixes.count(prefix))
            {
                ++i;
                continue;
            }
            size_t e = i + 1;
            while (e < src.size() && src[e] != '\'' && src[e] != '\n')
                e += src[e] == '\\' ? 2 : 1;
            i = std::min(src.size(), e + 1);
            lastWasLiteral = false;
            continue;
        }
        if (c != '"')
        {
            if (c == '\n')
                ++line;
            if (!prefix.empty() || !std::isspace(static_cast<unsigned char>(c)))
                lastWasLiteral = false;
            ++i;
            continue;
        }
        static const std::set<std::string> kPrefixes{"", "L", "u", "U", "u8"};
        static const std::set<std::string> kRawPrefixes{"R", "LR", "uR", "UR", "u8R"};
        std::string text;
        const size_t startLine = line;
        size_t begin = i + 1, e = begin;
        if (kRawPrefixes.count(prefix))
        {
            const size_t open = src.find('(', begin);
            const std::string close = ")" + src.substr(begin, open - begin) + "\"";
            const size_t stop = open == std::string::npos ? std::string::npos : src.find(close, open);
            if (stop == std::string::npos)
                break;
            begin = open + 1;
            text = src.substr(begin, stop - begin);
            e = stop + close.size();
        }
        else
        {
            if (!kPrefixes.count(prefix))
            {
                ++i; // a user-defined literal's suffix or stray quote: not a text
                lastWasLiteral = false;
                continue;
            }
            while (e < src.size() && src[e] != '"' && src[e] != '\n')
            {
                if (src[e] != '\\' || e + 1 >= src.size())
                {
                    text += src[e++];
                    continue;
                }
                const char x = src[e + 1];
                e += 2;
                auto hex = [&](size_t maxDigits)
                {
                    char32_t v = 0;
                    for (size_t n = 0; n < maxDigits && e < src.size() && std::isxdigit(static_cast<unsigned char>(src[e])); ++n, ++e)
                        v = v * 16 + static_cast<char32_t>(std::stoi(std::string(1, src[e]), nullptr, 16));
                    return v;
                };
                switch (x)
                {
                case 'n': text += '\n'; break;
                case 't': text += '\t'; break;
                case 'r': text += '\r'; break;
                case '0': text += '\0'; break;
                case 'x': AppendUtf8(text, hex(8)); break;
                case 'u': AppendUtf8(text, hex(4)); break;
                case 'U': AppendUtf8(text, hex(8)); break;
                default: text += x; break;
                }
            }
            e = std::min(src.size(), e + 1);
        }
        if (lastWasLiteral && !out.empty())
            out.back().text += text;
        else
            out.push_back({text, begin, static_cast<long>(startLine), false});
        note(i, e);
        i = e;
        lastWasLiteral = true;
    }
    for (Literal& l : out)
        l.neverShown = marked.count(l.line) > 0;
    return out;
}

// Every Chinese literal in code may reach the screen (handed to the translator, a box, a window's
// text, a toast, a table of texts shown later), and every window translates its text when it is
// drawn: each needs English in the context the translator is asked with: the one a call to
// Tr/tr/TR(L"...", L"context") or TranslateText(L"context", L"...") names, else "text". Texts
// that never reach the screen say so in a comment on their line ("never shown").
void CheckCode(const std::string& folder, const Packs& packs)
{
    static const std::regex trCall(
        R"re(\b(?:Tr|tr|TR)\s*\(\s*L"((?:[^"\\\n]|\\.)*)"\s*,\s*L"((?:[^"\\\n]|\\.)*)")re");
    static const std::regex translateCall(
        R"re(\bTranslateText\s*\(\s*L"((?:[^"\\\n]|\\.)*)"\s*,\s*L"((?:[^"\\\n]|\\.)*)")re");
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    {
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (!HasChinese(text))
            continue;
        std::map<size_t, std::string> contexts; // offset of a text -> the context it is asked in
        for (std::sregex_iterator m(text.begin(), text.end(), trCall), end; m != end; ++m)
            contexts[static_cast<size_t>(m->position(1))] = (*m)[2].str();
        for (std::sregex_iterator m(text.begin(), text.end(), translateCall), end; m != end; ++m)
            contexts[static_cast<size_t>(m->position(2))] = (*m)[1].str();
        for (const Literal& l : ReadLiterals(text))
        {
            if (l.neverShown || !HasChinese(l.text))
                continue;
            const auto named = contexts.find(l.offset);
            const std::string context = named != contexts.end() ? named->second : "text";
            if (packs.count({context, l.text}))
                continue;
            Fail(it->path().string() + ":" + std::to_string(l.line) + ": \"" + l.text +
                 "\" can be shown but has no English in context \"" + context + "\"");
        }
    }
}

bool Write(const std::string& path, const std::string& text)
{
    // Unchanged output keeps its time, so a code change that checks out recompiles nothing.
    {
        std::ifstream in(path, std::ios::binary);
        if (in && std::string((std::istreambuf_iterator<char>(in)), {}) == text)
            return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: UiResGen <uires.idx> <resource folder> <output folder> [source folder...]\n");
        return 2;
    }
    const std::string folder = argv[2];
    const std::string outDir = argv[3];
    std::vector<Entry> entries = ReadIndex(argv[1]);

    // Groups in their fixed order, then any other type in index order.
    std::vector<std::string> groups(std::begin(kGroupOrder), std::end(kGroupOrder));
    for (const auto& e : entries)
        if (std::find(groups.begin(), groups.end(), e.type) == groups.end())
            groups.push_back(e.type);

    std::set<std::string> seen, seenIds;
    for (const auto& e : entries)
    {
        if (!seen.insert(Lower(e.type) + ":" + Lower(e.name)).second)
            Fail("duplicate resource " + e.type + ":" + e.name);
        else if (!seenIds.insert(e.type + ":" + Identifier(e.name)).second)
            Fail("resource " + e.type + ":" + e.name + " gives an identifier another resource has");
    }

    Packs packs;
    for (const auto& e : entries)
        if (In(kPackGroups, e.type))
        {
            pugi::xml_document doc;
            if (Load(doc, folder, e))
                ReadPack(doc, packs);
        }

    std::vector<std::string> order; // control names, first occurrence first
    std::set<std::string> known;
    std::vector<std::string> groupsForText(std::begin(kNamedGroups), std::end(kNamedGroups));
    groupsForText.push_back("XML");
    for (const auto& group : groupsForText)
        for (const auto& e : entries)
        {
            if (e.type != group)
                continue;
            pugi::xml_document doc;
            if (!Load(doc, folder, e))
                continue;
            std::vector<std::string> names;
            pugi::xml_node root = doc.document_element();
            const std::string context = root.attribute("trCtx").value();
            // The host's own title is shown too.
            const std::string title = root.attribute("title").value();
            if (HasChinese(title) && !packs.count({context, title}))
                Fail(e.type + ":" + e.name + ": title \"" + title + "\" has no English in context \"" +
                     context + "\"");
            Walk(root, e.type + ":" + e.name, context, packs, In(kNamedGroups, group) ? &names : nullptr);
            for (const auto& n : names)
            {
                if (n.size() > kMaxName)
                    Fail(e.type + ":" + e.name + ": control name \"" + n + "\" is longer than 51 characters");
                else if (known.insert(n).second)
                    order.push_back(n);
            }
        }
    for (int i = 4; i < argc; ++i)
        CheckCode(argv[i], packs);
    if (g_errors)
        return 1;

    // The resource-name index.
    std::ostringstream idx;
    idx << "#pragma once\n// Generated by UiResGen from resources/uires.idx: do not edit.\n\n"
           "// One \"TYPE:name\" text per UI resource, grouped by type.\nstruct SResIndex\n{\n";
    for (const auto& g : groups)
    {
        idx << "    struct\n    {\n";
        for (const auto& e : entries)
            if (e.type == g)
                idx << "        const wchar_t* " << Identifier(e.name) << " = "
                    << WideLiteral(e.type + ":" + e.name) << ";\n";
        idx << "    } " << Identifier(g) << ";\n";
    }
    idx << "};\n\ninline constexpr SResIndex UIRES{};\n";

    // The control-name table.
    struct Row
    {
        std::string name;
        int id;
    };
    std::vector<Row> rows{{"_name_start", 65535}};
    for (size_t i = 0; i < order.size(); ++i)
        rows.push_back({order[i], kFirstId + static_cast<int>(i)});
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return Utf16(a.name) < Utf16(b.name); });
    std::set<std::string> ids;
    for (const auto& r : rows)
        if (!ids.insert(Identifier(r.name)).second)
            Fail("control name \"" + r.name + "\" gives an identifier another name has");
    if (g_errors)
        return 1;

    std::ostringstream names;
    names << "#pragma once\n// Generated by UiResGen from the layouts and menus: do not edit.\n"
             "#include \"platform/soui/res/SNamedValue.h\"\n\n#include <cstddef>\n\n"
             "namespace CtrlId\n{\n";
    for (const auto& r : rows)
        names << "constexpr int " << Identifier(r.name) << " = " << r.id << ";\n";
    names << "} // namespace CtrlId\n\n// Sorted by UTF-16 code unit, for the kit's search by halves.\n"
             "inline constexpr SOUI::SNamedIdRow kCtrlNameRows[] = {\n";
    for (const auto& r : rows)
        names << "    {" << WideLiteral(r.name) << ", " << r.id << "},\n";
    names << "};\ninline constexpr size_t kCtrlNameRowCount = " << rows.size()
          << ";\n\n// The names, each one the text held in its own row of the table.\nstruct SCtrlNames\n{\n";
    for (const auto& r : rows)
        names << "    const wchar_t* " << Identifier(r.name) << ";\n";
    names << "};\n\ninline constexpr SCtrlNames CTRLNAME{\n";
    for (size_t i = 0; i < rows.size(); ++i)
        names << "    kCtrlNameRows[" << i << "].name,\n";
    names << "};\n";

    if (!Write(outDir + "/ResIndex.h", idx.str()) || !Write(outDir + "/CtrlNames.h", names.str()))
    {
        Fail("cannot write into " + outDir);
        return 1;
    }
    return 0;
}
