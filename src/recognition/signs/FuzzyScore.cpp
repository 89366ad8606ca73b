/*
 * Turns measured features into one score. Each input is mapped through its rule's trapezoid to a
 * membership from 0 to 1, and the score is the mean of these memberships by weight. The two
 * builders fill tables whose inputs are all 0, so the inputs have to be set between building a
 * table and scoring it.
 */
#include "recognition/signs/FuzzyScore.h"

namespace {
constexpr double kNarrow = 0.00001;
}

double FuzzyMembership(const FuzzyRule& r, double x)
{
    if (x < r.lowFoot || x > r.highFoot)
        return 0;
    if (r.lowShoulder <= x && x <= r.highShoulder)
        return 1;
    if (x < r.lowShoulder) {
        const double edge = r.lowShoulder - r.lowFoot;
        // With feet and shoulder at 0.6 and 0.75, x = 0.66 gives 0.06 / 0.15 = 0.4. A
        // near-vertical edge gives 0.5 instead of dividing by almost nothing.
        return edge < kNarrow ? 0.5 : (x - r.lowFoot) / edge;
    }
    const double edge = r.highFoot - r.highShoulder;
    return edge < kNarrow ? 0.5 : (r.highFoot - x) / edge;
}

double FuzzyScore(FuzzyRule* rules, int n)
{
    if (!rules || n < 1)
        return 0;
    double sum = 0, weights = 0;
    // The last record is skipped because it receives the score below.
    for (int i = 0; i < n - 1; ++i) {
        FuzzyRule& r = rules[i];
        r.membership = FuzzyMembership(r, r.input);
        sum += r.weight * r.membership;
        weights += r.weight;
    }
    const double score = (n <= 1 || weights <= kNarrow) ? 0 : sum / weights;
    rules[n - 1].input = score;
    rules[n - 1].membership = score;
    return score;
}

void BuildFilledHeadRules(FuzzyRule r[8])
{
    r[0] = MakeRule(1.15, 0.6, 0.75, 1.3, 1.55);
    r[1] = MakeRule(1.0, -0.2, -0.15, 1.0, 1.0);
    r[2] = MakeRule(1.0, -0.15, 0.0, 1.0, 1.0);
    r[3] = MakeRule(0.5, 0.6, 0.8, 1.0, 1.0);
    r[4] = MakeRule(1.75, 0.91, 0.96, 1.0, 1.0);
    r[5] = MakeRule(1.0, 0.0, 0.0, 2.5, 1.5); // a count: 1 up to 1.5, 0 above
    r[6] = MakeRule(1.15, 0.0, 0.0, 0.425, 0.525);
    r[7] = MakeRule(1.0, 0.0, 0.0, 1.0, 1.0);
}

void BuildHollowHeadRules(FuzzyRule r[8])
{
    r[0] = MakeRule(1.0, 0.66, 0.75, 1.25, 1.5);
    r[1] = MakeRule(1.0, 0.2, 0.25, 0.75, 0.9);
    r[2] = MakeRule(1.0, 0.44, 0.66, 1.0, 1.0);
    r[3] = MakeRule(1.0, 0.0, 0.0, 0.25, 0.33);
    r[4] = MakeRule(1.0, 0.33, 0.5, 0.95, 1.0);
    r[5] = MakeRule(1.0, 0.1, 0.25, 1.0, 1.0);
    r[6] = MakeRule(1.0, 0.1, 0.25, 1.0, 1.0);
    r[7] = MakeRule(1.0, 0.0, 0.0, 1.0, 1.0);
}
