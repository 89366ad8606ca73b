#pragma once
// Writing whole ENF score files: what the file reader reads, in its order.

#include <string>

class CEnfWriteStream;
class CScore;

// The magic "ENF ", the newest version, the score header (a score record
// header of length 10, the part ids and the score fields) and every part
// with all its records. Throws CEnfWriteError when a record outgrows its
// 16-bit length.
void WriteEnf(const CScore& score, CEnfWriteStream& stream);

// Saves the score to the path through a temporary file beside it; the file
// that was there stays whole when the save fails.
bool SaveEnf(const CScore& score, const std::string& path);
