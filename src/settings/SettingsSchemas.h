#pragma once
// The schemas that fill a settings registry: the application's (its setting
// set and the Program Preferences) at start-up, and a score document's (the
// Document Preferences and its setting set) in the document's constructor.

#include <cstdint>
#include <string>

class IPropertiesOwner;

// What the application's setting set takes its computed defaults from; the
// application shell and the playback engine provide it.
class IApplicationSchemaServices {
public:
    virtual ~IApplicationSchemaServices() = default;
    // The user's documents folder with a trailing separator, empty on failure.
    virtual std::string GetPersonalFolderPath() const = 0;
    // The path of the default instrument plug-in, empty when there is none.
    virtual std::string FindDefaultVstInstrument() const = 0;
    // The key code that plays a MIDI note by default, 0 for none.
    virtual uint32_t GetNoteKeyCode(int midiNote) const = 0;
    // The MIDI velocity of a dynamics code.
    virtual int DefaultVelocityOfDynamic(int code) const = 0;
};

// Both application sets, persisting: the Program Preferences first, then the
// setting set. Items with a load flag take their profile values now.
void DefineApplicationSchema(IPropertiesOwner& owner, const IApplicationSchemaServices& services);
void DefineApplicationPreferences(IPropertiesOwner& owner);
void DefineApplicationSettings(IPropertiesOwner& owner, const IApplicationSchemaServices& services);

// Both document sets, never persisting: the Document Preferences, then the
// setting set. The items of the pages shared with the Program Preferences
// start from the application's profile values; the others from their defaults.
void DefineDocumentSchema(IPropertiesOwner& owner);
void DefineDocumentPreferences(IPropertiesOwner& owner);
void DefineDocumentSettings(IPropertiesOwner& owner);

// The pages that the Program Preferences and the Document Preferences share
// ("Systems", "Score symbols", "Page numbers"), defined into the current set.
void DefineSharedPreferencePages(IPropertiesOwner& owner);
