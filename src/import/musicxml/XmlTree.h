#pragma once
// A small in-memory tree of the elements and attributes of one XML file,
// built with expat. Generic XML: it knows nothing of MusicXML. Only reading.
// The parser loads no external entity and no external DTD, keeps its
// amplification protection on and refuses nesting deeper than kMaxDepth.
// Names, values and texts are views into bytes the tree owns: they live as
// long as the tree.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

struct XmlParseContext;

class CMVXmlAttribute {
public:
    std::string GetValue() const { return std::string(value); }

    // As the parser delivers them (UTF-8).
    std::string_view name;
    std::string_view value;
    CMVXmlAttribute* next = nullptr;
};

class CMVXmlElement {
public:
    // The first attribute of that exact name; false (value untouched) when there is none.
    bool GetAttribute(const char* name, std::string& value) const;
    std::string GetText() const { return std::string(text); }

    std::string_view name;
    // Every piece of character data directly inside the element, joined unchanged.
    std::string_view text;
    CMVXmlElement* nextSibling = nullptr;
    CMVXmlElement* firstChild = nullptr;
    CMVXmlAttribute* firstAttribute = nullptr;
    int32_t childCount = 0;
};

// Nodes made in blocks and never moved: one allocation per block, not per node.
template <class Node>
class CMVXmlNodeBlocks {
public:
    static constexpr std::size_t kNodesPerBlock = 1024;

    CMVXmlNodeBlocks() = default;
    CMVXmlNodeBlocks(const CMVXmlNodeBlocks&) = delete;
    CMVXmlNodeBlocks& operator=(const CMVXmlNodeBlocks&) = delete;
    ~CMVXmlNodeBlocks()
    {
        for (std::size_t i = 0; i < m_count; ++i)
            At(i)->~Node();
    }

    Node* Make()
    {
        if (m_count == m_blocks.size() * kNodesPerBlock)
            m_blocks.push_back(std::make_unique_for_overwrite<Storage[]>(kNodesPerBlock));
        Node* made = new (At(m_count)) Node();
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

// Bytes handed out in large blocks that never move; the last piece handed out may grow in place.
class CMVXmlByteStore {
public:
    static constexpr std::size_t kBytesPerBlock = 64 * 1024;

    char* Allocate(std::size_t size);
    // Whether the piece ending at `end` is the last one handed out and can take `more` bytes.
    bool Extend(const char* end, std::size_t more);

private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_next = nullptr;
    std::size_t m_left = 0;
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

    // New nodes, owned by the tree and linked after `previous`, or first under their parent or element.
    CMVXmlElement* AddElement(CMVXmlElement* parent, CMVXmlElement* previous, std::string_view name);
    CMVXmlAttribute* AddAttribute(CMVXmlElement* element, CMVXmlAttribute* previous, std::string_view name,
                                  std::string_view value);
    // Appends the parser's bytes to the element's text unchanged.
    void AppendText(CMVXmlElement* element, const char* piece, std::size_t length);

private:
    bool Feed(XmlParseContext& context, const char* data, std::size_t size, bool final);
    std::string_view Intern(std::string_view name);
    std::string_view Copy(std::string_view bytes);

    CMVXmlElement* m_root = nullptr;
    CMVXmlNodeBlocks<CMVXmlElement> m_elements;
    CMVXmlNodeBlocks<CMVXmlAttribute> m_attributes;
    CMVXmlByteStore m_bytes;
    // Each distinct name once.
    std::unordered_set<std::string_view> m_names;
    std::string m_error;
};
