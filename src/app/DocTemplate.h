#pragma once
// Document templates: six fixed positions (score, MIDI overview, piano
// roll, event list, karaoke, image; bit i of a mask selects position i),
// each accepting the extensions its document string lists. Positions whose
// views are not built yet stay empty.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class DocTypeMatch { AttemptForeign, AttemptNative, AlreadyOpen };

class CMultiExtDocTemplate {
public:
    // `documentString`: the newline-separated fields; field 4 lists the
    // extensions (".mid;.midi;.rmi"). `openPaths` answers the canonical
    // paths of the template's open documents.
    CMultiExtDocTemplate(std::string documentString, std::function<std::vector<std::string>()> openPaths);

    DocTypeMatch MatchDocType(const std::string& canonicalPath) const;
    std::string GetField(int index) const;

private:
    std::string m_documentString;
    std::function<std::vector<std::string>()> m_openPaths;
};

class CDocTemplateList {
public:
    static constexpr int kPositions = 6;
    enum Position { kScore = 0, kOverview, kPianoRoll, kEventList, kKaraoke, kImage };

    void Set(int position, std::unique_ptr<CMultiExtDocTemplate> docTemplate);
    CMultiExtDocTemplate* At(int position) const;
    // The first template whose position bit is in the mask.
    CMultiExtDocTemplate* GetDocTemplateByMask(unsigned mask) const;
    // The first that takes the path as its own or has it open, else the first registered.
    CMultiExtDocTemplate* GetDocTemplateForPath(const std::string& canonicalPath) const;

private:
    std::array<std::unique_ptr<CMultiExtDocTemplate>, kPositions> m_templates;
};
