#pragma once
// Folders of this checkout that the tests read from. They live in one object of the support
// library, so that the tests' own objects are the same in every checkout and build folder.

#include <string>

std::string TestSourceDir();       // the source tree
std::string TestSharedFixtures();  // the fixtures shared beside the source tree
std::string TestBuildDir();        // the build tree the tests run from
std::string TestDataDir();         // data files made by the build (chords, templates)
std::string TestMusicXmlSuite();   // the shared MusicXML test suite's files; empty when it is not here
