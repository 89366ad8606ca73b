/*
 * Holds a plain pointer to the installed clipboard service; whoever installs it must keep it
 * alive.
 */
#include "platform/TextClipboard.h"

namespace {

ITextClipboard* g_clipboard = nullptr;

} // namespace

ITextClipboard* SetTextClipboard(ITextClipboard* clipboard)
{
    ITextClipboard* previous = g_clipboard;
    g_clipboard = clipboard;
    return previous;
}

ITextClipboard* GetTextClipboard()
{
    return g_clipboard;
}
