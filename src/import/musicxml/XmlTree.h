#pragma once
// A small in-memory tree of the elements and attributes of one XML file,
// built with expat. Generic XML: it knows nothing of MusicXML. Only reading.
// The parser loads no external entity and no external DTD, keeps its
// amplification protection on and refuses nesting deeper than kMaxDepth.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

class CMVXmlTree;
struct XmlParseContext;

class CMVXmlBase {
public:
    CMVXmlBase(CMVXmlTree* tree, std::string name);
    virtual ~CMVXmlBase() = default;
    CMVXmlBase(const CMVXmlBase&) = delete;
    CMVXmlBase& operator=(const CMVXmlBase&) = delete;

    CMVXmlTree* tree;
    // The name as the parser delivers it (UTF-8).
    std::string name;
};

class CMVXmlAttribute;

class CMVXmlElement : public CMVXmlBase {
public:
    CMVXmlElement(CMVXmlTree* tree, CMVXmlElement* parent, std::string name);

    // The first attribute of that exact name; false (value untouched) when there is none.
    bool GetAttribute(const char* name, std::string& value) const;
    std::string GetText() const { return text; }
    // Appends the parser's bytes unchanged.
    void AppendText(const char* piece, std::size_t length) { text.append(piece, length); }

    CMVXmlElement* parent = nullptr;
    CMVXmlElement* nextSibling = nullptr;
    CMVXmlElement* previousSibling = nullptr;
    CMVXmlElement* firstChild = nullptr;
    CMVXmlElement* lastChild = nullptr;
    CMVXmlAttribute* firstAttribute = nullptr;
    CMVXmlAttribute* lastAttribute = nullptr;
    int32_t childCount = 0;
    std::string text;
};

class CMVXmlAttribute : public CMVXmlBase {
public:
    CMVXmlAttribute(CMVXmlTree* tree, CMVXmlElement* element, std::string name, std::string value);
    std::string GetValue() const { return value; }

    std::string value;
    CMVXmlElement* owner;
    CMVXmlAttribute* next = nullptr;
    CMVXmlAttribute* previous = nullptr;
};

// Nodes made in blocks and never moved: one allocation per block, not per node.
template <class Node>
class CMVXmlNodeBlocks {
public:
    static constexpr std::size_t kNodesPerBlock = 256;

    CMVXmlNodeBlocks() = default;
    CMVXmlNodeBlocks(const CMVXmlNodeBlocks&) = delete;
    CMVXmlNodeBlocks& operator=(const CMVXmlNodeBlocks&) = delete;
    ~CMVXmlNodeBlocks()
    {
        for (std::size_t i = 0; i < m_count; ++i)
            At(i)->~Node();
    }

    template <class... Args>
    Node* Make(Args&&... args)
    {
        if (m_count == m_blocks.size() * kNodesPerBlock)
            m_blocks.push_back(std::make_unique_for_overwrite<Storage[]>(kNodesPerBlock));
        Node* made = new (At(m_count)) Node(std::forward<Args>(args)...);
        ++m_count;
        return made;
    }
    std::size_t Size() const { return m_count; }

private:
    struct Storage {
        alignas(Node) unsigned char bytes[sizeof(Node)];
    };
    Node* At(std::size_t i) const
    {
        return std::launder(reinterpret_cast<Node*>(m_blocks[i / kNodesPerBlock][i % kNodesPerBlock].bytes));
    }

    std::vector<std::unique_ptr<Storage[]>> m_blocks;
    std::size_t m_count = 0;
};

class CMVXmlTree {
public:
    static constexpr int kMaxDepth = 256;
    static constexpr std::size_t kBlockSize = 1024;

    CMVXmlTree();
    ~CMVXmlTree();
    CMVXmlTree(const CMVXmlTree&) = delete;
    CMVXmlTree& operator=(const CMVXmlTree&) = delete;

    // Parses the file into this tree; true when the whole file was read and
    // accepted. On failure GetError() says why (with the line for a parser error).
    bool Parse(const std::string& path);
    // The same over bytes in memory, fed in blocks of kBlockSize.
    bool ParseBytes(const char* data, std::size_t size);

    CMVXmlElement* GetRoot() const { return m_root; }
    const std::string& GetError() const { return m_error; }
    std::size_t GetNodeCount() const { return m_elements.Size() + m_attributes.Size(); }

    // New nodes, owned by the tree and linked to their parent or element.
    CMVXmlElement* AddElement(CMVXmlElement* parent, std::string name);
    CMVXmlAttribute* AddAttribute(CMVXmlElement* element, std::string name, std::string value);

private:
    bool Feed(XmlParseContext& context, const char* data, std::size_t size, bool final);

    CMVXmlElement* m_root = nullptr;
    CMVXmlNodeBlocks<CMVXmlElement> m_elements;
    CMVXmlNodeBlocks<CMVXmlAttribute> m_attributes;
    std::string m_error;
};
