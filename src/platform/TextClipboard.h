#pragma once
// The system clipboard's plain text, as the in-score text editor uses it.
// The program installs the Qt clipboard; tests install a scripted one.
// Without a service copying does nothing and pasting finds no text.

#include <string>

class ITextClipboard {
public:
    virtual ~ITextClipboard() = default;
    // False when the clipboard could not take the text.
    virtual bool SetText(const std::string& utf8) = 0;
    // Empty when the clipboard holds no text.
    virtual std::string GetText() = 0;
};

// Installs the service (null: none); answers the one installed before.
ITextClipboard* SetTextClipboard(ITextClipboard* clipboard);
ITextClipboard* GetTextClipboard();
