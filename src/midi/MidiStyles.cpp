#include "midi/MidiStyles.h"

// Styles come with the performance styles; the group is empty until then.
class CMidiStyle {
public:
    virtual ~CMidiStyle() = default;
};

CMidiStylesGroup::CMidiStylesGroup() = default;

CMidiStylesGroup::~CMidiStylesGroup() = default;
