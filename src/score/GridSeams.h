#pragma once
// The calls the grid makes into the time signature that a run of systems
// shares (defined with the time signature).

#include <cstdint>

class CEditTransaction;
class CEnfWriteStream;
class CMeasure;
class CScoreObject;
class CSystem;
class CTimeSignatureChunk;

// Time signature shared by a run of systems.
CScoreObject* TimeSignatureObject(CTimeSignatureChunk* timeSignature);
// The system leaves the signature's list; a signature left with no system is destroyed.
void TimeSignatureReleaseSystem(CTimeSignatureChunk* timeSignature, CSystem* system);
// The same for a system that has just left the grid from formerIndex, found at once.
void TimeSignatureReleaseLeavingSystem(CTimeSignatureChunk* timeSignature, CSystem* system, int32_t formerIndex);
bool TimeSignatureIsFirstSystem(CTimeSignatureChunk* timeSignature, const CSystem* system);
// A loaded signature (a `tmsg` object) takes the system into its list.
void TimeSignatureAdoptSystem(CScoreObject* timeSignature, CSystem* system);
void TimeSignatureAddSystem(CTimeSignatureChunk* timeSignature, CSystem* system, bool resort);
void TimeSignatureWrite(CTimeSignatureChunk* timeSignature, CEnfWriteStream& stream, bool markedOnly);
// Deletes the signature through the transaction.
void TimeSignatureDeleteUndoable(CTimeSignatureChunk* timeSignature, CEditTransaction* transaction);
