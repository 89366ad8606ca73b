#pragma once
// The inner control points of a tie or slur of older files, which store
// only the two ends of the curve. Score units, integer results.

struct ArcPoint;

// Orders the ends (the side flag picks the side the curve bends to), then
// answers the control point next to a in first and next to b in second.
// False, with both left as they were, when the ends coincide.
bool ComputeArcControlPoints(const ArcPoint& a, const ArcPoint& b, bool side, bool tie, ArcPoint& first,
                             ArcPoint& second);
// The control points p1 (next to p0) and p2 (next to p3) of the bulge on the
// left of the directed chord p0 to p3; false when p0 equals p3.
bool ComputeArcBulge(const ArcPoint& p0, const ArcPoint& p3, bool tie, ArcPoint& p1, ArcPoint& p2);
