#pragma once
// The "xml" branch of opening a score document: a partwise MusicXML file
// imported into a new score under the progress dialog.

#include <string>

class CMelvora4Doc;

// The document takes the imported score; on failure it shows why and keeps what it had.
bool OpenMusicXmlDocument(CMelvora4Doc& document, const std::string& path);
