#pragma once
// The pages the page tools read, as the program's Recognize command takes
// them: every page of a TIFF (bilevel, grey or colour), a BMP, or a PDF
// rendered into a TIFF by the same conversion the image documents use.

#include <memory>
#include <string>
#include <vector>

#include "platform/MessageService.h"

class CRecogList;
class QTemporaryDir;

// Messages of a run go to the terminal, after the tool's name; questions answer OK.
class CPrintedMessages final : public IMessageService {
public:
    explicit CPrintedMessages(const char* tool) : m_tool(tool) {}
    int Show(uint32_t, const std::string& text, uint32_t style) override;
    int ShowCaptioned(uint32_t, const std::string& text, const std::string& caption, uint32_t style) override;

private:
    const char* m_tool;
};

class CPageInputs {
public:
    explicit CPageInputs(const char* tool);
    ~CPageInputs();
    // Adds the pages of each file, in order, to the list under one group
    // named after the first file; an unreadable file is reported and
    // skipped. Answers the number of pages added.
    int AddPages(CRecogList& list, const std::vector<std::string>& paths);

private:
    std::string ConvertedPdf(const std::string& path);

    const char* m_tool;
    std::unique_ptr<QTemporaryDir> m_scratch;  // the converted PDFs, removed with it
    int m_converted = 0;
};
