#include "import/musicxml/XmlTree.h"

// The amplification limits are declared for parsers built with DTD support, as Debian's is.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <cstdio>
#include <fstream>

CMVXmlBase::CMVXmlBase(CMVXmlTree* owner, std::string nodeName) : tree(owner), name(std::move(nodeName)) {}

CMVXmlElement::CMVXmlElement(CMVXmlTree* owner, CMVXmlElement* parentElement, std::string nodeName)
    : CMVXmlBase(owner, std::move(nodeName)), parent(parentElement)
{
    if (!parent)
        return;
    if (parent->lastChild) {
        parent->lastChild->nextSibling = this;
        previousSibling = parent->lastChild;
    } else {
        parent->firstChild = this;
    }
    parent->lastChild = this;
    ++parent->childCount;
}

bool CMVXmlElement::GetAttribute(const char* attributeName, std::string& value) const
{
    for (const CMVXmlAttribute* a = firstAttribute; a; a = a->next)
        if (a->name == attributeName) {
            value = a->value;
            return true;
        }
    return false;
}

CMVXmlAttribute::CMVXmlAttribute(CMVXmlTree* owner, CMVXmlElement* element, std::string nodeName,
                                 std::string nodeValue)
    : CMVXmlBase(owner, std::move(nodeName)), value(std::move(nodeValue)), owner(element)
{
    if (element->lastAttribute) {
        element->lastAttribute->next = this;
        previous = element->lastAttribute;
    } else {
        element->firstAttribute = this;
    }
    element->lastAttribute = this;
}

CMVXmlTree::CMVXmlTree() = default;
CMVXmlTree::~CMVXmlTree() = default;

CMVXmlElement* CMVXmlTree::AddElement(CMVXmlElement* parent, std::string name)
{
    CMVXmlElement* made = m_elements.Make(this, parent, std::move(name));
    if (!parent && !m_root)
        m_root = made;
    return made;
}

CMVXmlAttribute* CMVXmlTree::AddAttribute(CMVXmlElement* element, std::string name, std::string value)
{
    return m_attributes.Make(this, element, std::move(name), std::move(value));
}

struct XmlParseContext {
    CMVXmlTree* tree = nullptr;
    XML_Parser parser = nullptr;
    std::vector<CMVXmlElement*> stack;
    std::string stopReason;
};

namespace {

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* context = static_cast<XmlParseContext*>(data);
    if (!context->stopReason.empty())
        return;
    if (context->stack.size() >= static_cast<std::size_t>(CMVXmlTree::kMaxDepth)) {
        context->stopReason = "elements nested deeper than " + std::to_string(CMVXmlTree::kMaxDepth) + " levels";
        XML_StopParser(context->parser, XML_FALSE);
        return;
    }
    CMVXmlElement* parent = context->stack.empty() ? nullptr : context->stack.back();
    if (!parent && context->tree->GetRoot()) {
        // The parser allows one root; anything else is a bug of ours, not the file's.
        context->stopReason = "a second root element";
        XML_StopParser(context->parser, XML_FALSE);
        return;
    }
    CMVXmlElement* element = context->tree->AddElement(parent, name);
    context->stack.push_back(element);
    for (const XML_Char** a = attributes; a && a[0]; a += 2)
        context->tree->AddAttribute(element, a[0], a[1] ? a[1] : "");
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
    auto* context = static_cast<XmlParseContext*>(data);
    if (!context->stack.empty())
        context->stack.pop_back();
}

void XMLCALL OnText(void* data, const XML_Char* text, int length)
{
    auto* context = static_cast<XmlParseContext*>(data);
    if (!context->stack.empty() && length > 0)
        context->stack.back()->AppendText(text, static_cast<std::size_t>(length));
}

// No external entity is ever loaded: a reference to one fails the parse.
int XMLCALL RefuseExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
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
    if (!context.stopReason.empty()) {
        m_error = context.stopReason;
    } else {
        m_error = std::string(XML_ErrorString(XML_GetErrorCode(context.parser))) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(context.parser));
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
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 4u << 20);
#endif
    return parser;
}

} // namespace

bool CMVXmlTree::ParseBytes(const char* data, std::size_t size)
{
    XmlParseContext context;
    context.tree = this;
    ParserHolder holder{MakeParser(context)};
    if (!holder.parser) {
        m_error = "out of memory";
        return false;
    }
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
