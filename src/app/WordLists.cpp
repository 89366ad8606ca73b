// The recogniser's word lists, read once on the user-interface thread and lent
// read-only to the recognition runs.

#include "app/Melvora4App.h"
#include "platform/DataFolders.h"
#include "recognition/text/WordDictionary.h"

CWordDictionary* CMelvora4App::GetWordDictionary(int language)
{
    const size_t index = language == 1 ? 1 : 0;
    // Kept only once loaded: a list that could not be read is tried again.
    std::shared_ptr<CWordDictionary>& held = m_dictionaries[index];
    if (held)
        return held.get();
    const char* name = index == 1 ? "ger.dic" : "en.dic";
    auto dictionary = std::make_shared<CWordListDictionary>();
    if (!dictionary->Load((GetProgramDataFolder(name, MELVORA_BUILD_DATA_DIR) / name).string()))
        return nullptr;
    held = std::move(dictionary);
    return held.get();
}
