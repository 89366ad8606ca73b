#pragma once
// The system barline fitting: the aligned barline tables of each system of
// the page score builder become barline symbols (single, double, final and
// repeat barlines) handed to the barline manager, and the tables are
// rewritten with the merged lines.

#include <cstdint>

struct BarlineTable;
struct CStaveTable;
struct PageReport;
class CLocMgrBarline;
class CPageScoreBuilder;

// Codes of a single line, a pair (left kind first) and a triple of barline
// table entries; 129 for combinations without a code of their own.
int BarlineCodeForSingle(int kind);
int BarlineCodeForPair(int left, int right, bool closeThinPair);
int BarlineCodeForTriple(int a, int b, int c);
// The barline type (1 single .. 6 end and begin repeat) of a code.
int BarlineTypeFromCode(int code);

struct BarlineFitUnits {
    int thickness = 1; // tu
    int spacing = 1;   // su
};

// Returns 1. Needs the builder's item table (after TakeStaveTable).
int FitSystemBarlines(CStaveTable& staves, BarlineTable* tables, CPageScoreBuilder& builder, CLocMgrBarline& barlines,
                      BarlineFitUnits units, PageReport* report = nullptr);
// Opening entries at the stave start where the first barline lies far right
// of it, and first entries dropped where the second lies at the stave's left edge.
void FixSystemStarts(CStaveTable& staves, BarlineTable* tables, CPageScoreBuilder& builder, BarlineFitUnits units,
                     PageReport* report = nullptr);
