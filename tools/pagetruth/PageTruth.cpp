/*
 * Reads and writes a page's truth as text lines, each a kind word followed by its numbers. The
 * order of lines matters: a bar joins the latest stave read, so the writer puts each stave's bars
 * straight after it. Reading appends to the lists of the page passed in, so hand it a fresh one.
 * The writer's "#" line is of a kind the reader does not know and is passed over.
 */
#include "PageTruth.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pagetruth {

int TruthStave::Spacing() const
{
    // The outer distance is shared among the gaps: lines at 10, 20, 31, 41 and 52 give 42 / 4 =
    // 10.5, rounded to 11.
    return lineY.size() < 2 ? 0 : int(std::lround(double(lineY.back() - lineY.front()) / double(lineY.size() - 1)));
}

bool ReadPageTruth(const std::string& path, TruthPage& page)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "stave") {
            TruthStave st;
            words >> st.left >> st.right;
            for (int y = 0; words >> y;)
                st.lineY.push_back(y);
            page.staves.push_back(st);
        } else if (kind == "bar" && !page.staves.empty()) {
            int x0 = 0, x1 = 0;
            words >> x0 >> x1;
            page.staves.back().bars.emplace_back(x0, x1);
        } else if (kind == "glyph") {
            TruthGlyph g;
            words >> g.box.x0 >> g.box.y0 >> g.box.x1 >> g.box.y1 >> g.kind;
            std::string word;
            while (words >> word) {
                char* end = nullptr;
                const long v = std::strtol(word.c_str(), &end, 10);
                // Only words that are numbers to their last character are kept: "4" is, "4a" is
                // not.
                if (end && *end == 0)
                    g.details.push_back(int(v));
            }
            // The word loop always leaves the stream failed, but a whole line fails at its end.
            // Failing earlier means a box number could not be read, and the glyph is dropped.
            if (words.fail() && !words.eof())
                continue;
            if (g.box.x1 > g.box.x0 && g.box.y1 > g.box.y0)
                page.glyphs.push_back(g);
        } else if (kind == "skew") {
            words >> page.skew;
        } else if (kind == "size") {
            words >> page.width >> page.height;
        } else if (kind == "systems") {
            for (int n = 0; words >> n;)
                page.systems.push_back(n);
        }
    }
    return true;
}

bool WritePageTruth(const std::string& path, const TruthPage& page, const std::string& comment)
{
    std::ofstream out(path);
    if (!out)
        return false;
    out << "# " << comment << "\n";
    if (page.width > 0)
        out << "size " << page.width << ' ' << page.height << "\n";
    if (page.skew != 0)
        out << "skew " << page.skew << "\n";
    if (!page.systems.empty()) {
        out << "systems";
        for (int n : page.systems)
            out << ' ' << n;
        out << "\n";
    }
    for (const TruthStave& st : page.staves) {
        out << "stave " << st.left << ' ' << st.right;
        for (int y : st.lineY)
            out << ' ' << y;
        out << "\n";
        for (const auto& [x0, x1] : st.bars)
            out << "bar " << x0 << ' ' << x1 << "\n";
    }
    // Flushing first brings out a write error still hidden in the buffer.
    return bool(out.flush());
}

} // namespace pagetruth
