/*
 * Decides which document template takes a path. A template compares the path with its open
 * documents first, then its extension with the list in field 4 of its document string. The list
 * asks its templates in position order and takes the first whose answer is not AttemptForeign.
 * Empty positions are skipped throughout, so lookups can return null.
 */
#include "app/DocTemplate.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/PathUtilities.h"

namespace {

std::string Lower(std::string text)
{
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

CMultiExtDocTemplate::CMultiExtDocTemplate(std::string documentString,
                                           std::function<std::vector<std::string>()> openPaths)
    : m_documentString(std::move(documentString)), m_openPaths(std::move(openPaths))
{
}

std::string CMultiExtDocTemplate::GetField(int index) const
{
    // Fields count from 0 and empty ones keep their place: in "a\n\nb" index 2 is "b". An index
    // past the end gives an empty string, just like an empty field.
    std::istringstream fields(m_documentString);
    std::string field;
    for (int n = 0; std::getline(fields, field); ++n)
        if (n == index)
            return field;
    return {};
}

DocTypeMatch CMultiExtDocTemplate::MatchDocType(const std::string& canonicalPath) const
{
    // Paths are case-sensitive here: an open document matches its exact path.
    if (m_openPaths)
        for (const std::string& open : m_openPaths())
            if (open == canonicalPath)
                return DocTypeMatch::AlreadyOpen;
    const std::string extension = Lower(GetFileExtension(GetFileNameOfPath(canonicalPath)));
    const std::string filter = GetField(4);
    if (extension.empty() || filter.empty())
        return DocTypeMatch::AttemptForeign;
    std::istringstream accepted(filter);
    for (std::string one; std::getline(accepted, one, ';');)
        if (Lower(one) == extension)
            return DocTypeMatch::AttemptNative;
    return DocTypeMatch::AttemptForeign;
}

void CDocTemplateList::Set(int position, std::unique_ptr<CMultiExtDocTemplate> docTemplate)
{
    // Replacing a template destroys the old one, so pointers got earlier for that position dangle.
    if (position >= 0 && position < kPositions)
        m_templates[static_cast<std::size_t>(position)] = std::move(docTemplate);
}

CMultiExtDocTemplate* CDocTemplateList::At(int position) const
{
    return position >= 0 && position < kPositions ? m_templates[static_cast<std::size_t>(position)].get() : nullptr;
}

CMultiExtDocTemplate* CDocTemplateList::GetDocTemplateByMask(unsigned mask) const
{
    // The lowest set bit with a template wins: mask 36 tries position 2, then 5.
    for (int n = 0; n < kPositions; ++n)
        if ((mask & (1u << n)) && m_templates[static_cast<std::size_t>(n)])
            return m_templates[static_cast<std::size_t>(n)].get();
    return nullptr;
}

CMultiExtDocTemplate* CDocTemplateList::GetDocTemplateForPath(const std::string& canonicalPath) const
{
    CMultiExtDocTemplate* first = nullptr;
    for (const auto& docTemplate : m_templates) {
        if (!docTemplate)
            continue;
        if (!first)
            first = docTemplate.get();
        if (docTemplate->MatchDocType(canonicalPath) != DocTypeMatch::AttemptForeign)
            return docTemplate.get();
    }
    // Null only when every position is empty.
    return first;
}
