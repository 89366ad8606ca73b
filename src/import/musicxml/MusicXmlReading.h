#pragma once
// Small look-ups over the element tree shared by the MusicXML readers.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "import/musicxml/XmlTree.h"

namespace musicxml {

// The first child of that name, or null.
inline const CMVXmlElement* FirstChild(const CMVXmlElement* element, const char* name)
{
    for (const CMVXmlElement* c = element ? element->firstChild : nullptr; c; c = c->nextSibling)
        if (c->name == name)
            return c;
    return nullptr;
}

// The last child of that name, or null.
inline const CMVXmlElement* LastChild(const CMVXmlElement* element, const char* name)
{
    const CMVXmlElement* found = nullptr;
    for (const CMVXmlElement* c = element ? element->firstChild : nullptr; c; c = c->nextSibling)
        if (c->name == name)
            found = c;
    return found;
}

inline std::string Attribute(const CMVXmlElement* element, const char* name)
{
    std::string value;
    if (element)
        element->GetAttribute(name, value);
    return value;
}

inline bool HasAttribute(const CMVXmlElement* element, const char* name)
{
    std::string value;
    return element && element->GetAttribute(name, value);
}

// Leading and trailing white space removed.
std::string Trimmed(std::string_view text);

// A harmony kind and the chord symbol's texts it stands for: tonality ("", "min", "maj", "dim",
// "aug"), extension and the augmentation that is part of the kind's name.
struct ChordKindTexts {
    const char* kind;
    const char* tonality;
    const char* extension;
    const char* augmentation;
};

// Every harmony kind a chord symbol can take, each kind once.
std::span<const ChordKindTexts> ChordKindTable();

} // namespace musicxml
