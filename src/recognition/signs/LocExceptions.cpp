/*
 * Builds the message texts: both exception roots and the rectangle error have their own, while the
 * numbered family shares one formatter that puts the offending number after the class name.
 */
#include "recognition/signs/LocExceptions.h"

#include <cstdio>

std::string CLocExc::Describe() const
{
    return "CLocExc - unknown";
}

std::string CLocExc_BadNum::Format(const char* name) const
{
    char text[80];
    std::snprintf(text, sizeof text, "%s(%d)", name, int(num));
    return text;
}

std::string CLocExc_BadNum::Describe() const
{
    return Format("CLocExc_BadNum");
}

std::string CLocExc_BadRect::Describe() const
{
    char text[96];
    std::snprintf(text, sizeof text, "CLocExc_BadRect(%d,%d,%d,%d)", int(left), int(top), int(right), int(bottom));
    return text;
}
