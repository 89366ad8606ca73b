#pragma once
// The jukebox in the program (the opener and "Jukebox..." are CMelvora4App's).

// Closes the floating window, stops the jukebox and lets go of the program.
void RemoveJukebox();
