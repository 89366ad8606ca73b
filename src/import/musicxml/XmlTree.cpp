/*
 * Reads an XML document through expat into a tree of linked elements and attributes. Parse takes a
 * file and ParseBytes a buffer; both hand blocks to Feed, and expat calls OnStart, OnText and
 * OnEnd, which add to the tree by way of a shared XmlParseContext. Names, values and texts are
 * views into the tree's byte store, so they last no longer than the tree. When a parse fails,
 * m_error holds the reason and the elements built so far stay in the tree.
 */
#include "import/musicxml/XmlTree.h"

// The amplification limits are declared for parsers built with DTD support, as Debian's is.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>

// Leaves value untouched when the attribute is missing, which Attribute relies on to return an
// empty string. An attribute that is present but empty still gives true, so HasAttribute can tell
// the two apart.
bool CMVXmlElement::GetAttribute(const char* attributeName, std::string& value) const
{
    for (const CMVXmlAttribute* a = firstAttribute; a; a = a->next)
        if (a->name == attributeName) {
            value = a->value;
            return true;
        }
    return false;
}

// Hands out bytes from the current block and starts a new one when they do not fit, giving up the
// old block's remainder. Full blocks are neither moved nor resized, so views into them stay valid.
// A request larger than kBytesPerBlock gets a block of its own size.
char* CMVXmlByteStore::Allocate(std::size_t size)
{
    if (size > m_left) {
        const std::size_t block = std::max(size, kBytesPerBlock);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(block));
        m_next = m_blocks.back().get();
        m_left = block;
    }
    char* made = m_next;
    m_next += size;
    m_left -= size;
    return made;
}

// Only the piece handed out last can grow, since its end is where the next free byte lies. On
// false nothing has changed and the caller must move its bytes.
bool CMVXmlByteStore::Extend(const char* end, std::size_t more)
{
    if (end != m_next || more > m_left)
        return false;
    m_next += more;
    m_left -= more;
    return true;
}

CMVXmlTree::CMVXmlTree() = default;
CMVXmlTree::~CMVXmlTree() = default;

std::string_view CMVXmlTree::Copy(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    char* made = m_bytes.Allocate(bytes.size());
    std::memcpy(made, bytes.data(), bytes.size());
    return {made, bytes.size()};
}

std::string_view CMVXmlTree::Intern(std::string_view name)
{
    if (auto found = m_names.find(name); found != m_names.end())
        return *found;
    // The set must hold the view of the tree's own copy: the caller's bytes belong to expat and do
    // not outlive the callback.
    const std::string_view kept = Copy(name);
    m_names.insert(kept);
    return kept;
}

// previous must be the parent's current last child, or null if it has none; anything else would
// cut siblings out of the chain. Without a parent, the first element made becomes the root.
CMVXmlElement* CMVXmlTree::AddElement(CMVXmlElement* parent, CMVXmlElement* previous, std::string_view name)
{
    CMVXmlElement* made = m_elements.Make();
    made->name = Intern(name);
    if (parent) {
        if (previous)
            previous->nextSibling = made;
        else
            parent->firstChild = made;
        ++parent->childCount;
    } else if (!m_root) {
        m_root = made;
    }
    return made;
}

CMVXmlAttribute* CMVXmlTree::AddAttribute(CMVXmlElement* element, CMVXmlAttribute* previous, std::string_view name,
                                          std::string_view value)
{
    CMVXmlAttribute* made = m_attributes.Make();
    made->name = Intern(name);
    made->value = Copy(value);
    if (previous)
        previous->next = made;
    else
        element->firstAttribute = made;
    return made;
}

void CMVXmlTree::AppendText(CMVXmlElement* element, const char* piece, std::size_t length)
{
    // A text holds the room of the next power of two of its size: pieces
    // fill it, then it grows in place when it was the last bytes handed
    // out, or moves to twice the room, so joining stays linear.
    if (length == 0)
        return;
    const std::string_view old = element->text;
    const std::size_t size = old.size() + length;
    // The room is worked out from the size, not stored, so it holds only for texts built here; one
    // set by Copy has no spare bytes. With 5 bytes the room is 8: 2 more fit, while 6 more make 11
    // and need 16, either 8 further bytes in place or a move.
    const std::size_t room = old.empty() ? 0 : std::bit_ceil(old.size());
    char* data = const_cast<char*>(old.data());
    if (size > room && !(room && m_bytes.Extend(data + room, std::bit_ceil(size) - room))) {
        char* moved = m_bytes.Allocate(std::bit_ceil(size));
        if (!old.empty())
            std::memcpy(moved, old.data(), old.size());
        data = moved;
    }
    std::memcpy(data + old.size(), piece, length);
    element->text = {data, size};
}

// State of one parse, reached by the handlers through expat's user data. The stack holds the open
// elements, innermost last, each with its latest child so that appending needs no walk along the
// siblings. A stopReason that is not empty means a handler has ended the parse.
struct XmlParseContext {
    struct Open {
        CMVXmlElement* element;
        CMVXmlElement* lastChild;
    };
    CMVXmlTree* tree = nullptr;
    XML_Parser parser = nullptr;
    std::vector<Open> stack;
    std::string stopReason;
};

