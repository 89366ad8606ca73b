#pragma once
// Trapezoid fuzzy rules and their weighted score, shared by the clef scorers
// and the note-head test.

struct FuzzyRule {
    double weight = 0;
    double lowFoot = 0;
    double highFoot = 0;
    double lowShoulder = 0;
    double highShoulder = 0;
    double input = 0;
    double membership = 0;
};

// A rule from a table row: weight, lowFoot, lowShoulder, highShoulder, highFoot.
inline FuzzyRule MakeRule(double weight, double lowFoot, double lowShoulder, double highShoulder, double highFoot,
                          double input = 0)
{
    return {weight, lowFoot, highFoot, lowShoulder, highShoulder, input, 0};
}

// Scores rules[0 .. n - 2] and stores the weighted mean in the result record
// rules[n - 1] (input and membership); 0 for n <= 1 or weights summing to 1e-5 or less.
double FuzzyScore(FuzzyRule* rules, int n);
// Membership of x in one rule.
double FuzzyMembership(const FuzzyRule& rule, double x);

// The note-head rule tables (eight records each, the last the result record).
void BuildFilledHeadRules(FuzzyRule rules[8]);
void BuildHollowHeadRules(FuzzyRule rules[8]);
