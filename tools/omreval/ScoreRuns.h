#pragma once
// The score-truth evaluation: each score's pages are recognised in one run
// into one score, and that score is compared with the MusicXML file the
// pages were engraved from, read by the program's own importer.

#include <string>

namespace omreval {

struct ScoreRunOptions {
    int workers = 1;
    bool errors = false;     // list every true note or rest missed or read wrong
    std::string only;        // run only the groups whose name holds this text
    bool anyTuplets = false; // recognise with "Limit to Triplets" off
    bool layoutFinder = false; // find staves with the layout finder
};

// Reads the manifest (lines "GROUP TRUTH.musicxml PAGE..."; paths relative
// to the manifest's folder; '#' starts a comment), evaluates each score and
// prints its figures, then the figures of each group. Answers the exit status.
int RunScoreManifest(const std::string& manifest, const ScoreRunOptions& options);

}  // namespace omreval