namespace {

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* context = static_cast<XmlParseContext*>(data);
    // Expat may still deliver some callbacks after XML_StopParser, so later elements are ignored
    // here.
    if (!context->stopReason.empty())
        return;
    if (context->stack.size() >= static_cast<std::size_t>(CMVXmlTree::kMaxDepth)) {
        context->stopReason = "elements nested deeper than " + std::to_string(CMVXmlTree::kMaxDepth) + " levels";
        XML_StopParser(context->parser, XML_FALSE);
        return;
    }
    XmlParseContext::Open* open = context->stack.empty() ? nullptr : &context->stack.back();
    CMVXmlElement* parent = open ? open->element : nullptr;
    if (!parent && context->tree->GetRoot()) {
        // The parser allows one root; anything else is a bug of ours, not the file's.
        context->stopReason = "a second root element";
        XML_StopParser(context->parser, XML_FALSE);
        return;
    }
    CMVXmlElement* element = context->tree->AddElement(parent, open ? open->lastChild : nullptr, name);
    if (open)
        open->lastChild = element;
    // Pushing may reallocate the stack and leave open dangling, so the parent's lastChild is
    // updated before this.
    context->stack.push_back({element, nullptr});
    CMVXmlAttribute* previous = nullptr;
    for (const XML_Char** a = attributes; a && a[0]; a += 2)
        previous = context->tree->AddAttribute(element, previous, a[0], a[1] ? a[1] : "");
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
    auto* context = static_cast<XmlParseContext*>(data);
    if (!context->stack.empty())
        context->stack.pop_back();
}

// Expat may split one run of text over several calls, and the pieces are joined. Text around a
// child is joined too: "a", a child, then "c" gives "ac".
void XMLCALL OnText(void* data, const XML_Char* text, int length)
{
    auto* context = static_cast<XmlParseContext*>(data);
    if (!context->stack.empty() && length > 0)
        context->tree->AppendText(context->stack.back().element, text, static_cast<std::size_t>(length));
}

// No external entity is ever loaded: a reference to one fails the parse.
int XMLCALL RefuseExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    // This is zero, which expat takes from this handler as a failure.
    return XML_STATUS_ERROR;
}

struct ParserHolder {
    XML_Parser parser;
    ~ParserHolder()
    {
        if (parser)
            XML_ParserFree(parser);
    }
};

} // namespace

bool CMVXmlTree::Feed(XmlParseContext& context, const char* data, std::size_t size, bool final)
{
    if (XML_Parse(context.parser, data, static_cast<int>(size), final ? XML_TRUE : XML_FALSE) != XML_STATUS_ERROR)
        return true;
    // A stop by a handler shows up in expat only as a general abort, so the handler's own reason
    // comes first.
    if (!context.stopReason.empty()) {
        m_error = context.stopReason;
    } else {
        m_error = std::string(XML_ErrorString(XML_GetErrorCode(context.parser))) + " at line "
                  + std::to_string(XML_GetCurrentLineNumber(context.parser));
    }
    return false;
}

namespace {

// The parser with every handler and limit set.
XML_Parser MakeParser(XmlParseContext& context)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return nullptr;
    context.parser = parser;
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(parser, RefuseExternalEntity);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 100.0f);
    // The factor of 100 is enforced only once input and entity expansion together pass 4 << 20 =
    // 4,194,304 bytes, so small documents may exceed it.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 4u << 20);
#endif
    return parser;
}

} // namespace

bool CMVXmlTree::ParseBytes(const char* data, std::size_t size)
{
    XmlParseContext context;
    context.tree = this;
    // Declared after context, so the parser is freed before the context it points to.
    ParserHolder holder{MakeParser(context)};
    if (!holder.parser) {
        m_error = "out of memory";
        return false;
    }
    // With no bytes the loop below would not run, and an empty document would pass as a success.
    if (size == 0) {
        m_error = "the file is empty";
        return false;
    }
    std::size_t offset = 0;
    while (offset < size) {
        const std::size_t n = std::min(kBlockSize, size - offset);
        const bool final = offset + n == size;
        if (!Feed(context, data + offset, n, final))
            return false;
        offset += n;
    }
    return true;
}

bool CMVXmlTree::Parse(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        m_error = "the file cannot be opened";
        return false;
    }
    XmlParseContext context;
    context.tree = this;
    ParserHolder holder{MakeParser(context)};
    if (!holder.parser) {
        m_error = "out of memory";
        return false;
    }
    char buffer[kBlockSize];
    bool any = false;
    for (;;) {
        file.read(buffer, static_cast<std::streamsize>(kBlockSize));
        const std::size_t n = static_cast<std::size_t>(file.gcount());
        if (file.bad()) {
            m_error = "the file cannot be read";
            return false;
        }
        // The end shows only when a read falls short. A file of exactly kBlockSize bytes takes a
        // second read of 0 bytes, and that empty final Feed lets expat check that the document is
        // complete; any keeps this case apart from an empty file.
        const bool final = file.eof();
        if (n > 0)
            any = true;
        if (final && !any) {
            m_error = "the file is empty";
            return false;
        }
        if (!Feed(context, buffer, n, final))
            return false;
        if (final)
            return true;
    }
}
