#pragma once
// The "xml" branch of opening a score document: a partwise MusicXML file
// imported into a new score under the progress dialog.

#include <string>

class CMelvora4Doc;

// A MusicXML file by its name: "xml", or the format's own "musicxml", in any case.
bool IsMusicXmlPath(const std::string& path);

// The document takes the imported score; on failure it shows why and keeps what it had.
bool OpenMusicXmlDocument(CMelvora4Doc& document, const std::string& path);
