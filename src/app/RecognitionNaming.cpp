/*
 * Builds the proposed path by plain string work: the page name loses its extension unless that is
 * all it has, and an empty folder leaves a bare file name.
 */
#include "app/RecognitionNaming.h"

#include "platform/PathUtilities.h"

std::string RecognizedScorePath(const std::string& folder, const std::string& firstPageFile)
{
    std::string name = GetFileNameOfPath(firstPageFile);
    const std::string extension = GetFileExtension(name);
    if (!extension.empty() && extension.size() < name.size())
        name.resize(name.size() - extension.size());
    const std::string file = name + ".enf";
    if (folder.empty())
        return file;
    return folder.back() == '/' ? folder + file : folder + "/" + file;
}
