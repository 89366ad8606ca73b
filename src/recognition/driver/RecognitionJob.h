#pragma once
// The recognition road of a new score document, as far as it needs no
// window: the largest page size of the page list, the job function that
// recognises the list into a new score of the document.

#include "recognition/driver/RecognitionResults.h"

class CRecogList;
class CScoreDocModel;
class CWordDictionary;
class IRecognitionProgress;

// Loads every page of the list (groups skipped, pages that fail to load
// skipped) and raises the list's largest page width and height, in inches,
// to each page whose two resolutions lie in 200..1200 dots per inch.
void MeasureLargestPageSize(CRecogList& list);

// A new score for the document, the run over it, and on success the
// summary. The job's total is the page count, at least 1.
bool RecognizeIntoNewScore(IRecognitionProgress& job, CScoreDocModel& document, CRecogList* pages,
                           CWordDictionary* dictionary, const RecognitionOptions& options, RecogSummary* summary);
