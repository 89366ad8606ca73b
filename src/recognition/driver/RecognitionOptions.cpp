/*
 * Copies the recognition settings, looked up by number, into a plain options value. The result is
 * a snapshot: a setting changed later does not reach an options value already read.
 */
#include "recognition/driver/RecognitionRun.h"

#include "settings/PropertiesOwner.h"

RecognitionOptions ReadRecognitionOptions(const IPropertiesOwner& settings)
{
    RecognitionOptions o;
    o.fretboardStrings = settings.GetSettingInt(513);
    o.text = settings.GetSettingBool(515);
    o.lyricsOutsideSystems = settings.GetSettingBool(516);
    o.tuplets = settings.GetSettingBool(517);
    o.hymnalFonts = settings.GetSettingBool(520);
    o.pedals = settings.GetSettingBool(522);
    o.bowings = settings.GetSettingBool(523);
    // A number rather than a flag: the merge of the page scores compares it with 0, and the page
    // score builders receive it as it is.
    o.partLinking = settings.GetSettingInt(524);
    o.joinOffsetVoices = settings.GetSettingInt(525);
    o.lyricsLanguage = settings.GetSettingInt(526);
    o.ossias = settings.GetSettingBool(529);
    o.layoutStaveFinder = settings.GetSettingBool(531);
    o.tripletsOnly = settings.GetSettingBool(533);
    o.suppressLyrics = settings.GetSettingBool(534);
    o.suppressChordSymbols = settings.GetSettingBool(535);
    o.chordNamesOnly = settings.GetSettingBool(532);
    o.fourLinePercussion = settings.GetSettingBool(547);
    return o;
}
