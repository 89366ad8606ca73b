#pragma once
// The mends recognition makes of each bar while the manager finishes a
// recognised part (voices told by their stems, tuplets completed, staggered
// columns split). Recognition installs them; without them a part is
// finished without these mends.

class CEditTransaction;
class CMeasure;

class IRecognisedBarMends {
public:
    virtual void MendBar(CMeasure& measure, CEditTransaction* transaction) = 0;

protected:
    ~IRecognisedBarMends() = default;
};

// The installed mends; null until recognition installs them.
IRecognisedBarMends* RecognisedBarMends();
void SetRecognisedBarMends(IRecognisedBarMends* mends);
